"""Optimal bins of one variable (quorvex.Bins._x1Bin) next to the plain pandas
pass that any binning needs at least: a groupby counting rows and events per value.

1. One variable of 1,000,000 rows with about 500 candidate cuts (exact search).
2. 50 variables of 100,000 rows: integers, rounded floats, many-valued amounts
   (these go to the tree-shortened candidate list), missing and special values.
"""

import numpy as np
import pandas as pd

from quorvex import Bins, Cutter
from _timing import best_of

REPEAT = 3


def groupby_counts(x, y):
    return pd.DataFrame({"x": x, "y": y}).groupby("x", dropna=False)["y"].agg(["count", "sum"])


def one_variable():
    rng = np.random.default_rng(11)
    n = 1_000_000
    x = pd.Series(rng.integers(0, 521, n))
    y = pd.Series((rng.random(n) < 0.03 + 0.12 * np.sin(x / 160.0) ** 2).astype(np.int64))
    print(f"1. one variable, {n:,} rows, {x.nunique()} distinct values")
    for kw in [{}, {"bin_cnt_max": 6}, {"mono": "L+"}]:
        t, b = best_of(lambda: Bins._x1Bin(x, y, **kw))
        cands = len(Cutter.trancate_by_distr(b.distr_esv, b.distr_min))
        tp, _ = best_of(lambda: groupby_counts(x, y))
        label = ", ".join(f"{k}={v}" for k, v in kw.items()) or "defaults"
        print(f"   {label:16s} {cands} candidates -> {len(b.bins)} bins: {t * 1000:8.1f} ms"
              f"   (pandas groupby {tp * 1000:6.1f} ms, ratio {t / tp:5.1f})")


def table_of_50():
    rng = np.random.default_rng(12)
    n = 100_000
    score = rng.normal(0, 1, n)
    y = pd.Series((rng.random(n) < 1 / (1 + np.exp(2.5 - score))).astype(np.int64))
    cols = {}
    for k in range(50):
        noise = rng.normal(0, 1 + k % 5, n)
        kind = k % 5
        if kind == 0:
            v = np.round(score * 3 + noise, 0)                       # a few dozen integers
        elif kind == 1:
            v = np.round((score + noise) * 1000, 0)                  # thousands of distinct amounts
        elif kind == 2:
            v = np.round(score + noise, 2)                           # rounded floats
        elif kind == 3:
            v = np.round(np.exp(score + noise / 2) * 100, 1)
        else:
            v = rng.integers(0, 12, n) + (score > 0.5)              # small counts
        v = pd.Series(v, dtype=float)
        v[rng.random(n) < 0.05] = np.nan
        v[rng.random(n) < 0.02] = -999
        cols[f"v{k}"] = v
    X = pd.DataFrame(cols)
    specials = ["{-999}"]

    def ours():
        return {c: Bins._x1Bin(X[c], y, spec_value=specials, spec_distr_min=0.03, spec_comb_policy="A").bins
                for c in X.columns}

    np.random.seed(0)
    t, out = best_of(ours, repeat=1)
    tp, _ = best_of(lambda: [groupby_counts(X[c], y) for c in X.columns], repeat=1)
    distinct = X.nunique()
    print(f"2. 50 variables x {n:,} rows ({int(distinct.min())} to {int(distinct.max())} distinct values)")
    print(f"   optimal bins: {t:6.2f} s ({t / 50 * 1000:6.1f} ms per variable, "
          f"{np.mean([len(b) for b in out.values()]):.1f} bins on average)")
    print(f"   pandas groupby per column: {tp:6.2f} s, ratio {t / tp:5.1f}")


if __name__ == "__main__":
    one_variable()
    table_of_50()
