"""Scoring 1,000,000 rows with a 20-variable points table: quorvex.Brevant.get_X_score next to
pandas (cut on the edges, map for special values and categories, fillna with the fallback, row
sum); then the median time of one get_row_score call over 10,000 records. make_data and with_pandas
need no quorvex: bench/compare.py runs the same task in the peers' environment too."""
import contextlib
import copy
import os

import numpy as np
import pandas as pd

ROWS, NUMERIC, CATEGORICAL, RECORDS = 1_000_000, 16, 4, 10_000
CATEGORIES = ["Office", "ProfExe", "Other", "Mgr", "Self", "Sales"]


def make_data():
    """Variables with their bins and points, the data, and what pandas needs to score them."""
    rng = np.random.default_rng(11)
    variables, X, plain = {}, {}, {}
    for k in range(NUMERIC):
        edges = np.round(np.linspace(0, 100, 7), 1)
        with_none = k % 2 == 0
        bins = [f"[{a},{b})" for a, b in zip(edges[:-2], edges[1:-1])] + [f"[{edges[-2]},{edges[-1]}]"]
        bins += ["{-999}", "{-998,None}"] if with_none else ["{-999}", "{-998}"]
        points = rng.integers(20, 60, len(bins)).astype(float)
        x = rng.uniform(-10, 110, ROWS)  # beyond both outer bounds too
        pick = rng.random(ROWS)
        x[pick < 0.03] = -999
        x[(pick >= 0.03) & (pick < 0.05)] = -998
        x[(pick >= 0.05) & (pick < 0.08)] = np.nan
        name = f"n{k}"
        variables[name], X[name] = (bins, points), x
        inner = list(edges[1:-1])
        missing = points[-1] if with_none else points.min()
        plain[name] = ("num", [-np.inf] + inner + [np.inf], points[:-2], {-999: points[-2], -998: points[-1]}, missing)
    for k in range(CATEGORICAL):
        wild = k != 0  # the first categorical variable has no wildcard
        bins = ["<Office,ProfExe>", "<Other,Mgr,**>" if wild else "<Other,Mgr>", "<Self,Sales>", "{None}"]
        points = rng.integers(20, 60, len(bins)).astype(float)
        values = np.array(CATEGORIES + ["Unseen", None], dtype=object)
        name = f"c{k}"
        variables[name], X[name] = (bins, points), values[rng.integers(0, len(values), ROWS)]
        member = {c: points[0] for c in ["Office", "ProfExe"]} | {c: points[1] for c in ["Other", "Mgr"]}
        member |= {c: points[2] for c in ["Self", "Sales"]}
        plain[name] = ("cat", member, points[1] if wild else points.min(), points[3])
    return variables, pd.DataFrame(X), plain


def make_card(variables):
    """The points table of make_data's variables."""
    from quorvex.Glosset import Glosset

    tables = {}
    for name, (bins, points) in variables.items():
        cells = np.empty(len(bins), dtype=object)
        cells[:] = bins
        tables[name] = pd.DataFrame({Glosset["Bins"]: cells, Glosset["Points"]: points}, index=range(1, len(bins) + 1))
    return tables


def make_card_and_data():
    variables, X, plain = make_data()
    return make_card(variables), X, plain


def records_of(X):
    return X.iloc[:RECORDS].to_dict("records")


def median_record_us(card, records):
    """Median time of one get_row_score call over the records, in microseconds; the card is widened
    by the calls. The notices of bins without a row are not shown."""
    from _timing import median_call

    from quorvex import Brevant

    with open(os.devnull, "w") as quiet, contextlib.redirect_stdout(quiet):
        return median_call(lambda r: Brevant.get_row_score(card, r), records) * 1e6


def with_pandas(X, plain):
    total = pd.Series(0.0, index=X.index)
    for name, plan in plain.items():
        col = X[name]
        if plan[0] == "num":
            _, edges, points, special, missing = plan
            got = pd.cut(col, edges, right=False, labels=points, ordered=False).astype(float)
            got = got.mask(col.isin(list(special)), col.map(special))
            got = got.fillna(missing)
        else:
            _, member, unseen, missing = plan
            got = col.map(member).fillna(unseen).mask(col.isna(), missing)
        total += got
    return total


def main():
    from _timing import best_of

    from quorvex import Brevant

    card, X, plain = make_card_and_data()
    t_ours, (_, total) = best_of(lambda: Brevant.get_X_score(card, X))
    t_pandas, reference = best_of(lambda: with_pandas(X, plain))
    assert np.array_equal(total.to_numpy(), reference.to_numpy()), "totals differ"

    records = records_of(X)
    kept = copy.deepcopy(card)
    row_us = median_record_us(kept, records)
    with open(os.devnull, "w") as quiet, contextlib.redirect_stdout(quiet):
        assert [Brevant.get_row_score(kept, r) for r in records[:100]] == total.iloc[:100].tolist()

    print(f"{ROWS:,} rows, {NUMERIC} numeric + {CATEGORICAL} categorical variables (best of 3)")
    print(f"  quorvex get_X_score:          {t_ours * 1000:8.1f} ms")
    print(f"  pandas cut/map/fillna/sum:    {t_pandas * 1000:8.1f} ms")
    print(f"  ratio quorvex/pandas:         {t_ours / t_pandas:8.2f}")
    print(f"  get_row_score, median of {RECORDS:,} records: {row_us:.1f} us")


if __name__ == "__main__":
    main()
