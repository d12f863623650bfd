"""A float that is a whole number (a column of integers read from a file with one blank is read as
floats) is the category written as that integer: binned from a float column it is labelled by the
integer, and on every road a value takes to its bin it meets the member written so."""
import numpy as np
import pandas as pd
import pytest
from scoring_cards import table

from quorvex import Bins, Brevant
from quorvex.Category import cate_to_cateBin
from quorvex.Glosset import Glosset


def _column(values):
    return pd.Series(values, dtype=object if any(isinstance(v, str) for v in values) else None, name="c")


def _rows(road, values, bins):
    """The row among `bins` that each value lands in on one road (-1: none)."""
    column = _column(values)
    if road == "cate_to_cateBin":
        found = cate_to_cateBin(column, bins).tolist()
        return [next((r for r, b in enumerate(bins) if b is f), -1) for f in found]
    if road == "get_bins_stats":
        # one value per data set: the bin whose row holds its one row
        rows = []
        for v in values:
            stats = Bins.get_bins_stats(pd.DataFrame({"c": _column([v])}), pd.Series([1]), {"c": list(bins)})["c"]
            rows.append([str(b) for b in bins].index(str(stats[Glosset["Bins"]].iloc[0])))
        return rows
    if road == "trans_woe_value":
        # a table whose woe is the row's index names the row
        stat = pd.DataFrame({Glosset["Bins"]: pd.Series(bins, dtype=object), "woe": np.arange(len(bins), dtype=float),
                             Glosset["Event rate"]: 0.1})
        woe = Bins.trans_woe_value(pd.DataFrame({"c": column}), {"c": stat}, sync_bins=False)["c"]
        return [int(w) for w in woe]
    card = {"c": table(bins, [float(r) for r in range(len(bins))])}
    if road == "get_X_score":
        return [int(p) for p in Brevant.get_X_score(card, pd.DataFrame({"c": column}))[0]["c"]]
    return [int(Brevant.get_row_score(card, {"c": v})) for v in values]


ROADS = ["cate_to_cateBin", "get_bins_stats", "trans_woe_value", "get_X_score", "get_row_score"]


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize(
    "bins, values, rows",
    [
        # a float column from a file: each whole number meets its integer member
        (["<1>", "<2,**>", "<3>"], [1.0, 2.0, 3.0, 3.0], [0, 1, 2, 2]),
        # a fraction is no integer: it goes by its own text, or to the wildcard
        (["<1,2.5>", "<3,**>"], [2.5, 1.5, 1.0], [0, 1, 0]),
        # zeros of both signs are the integer 0; a negative whole number its own integer
        (["<0,-7>", "<**>"], [0.0, -0.0, -7.0, 7.0], [0, 0, 0, 1]),
        # a member written as the float itself still takes it; the first bin naming either form wins
        (["<4.0>", "<4,5>", "<**>"], [4.0, 5.0, 4.0], [0, 1, 0]),
        # whole numbers too large for their float text to show every digit
        (["<1000000000000000>", "<**>"], [1e15, 1e15 + 0.5], [0, 1]),
        # special-value labels name their members the same way
        (["{-999}", "<1,**>"], [-999.0, 1.0, 5.0], [0, 1, 1]),
    ],
)
def test_whole_number_floats_meet_their_integer_members(road, bins, values, rows):
    assert _rows(road, values, bins) == rows


# ---------------------------------------------------------------- bins made from a float column


def _float_and_int_columns():
    rng = np.random.default_rng(0)
    ints = pd.Series(rng.integers(1, 5, 400), name="c")
    floats = ints.astype(float)
    floats.iloc[7] = np.nan  # the blank that made the column float
    y = pd.Series(rng.integers(0, 2, 400))
    return floats, ints, y


@pytest.mark.parametrize(
    "binner",
    [
        lambda X, y: Bins.FreqBin(X, y, order_cate_vars={"c": None}, default_no_wild_treat="M"),
        lambda X, y: Bins.FreqBin(X, y, unorder_cate_vars={"c": None}, default_no_wild_treat="M"),
        lambda X, y: Bins.OptBin(X, y, order_cate_vars={"c": None}, default_no_wild_treat="M", default_distr_min=0.05),
        lambda X, y: Bins.OptBin(X, y, unorder_cate_vars={"c": None}, default_no_wild_treat="M",
                                 default_distr_min=0.05),
    ],
    ids=["FreqBin ordered", "FreqBin unordered", "OptBin ordered", "OptBin unordered"],
)
def test_bins_of_a_float_column_name_its_integers(binner, capsys):
    floats, ints, y = _float_and_int_columns()
    from_floats = binner(pd.DataFrame({"c": floats}), y)["c"]
    from_ints = binner(pd.DataFrame({"c": ints}), y)["c"]
    capsys.readouterr()
    # the same categories as the integer column gives, plus the bin of the blank
    assert [b for b in from_floats if b != "{None}"] == from_ints
    assert "{None}" in from_floats and not any(".0" in str(b) for b in from_floats)
    # the integer column meets the float column's bins as it meets its own
    on_float_bins = Bins.get_bins_stats(pd.DataFrame({"c": ints}), y, {"c": from_floats})["c"]
    on_int_bins = Bins.get_bins_stats(pd.DataFrame({"c": ints}), y, {"c": from_ints})["c"]
    pd.testing.assert_frame_equal(on_float_bins, on_int_bins)
    # and the float column itself: only the blank's row is elsewhere
    stats = Bins.get_bins_stats(pd.DataFrame({"c": floats}), y, {"c": from_floats})["c"]
    counts = dict(zip(map(str, stats[Glosset["Bins"]]), stats[Glosset["Quantity"]]))
    assert counts.pop("{None}") == 1 and sum(counts.values()) == 399
    assert set(counts) == set(map(str, from_ints))


def test_integer_categories_read_as_floats_keep_their_woe():
    # the example: an integer column binned, a float column of the same categories transformed
    rng = np.random.default_rng(0)
    y = pd.Series(rng.integers(0, 2, 300))
    tr = pd.DataFrame({"c": rng.integers(1, 4, 300)})
    bins = Bins.FreqBin(tr, y, order_cate_vars={"c": None}, default_no_wild_treat="M")
    st = Bins.get_bins_stats(tr, y, bins)
    as_ints = Bins.trans_woe_value(pd.DataFrame({"c": [1, 2, 3]}), st, sync_bins=False)["c"].tolist()
    as_floats = Bins.trans_woe_value(pd.DataFrame({"c": [1, 2, 3, np.nan]}), st, sync_bins=False)["c"].tolist()
    assert as_floats[:3] == as_ints and len(set(as_ints)) == 3
