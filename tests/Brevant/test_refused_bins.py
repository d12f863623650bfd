"""Bins a caller gives whose labels would not describe their rows are refused on every road that
takes bins from a caller: intervals that overlap, lie inside one another or run against the
list's direction (ValueError naming the variable and both labels), and category sets mixed with
intervals on a numeric column (the TypeError cut_by_bins gives). Lists that describe their rows
(descending ones, special values, combine bins) keep working on the same roads."""
import re

import numpy as np
import pandas as pd
import pytest
from scoring_cards import table

from quorvex import Bins, Brevant, Cutter
from quorvex.Glosset import Glosset

VALUES = [1, 2, 3, 4, 5, 6, 7, 8, -997, -999]
TARGET = [0, 1, 0, 1, 0, 1, 1, 0, 1, 0]


def _run(road, bins, values=VALUES):
    """Takes `bins` for the column v holding `values` on one road; returns the bin of every value."""
    x = pd.Series(values, name="v")
    X = pd.DataFrame({"v": x})
    y = pd.Series(TARGET[: len(values)])
    if road == "cut_by_bins":
        return [str(b) for b in Cutter.cut_by_bins(x, bins)[0]]
    if road == "get_bins_stats":
        return Bins.get_bins_stats(X, y, {"v": bins}, sync_bins=False)["v"]
    if road == "trans_woe_value":
        stat = pd.DataFrame({Glosset["Bins"]: pd.Series(bins, dtype=object), "woe": np.arange(len(bins), dtype=float),
                             Glosset["Event rate"]: 0.1})
        return Bins.trans_woe_value(X, {"v": stat}, sync_bins=False)["v"].tolist()
    if road == "cust_bins":
        return Bins.OptBin(X, y, cust_bins={"v": bins})["v"]
    card = {"v": table(bins, [float(10 * r) for r in range(len(bins))])}
    if road == "get_X_score":
        return Brevant.get_X_score(card, X)[0]["v"].tolist()
    if road == "_get_col_score":
        return Brevant._get_col_score(card, x).tolist()
    return [Brevant.get_row_score(card, {"v": v}) for v in values]


ROADS = ["get_bins_stats", "trans_woe_value", "cust_bins", "get_X_score", "_get_col_score", "get_row_score",
         "cut_by_bins"]
NAMED = {"get_bins_stats": "X['v']", "cut_by_bins": "data"}


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize(
    "bins, first, second, says",
    [
        (["[1,6)", "[4,8]"], "[1,6)", "[4,8]", "overlap"),
        (["[1,4]", "[4,8]", "{-997}", "{-999}"], "[1,4]", "[4,8]", "overlap"),  # one value shared
        (["[1,8]", "[3,5)"], "[3,5)", "[1,8]", "inside"),
        ([["[1,3)", "{-997}"], "[3,8]", ["[5,6)", "{-999}"]], "[5,6)", "[3,8]", "inside"),  # in combine bins
        (["[8,1)", "[1,5]"], "[1,5]", "[8,1)", "against"),
        (["[1,5)", "[8,5]"], "[8,5]", "[1,5)", "against"),
    ],
)
def test_bins_whose_labels_would_lie_are_refused(road, bins, first, second, says):
    with pytest.raises(ValueError) as info:
        _run(road, bins)
    text = str(info.value)
    variable = NAMED.get(road, "'v'")
    assert text.startswith(variable + ":"), text
    assert text.index(first) < text.index(second) and says in text.replace("lies inside", "inside").replace(
        "runs against", "against")


def _inside(label, v, ascending):
    """Whether the interval label holds v: its first bound is where it starts in the list's direction."""
    first, second = (float(b) for b in label[1:-1].split(","))
    sign = 1 if ascending else -1
    after_first = sign * (v - first) >= 0 if label[0] == "[" else sign * (v - first) > 0
    before_second = sign * (second - v) >= 0 if label[-1] == "]" else sign * (second - v) > 0
    return after_first and before_second


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize(
    "bins, ascending",
    [
        (["[8,5)", "[5,1]", "{-997}", "{-999}"], False),  # descending
        (["[4,8]", "[1,4)", "{-999}", "{-997}"], True),  # given out of order
        ([["[1,4)", "{-997}"], "[4,8)", "[8,8]", "{-999,None}"], True),  # combine bin, one-value interval
        ([["{-997}", "{-999}"], "[1,3)", ["[3,5)", "[6,9]"], "[5,6)"], True),  # combine bin of two intervals
    ],
)
def test_bins_that_describe_their_rows_keep_working(road, bins, ascending):
    def holds(bin, v):
        return any((m[0] == "{" and str(v) in m[1:-1].split(",")) or (m[0] == "[" and _inside(m, v, ascending))
                   for m in (bin if isinstance(bin, list) else [bin]))

    rows = [[r for r, b in enumerate(bins) if holds(b, v)] for v in VALUES]
    assert all(len(r) == 1 for r in rows)  # the case itself: one bin per value
    rows = [r[0] for r in rows]
    got = _run(road, bins)
    if road == "cust_bins":
        assert got == bins
    elif road == "cut_by_bins":
        assert got == [str(bins[r]) for r in rows]
    elif road == "get_bins_stats":
        counts = dict(zip(map(str, got[Glosset["Bins"]]), got[Glosset["Quantity"]]))
        assert counts == {str(bins[r]): rows.count(r) for r in set(rows)}
    elif road == "trans_woe_value":
        assert got == [float(r) for r in rows]
    else:
        assert got == [10.0 * r for r in rows]


def test_overlapping_bins_of_the_issue_are_refused():
    X = pd.DataFrame({"v": np.arange(1, 9)})
    y = pd.Series([0, 1, 0, 1, 0, 1, 1, 0])
    with pytest.raises(ValueError, match=re.escape("X['v']: the bins [1,6) and [4,8] overlap")):
        Bins.get_bins_stats(X, y, {"v": ["[1,6)", "[4,8]"]})


# ---------------------------------------------------------------- category sets on a numeric column


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("bins", [["<A,B>", "[10000,90000]"], ["[10000,90000]", ["<A>", "{-997}"]]])
def test_category_sets_among_intervals_are_refused_as_cut_by_bins_refuses_them(road, bins):
    loan = [12000, 50000, 80000, 30000]
    with pytest.raises(TypeError) as cut:
        Cutter.cut_by_bins(pd.Series(loan), bins)
    with pytest.raises(TypeError) as info:
        _run(road, bins, loan)
    assert str(info.value) == str(cut.value)


def test_category_label_on_a_numeric_column_of_the_issue_is_refused():
    X = pd.DataFrame({"LOAN": np.arange(1000, 100000, 1000)})
    y = pd.Series(np.arange(len(X)) % 2)
    with pytest.raises(TypeError, match="cannot be sorted together") as info:
        Bins.get_bins_stats(X, y, {"LOAN": ["<A,B>", "[10000,90000]"]})
    assert info.value.__notes__ == [Glosset["4820"] % ("LOAN",)]


def _first_shared_pair(labels):
    """The pair the refusal names, found pair by pair: of the earliest interval that shares a value
    with an earlier one, the earliest such earlier one (ascending lists of whole-number bounds)."""
    def values(label):  # halves of whole numbers: two intervals of whole bounds that meet share one
        low, high = (2 * int(b) for b in label[1:-1].split(","))
        return {v for v in range(low, high + 1)
                if (v > low or label[0] == "[") and (v < high or label[-1] == "]")}
    held = [values(label) for label in labels]
    for j in range(len(labels)):
        for i in range(j):
            if held[i] & held[j]:
                return labels[i], labels[j]
    return None


@pytest.mark.parametrize("seed", range(40))
def test_the_refusal_names_the_pair_a_search_pair_by_pair_finds(seed):
    rng = np.random.default_rng(seed)
    labels = []
    for _ in range(rng.integers(2, 30)):
        low = int(rng.integers(0, 200))
        high = low + int(rng.integers(1, 12))
        label = f"{'[(' [rng.integers(2)]}{low},{high}{')]' [rng.integers(2)]}"
        if label not in labels:
            labels.append(label)
    expected = _first_shared_pair(labels)
    data = pd.Series([], dtype=float)  # no value, so no gap between the bins matters
    if expected is None:
        Cutter.cut_by_bins(data, labels)
        return
    with pytest.raises(ValueError) as info:
        Cutter.cut_by_bins(data, labels)
    text = str(info.value)
    assert text.startswith("data:")
    # The message names the earlier one first, or the inner one first where one lies inside the other.
    named = sorted(expected, key=text.index)
    assert set(named) == set(expected) and all(label in text for label in expected)
