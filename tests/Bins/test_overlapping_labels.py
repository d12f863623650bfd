"""Labels of values binned apart that share a value: the first label in the list's order takes it
in every call that matches values to bins, the statistics and the optimal bins keep such labels in
that order among the places they hold in text order, and each row gets the WOE and the points of
the bin that counted it. Labels that share no value stand in text order."""
import math
import types

import numpy as np
import pandas as pd
import pytest

from quorvex import Bins, Brevant, Cutter
from quorvex.Glosset import Glosset

X = pd.DataFrame({"v": [-999.0, -999.0, 0.0, 0.0, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0] * 10})
Y = pd.Series([1, 0, 0, 0, 0, 1, 0, 1, 0, 0] * 10)
ONE_ROUND = X["v"].iloc[:10].tolist()

LISTS = [
    ["[0,10]", "{-999}", "{-999,0}"],
    # the wider label first: "{-999}" is left without rows
    ["[0,10]", "{-999,0}", "{-999}"],
    # labels before and after the interval, one of them left without rows
    ["{0}", "{-999,0,1}", "[2,10]", "{-999}"],
    # a combine bin holding the first label
    [["[0,10]", "{-999}"], "{-999,0}"],
    # a descending list
    ["[10,0]", "{-999,0}", "{-999}", "{0,1}"],
]
LIST_IDS = ["narrow-first", "wide-first", "around-interval", "combine", "descending"]


def _members(b):
    return b if isinstance(b, list) else [b]


def _named(member):
    return [None if t == "None" else float(t) for t in member[1:-1].split(",")]


def taker(bins, v):
    """The bin that takes v: the first label of values binned apart naming it (a missing value:
    naming None), in list order, else the interval holding it."""
    missing = v is None or isinstance(v, float) and math.isnan(v)
    for b in bins:
        for m in _members(b):
            if m[0] == "{" and (None in _named(m) if missing else v in _named(m)):
                return b
    for b in bins:
        for m in _members(b):
            if m[0] in "[(":
                a, z = (float(t) for t in m[1:-1].split(","))
                (lo, lo_in), (hi, hi_in) = sorted([(a, m[0] == "["), (z, m[-1] == "]")])
                if (lo < v or lo_in and v == lo) and (v < hi or hi_in and v == hi):
                    return b
    raise AssertionError(f"no bin takes {v}")


def stats_of(bins):
    return Bins.get_bins_stats(X, Y, {"v": list(bins)}, sync_bins=False)["v"]


def card_of(stat):
    clf = types.SimpleNamespace(intercept_=-0.5, coef_=pd.Series({"v": 0.9}))
    return Brevant.make_card(600, 0.5, 20, clf, {"v": stat})


@pytest.mark.parametrize("bins", LISTS, ids=LIST_IDS)
def test_cut_by_bins_gives_the_first_label(bins):
    labels, changed, returned = Cutter.cut_by_bins(X["v"], bins)
    assert labels.tolist() == [taker(bins, v) for v in X["v"]]
    assert not changed
    assert [b for b in returned if str(b)[0] == "{"] == [b for b in bins if str(b)[0] == "{"]


@pytest.mark.parametrize("bins", LISTS, ids=LIST_IDS)
def test_statistics_count_each_value_in_its_first_label_and_keep_their_order(bins):
    stat = stats_of(bins)
    takers = [str(taker(bins, v)) for v in X["v"]]
    shown = [str(b) for b in stat[Glosset["Bins"]]]
    # one row per bin that took rows, none for a label left without rows
    assert sorted(shown) == sorted(set(takers))
    assert stat[Glosset["Quantity"]].tolist() == [takers.count(t) for t in shown]
    given = [str(b) for b in bins]
    apart = [t for t in shown if t[0] == "{"]
    assert apart == [t for t in given if t in apart]


def _woe(stat, card):
    return dict(zip(map(str, stat[Glosset["Bins"]]), stat["woe"]))


def _points(stat, card):
    t = card["v"]
    return dict(zip(map(str, t[Glosset["Bins"]]), t[Glosset["Points"]]))


# Each call of a table of bin statistics (and its points table) on a frame, the WOE or points of
# every row of the column "v".
CALLS = {
    "trans_woe_value": (_woe, lambda stat, card, X: Bins.trans_woe_value(X, {"v": stat}, False)["v"].tolist()),
    "trans_woe_value_mp": (_woe, lambda stat, card, X: Bins.trans_woe_value_mp(X, {"v": stat}, False, 2)["v"].tolist()),
    "_x1trans_woe_value": (_woe, lambda stat, card, X: Bins._x1trans_woe_value(X["v"], stat)[0].tolist()),
    "get_X_score": (_points, lambda stat, card, X: Brevant.get_X_score(card, X)[0]["v"].tolist()),
    "_get_col_score": (_points, lambda stat, card, X: Brevant._get_col_score(card, X["v"]).tolist()),
    "get_row_score": (_points, lambda stat, card, X: [Brevant.get_row_score(card, {"v": v}) for v in X["v"]]),
}


def _figures_follow_the_counting_bins(X, Y, bins, call):
    stat = Bins.get_bins_stats(X, Y, {"v": list(bins)}, sync_bins=False)["v"]
    card = card_of(stat)
    per_bin, run = CALLS[call]
    figures = per_bin(stat, card)
    # the bins differ, so a row matched to the wrong one shows
    assert len(set(figures.values())) == len(figures)
    assert run(stat, card, X) == [figures[str(taker(bins, v))] for v in X["v"]]


@pytest.mark.parametrize("bins", LISTS, ids=LIST_IDS)
@pytest.mark.parametrize("call", list(CALLS))
def test_each_row_gets_the_figure_of_the_bin_that_counted_it(bins, call):
    _figures_follow_the_counting_bins(X, Y, bins, call)


@pytest.mark.parametrize(
    "given, apart",
    [
        (["{-999}", "{-999,0}"], ["{-999}", "{-999,0}"]),
        # the wider label first takes every -999: the narrow one holds no row and is dropped
        (["{-999,0}", "{-999}"], ["{-999,0}"]),
        # labels that share nothing stand in text order
        (["{5}", "{-999}", "{0}"], ["{-999}", "{0}", "{5}"]),
    ],
)
@pytest.mark.parametrize("optbin", [Bins.OptBin, lambda *a, **k: Bins.OptBin_mp(*a, cores=2, **k)],
                         ids=["OptBin", "OptBin_mp"])
def test_optimal_bins_keep_the_given_order_of_labels_binned_apart(optbin, given, apart):
    bins = optbin(X, Y, default_spec_value=given, default_distr_min=0.05)["v"]
    assert [b for b in bins if b[0] == "{"] == apart
    assert all(b[0] == "[" for b in bins[: len(bins) - len(apart)])
    # cut again, every value lands where the binning counted it
    labels = Cutter.cut_by_bins(X["v"], bins)[0]
    assert labels.tolist() == [taker(bins, v) for v in X["v"]]


# ---------------------------------------------------------------- text order, linked groups apart

def _frame(specials):
    """Values 1..10 (20 rows each, events falling with the value, 61 in all) and ten rows of each
    special value, 1, 2, 4, 5, ... of them events: no bin of special values at the intervals' rate
    (a tenth or twentieth of a whole number), nor two labels of one value at one rate."""
    v, t = [], []
    for i in range(200):
        v.append(float(1 + i % 10))
        t.append(int(i % 10 < 1 + i // 40 or i == 5))
    for k, value in enumerate(specials):
        events = k + 1 if k < 2 else k + 2
        v += [value] * 10
        t += [1] * events + [0] * (10 - events)
    return pd.DataFrame({"v": v}), pd.Series(t)


# (given special-value labels, the special values of the data, the order of the labels that take
# rows): text order, where only labels linked by a value they share (directly or through a chain)
# take the places they hold in the given order, the order in which they took their values.
ORDERS = [
    # nothing shared: text order, whatever the given one
    (["{-999}", "{-5}", "{0}"], [-999, -5, 0], ["{-5}", "{-999}", "{0}"]),
    (["{0}", "{-5}", "{-999}"], [-999, -5, 0], ["{-5}", "{-999}", "{0}"]),
    # a chain taking every value: the given order
    (["{-3}", "{-2,-3}", "{-1,-2}"], [-1, -2, -3], ["{-3}", "{-2,-3}", "{-1,-2}"]),
    (["{-2,-3}", "{-3}", "{-1,-2}"], [-1, -2, -3], ["{-2,-3}", "{-1,-2}"]),
    (["{-1,-2}", "{-2,-3}", "{-3}"], [-1, -2, -3], ["{-1,-2}", "{-2,-3}"]),
    # the link ({-2,-3}) takes no row: the two left share nothing and stand in text order
    (["{-3}", "{-1,-2}", "{-2,-3}"], [-1, -2, -3], ["{-1,-2}", "{-3}"]),
    # a linked pair among free labels: the pair swaps within its places, the others keep theirs
    (["{0}", "{-999}", "{-1,0}", "{-5}"], [-999, -5, -1, 0], ["{0}", "{-5}", "{-999}", "{-1,0}"]),
    # values shared as matching compares them: 0 and -0.0, 0 and 0.0
    (["{0}", "{-7,-0.0}"], [-7, 0], ["{0}", "{-7,-0.0}"]),
    (["{0}", "{-7.0,0.0}"], [-7, 0], ["{0}", "{-7.0,0.0}"]),
    # whole numbers and floats that are not equal share nothing
    (["{0.5}", "{-7,0}"], [-7, 0, 0.5], ["{-7,0}", "{0.5}"]),
    # missing values are shared by labels holding None
    (["{None}", "{-1000,None}"], [-1000, np.nan], ["{None}", "{-1000,None}"]),
    (["{-1000,None}", "{-1000}"], [-1000, np.nan], ["{-1000,None}"]),
    (["{-1}", "{-1000,None}"], [-1, -1000, np.nan], ["{-1000,None}", "{-1}"]),
]
ORDER_IDS = ["free", "free-reversed", "chain-all", "chain-middle-first", "chain-given", "chain-broken",
             "pair-among-free", "minus-zero", "int-and-float", "unequal", "none-pair", "none-takes-all",
             "none-free"]


def _apart(bins):
    return [str(b) for b in bins if str(b)[0] == "{"]


@pytest.mark.parametrize("given, specials, expected", ORDERS, ids=ORDER_IDS)
def test_statistics_put_labels_binned_apart_in_text_order_linked_ones_in_the_given_order(given, specials,
                                                                                         expected):
    X, Y = _frame(specials)
    bins = ["[1.0,10.0]"] + given
    stat = Bins.get_bins_stats(X, Y, {"v": bins}, sync_bins=False)["v"]
    assert _apart(stat[Glosset["Bins"]]) == expected
    takers = [str(taker(bins, v)) for v in X["v"]]
    assert stat[Glosset["Quantity"]].tolist() == [takers.count(str(b)) for b in stat[Glosset["Bins"]]]
    # a descending list gives the same rows
    down = Bins.get_bins_stats(X, Y, {"v": ["[10.0,1.0]"] + given}, sync_bins=False)["v"]
    assert _apart(down[Glosset["Bins"]]) == expected


@pytest.mark.parametrize("given, specials, expected", ORDERS, ids=ORDER_IDS)
@pytest.mark.parametrize("call", list(CALLS))
def test_each_row_gets_the_figure_of_its_bin_whatever_the_labels_order(given, specials, expected, call):
    X, Y = _frame(specials)
    _figures_follow_the_counting_bins(X, Y, ["[1.0,10.0]"] + given, call)


@pytest.mark.parametrize("given, specials, expected", ORDERS, ids=ORDER_IDS)
@pytest.mark.parametrize("optbin", [Bins.OptBin, lambda *a, **k: Bins.OptBin_mp(*a, cores=2, **k)],
                         ids=["OptBin", "OptBin_mp"])
def test_optimal_bins_put_labels_binned_apart_in_text_order_linked_ones_in_the_given_order(optbin, given,
                                                                                          specials, expected):
    X, Y = _frame(specials)
    bins = optbin(X, Y, default_spec_value=given, default_distr_min=0.05)["v"]
    assert _apart(bins) == expected
    # cut again, every value lands where the binning counted it
    labels = Cutter.cut_by_bins(X["v"], bins)[0]
    assert labels.tolist() == [taker(bins, v) for v in X["v"]]


def _issue_frame():
    v = [1 + i % 10 for i in range(200)] + [-5.0, -999.0] * 40 + [0.0] * 4
    t = [int((i // 10) % 10 == 0) for i in range(200)] + [i // 2 % 2 for i in range(80)] + [1, 0, 0, 0]
    return pd.DataFrame({"v": v}), pd.Series(t)


@pytest.mark.parametrize("optbin", [Bins.OptBin, lambda *a, **k: Bins.OptBin_mp(*a, cores=2, **k)],
                         ids=["OptBin", "OptBin_mp"])
def test_a_small_label_merges_into_the_first_of_equal_rates_in_text_order(optbin):
    # {-999} and {-5} share no value and have the same event rate: "B" takes the first in text order
    X, y = _issue_frame()
    bins = optbin(X, y, spec_value={"v": ["{-999}", "{-5}", "{0}"]}, spec_comb_policy={"v": {"{0}": "B"}},
                  spec_distr_min={"v": {"{0}": 0.05}})
    assert bins == {"v": ["[1.0,10.0]", ["{-5}", "{0}"], "{-999}"]}
    stat = Bins.get_bins_stats(X, y, bins)["v"]
    assert list(stat[Glosset["Bins"]]) == ["[1.0,10.0]", ["{-5}", "{0}"], "{-999}"]
    plain = Bins.get_bins_stats(X, y, {"v": ["[1.0,10.0]", "{-999}", "{-5}", "{0}"]})["v"]
    assert list(plain[Glosset["Bins"]]) == ["[1.0,10.0]", "{-5}", "{-999}", "{0}"]


# ---------------------------------------------------------------- merges that link bins

def _merge_frame():
    """Values 2..5 (ten rows each, a quarter events), ten 0s (one event), one 1 (an event) and
    ten -5s (eight events)."""
    v = [2.0, 3.0, 4.0, 5.0] * 10 + [0.0] * 10 + [1.0] + [-5.0] * 10
    t = [0, 0, 1, 0] * 10 + [0] * 9 + [1] + [1] + [1] * 8 + [0] * 2
    return pd.DataFrame({"v": v}), pd.Series(t)


# (given special-value labels, policy of the small "{0,1}", whether the target is turned over):
# each merge gives "{0,1}", which counted only the 1, to a bin that stands before "{0}", which
# counted the 0s, in the list the merge procedure makes
MERGES = [
    (["{0}", "{0,1}", "{-5}"], "B", False),
    (["{0}", "{0,1}", "{-5}"], "A", False),
    (["{0}", "{0,1}", "{-5}"], "F", False),
    (["{0}", "{0,1}", "{-5}"], "L", False),
    (["{0}", "{0,1}", "{-5}"], "S", True),
    # the receiving label stands first of all in the given list, yet "{0}" counted the 0s
    (["{-5}", "{0}", "{0,1}"], "B", False),
]
MERGE_IDS = ["best", "nearest", "first", "last", "smallest", "receiver-listed-first"]


@pytest.mark.parametrize("given, policy, turned", MERGES, ids=MERGE_IDS)
@pytest.mark.parametrize("optbin", [Bins.OptBin, lambda *a, **k: Bins.OptBin_mp(*a, cores=2, **k)],
                         ids=["OptBin", "OptBin_mp"])
def test_merged_bins_keep_each_value_in_the_bin_that_counted_it(optbin, given, policy, turned):
    X, y = _merge_frame()
    if turned:
        y = 1 - y
    bins = optbin(X, y, spec_value={"v": given}, spec_comb_policy={"v": {"{0,1}": policy}},
                  spec_distr_min={"v": {"{0,1}": 0.05}})["v"]
    merged = next(b for b in bins if isinstance(b, list))
    assert "{0,1}" in merged and "{0}" in bins

    def counted_in(v):
        # the merge counted v in the first given label naming it, else in the interval holding it
        label = next((g for g in given if v in _named(g)), None)
        return taker(bins, v) if label is None else next(b for b in bins if label in _members(b))

    expected = [counted_in(v) for v in X["v"]]
    assert Cutter.cut_by_bins(X["v"], bins)[0].tolist() == expected
    stat = Bins.get_bins_stats(X, y, {"v": bins})["v"]
    assert stat[Glosset["Quantity"]].tolist() == [sum(e == b for e in expected) for b in stat[Glosset["Bins"]]]


# ---------------------------------------------------------------- labels linked to a combine bin among the intervals

def _linked_frame(minus5_events=8):
    """_merge_frame with a chosen number of events among the ten -5s."""
    X, y = _merge_frame()
    y.iloc[-10:] = [1] * minus5_events + [0] * (10 - minus5_events)
    return X, y


# (events among the -5s, target turned over, given special-value labels, policy of "{0,1}"): each
# merges "{0,1}", which counted only the 1, into the interval bin; the combine bin sorts among the
# intervals, "{0}", which counted the 0s, among the labels of values binned apart
LINKED_MERGES = [
    (8, False, ["{0}", "{0,1}", "{-5}"], "F"),
    (8, False, ["{0}", "{0,1}", "{-5}"], "L"),
    (8, False, ["{0}", "{0,1}", "{-5}"], "M"),
    (8, False, ["{0}", "{0,1}", "{-5}"], "m"),
    (8, False, ["{0}", "{0,1}", "{-5}"], "a"),
    # the interval bin has the nearest, the highest, the lowest event rate
    (2, False, ["{0}", "{0,1}", "{-5}"], "A"),
    (2, False, ["{0}", "{0,1}", "{-5}"], "B"),
    (2, True, ["{0}", "{0,1}", "{-5}"], "S"),
    (8, False, ["{-5}", "{0}", "{0,1}"], "F"),
]
LINKED_MERGE_IDS = ["first", "last", "middle-high", "middle-low", "nearest-interval", "nearest", "best",
                    "smallest", "receiver-listed-last"]


def _linked_optbin(events, turned, given, policy, optbin=Bins.OptBin):
    X, y = _linked_frame(events)
    if turned:
        y = 1 - y
    bins = optbin(X, y, spec_value={"v": given}, spec_comb_policy={"v": {"{0,1}": policy}},
                  spec_distr_min={"v": {"{0,1}": 0.05}})["v"]
    return X, y, bins


# (the list, the statistics' rows): lists written by hand on _merge_frame's data; a label that
# took a value before a combine bin sorting among the intervals stands just before that bin
LINKED_LISTS = [
    (["{0}", ["[2.0,10.0]", "{0,1}"]], ["{0}", ["[-5.0,10.0]", "{0,1}"]]),
    (["{0}", "{-5}", ["[2.0,5.0]", "{0,1}"]], ["{0}", ["[2.0,5.0]", "{0,1}"], "{-5}"]),
    (["{0}", "{-5}", "[2,3)", ["[3,5]", "{0,1}"]], ["[2,3)", "{0}", ["[3,5]", "{0,1}"], "{-5}"]),
    # two labels ahead of the combine bin, in the text order of the others
    (["{1}", "{0}", "{-5}", ["[2,5]", "{0,1}"]], ["{0}", "{1}", ["[2,5]", "{0,1}"], "{-5}"]),
    (["{0,-5}", ["[2,5]", "{0,1}"]], ["{0,-5}", ["[2,5]", "{0,1}"]]),
    # a combine bin that took 0 first stands before the other, against the order of their intervals
    ([["[4,5]", "{0}"], ["[2,4)", "{0,1}"], "{-5}"], [["[4,5]", "{0}"], ["[2,4)", "{0,1}"], "{-5}"]),
    # the combine bin listed first takes every 0: nothing moves
    ([["[2,5]", "{0,1}"], "{0}", "{-5}"], [["[2,5]", "{0,1}"], "{-5}"]),
]
LINKED_LIST_IDS = ["apart-before", "apart-after", "between-intervals", "two-ahead", "chain", "two-combine-bins",
                   "combine-first"]


def _figures_follow_the_cut(X, y, bins, call):
    """Each row's WOE or points are those of the statistics row of the bin that cutting by `bins`
    gives it, the bin the statistics counted it in."""
    stat = Bins.get_bins_stats(X, y, {"v": list(bins)}, sync_bins=False)["v"]
    counted = [str(b) for b in Cutter.cut_by_bins(X["v"], list(bins))[0]]
    shown = [str(b) for b in stat[Glosset["Bins"]]]
    assert stat[Glosset["Quantity"]].tolist() == [counted.count(t) for t in shown]
    card = card_of(stat)
    per_bin, run = CALLS[call]
    figures = per_bin(stat, card)
    assert len(set(figures.values())) == len(figures)
    assert run(stat, card, X) == [figures[t] for t in counted]


@pytest.mark.parametrize("events, turned, given, policy", LINKED_MERGES, ids=LINKED_MERGE_IDS)
@pytest.mark.parametrize("call", list(CALLS))
def test_rows_of_a_label_linked_to_a_merged_interval_bin_get_its_figures(events, turned, given, policy, call):
    X, y, bins = _linked_optbin(events, turned, given, policy)
    merged = next(b for b in bins if isinstance(b, list))
    assert "{0,1}" in merged and any(m[0] == "[" for m in merged) and "{0}" in bins
    _figures_follow_the_cut(X, y, bins, call)


@pytest.mark.parametrize("events, turned, given, policy", LINKED_MERGES, ids=LINKED_MERGE_IDS)
def test_statistics_of_a_merged_interval_bin_put_the_linked_label_before_it(events, turned, given, policy):
    X, y, bins = _linked_optbin(events, turned, given, policy)
    merged = next(b for b in bins if isinstance(b, list))
    stat = Bins.get_bins_stats(X, y, {"v": bins})["v"]
    assert list(stat[Glosset["Bins"]]) == ["{0}", merged, "{-5}"]
    # the pool and the one-variable binning give the same bins
    assert _linked_optbin(events, turned, given, policy, lambda *a, **k: Bins.OptBin_mp(*a, cores=2, **k))[2] == bins
    _, y1, _ = _linked_optbin(events, turned, given, policy)
    one = Bins._x1OptBin(X["v"], y1, spec_value=given, spec_comb_policy={"{0,1}": policy},
                         spec_distr_min={"{0,1}": 0.05})
    assert one == bins


@pytest.mark.parametrize("bins, rows", LINKED_LISTS, ids=LINKED_LIST_IDS)
def test_statistics_put_a_label_linked_to_a_combine_bin_among_the_intervals_before_it(bins, rows):
    X, y = _merge_frame()
    stat = Bins.get_bins_stats(X, y, {"v": bins}, sync_bins=False)["v"]
    assert list(stat[Glosset["Bins"]]) == rows


@pytest.mark.parametrize("bins, rows", LINKED_LISTS, ids=LINKED_LIST_IDS)
@pytest.mark.parametrize("call", list(CALLS))
def test_rows_of_a_label_linked_to_a_combine_bin_get_its_figures(bins, rows, call):
    X, y = _merge_frame()
    _figures_follow_the_cut(X, y, bins, call)


@pytest.mark.parametrize("bins, rows", LINKED_LISTS, ids=LINKED_LIST_IDS)
def test_the_woe_transformation_keeps_the_statistics_order_of_linked_bins(bins, rows):
    X, y = _merge_frame()
    stats = Bins.get_bins_stats(X, y, {"v": bins}, sync_bins=False)
    before = stats["v"].copy()
    woe = Bins.trans_woe_value(X, stats, sync_bins=True)["v"]
    pd.testing.assert_frame_equal(stats["v"], before)
    # the table written back serves again alike
    assert Bins.trans_woe_value(X, stats, sync_bins=False)["v"].tolist() == woe.tolist()


def test_widened_combine_bins_standing_against_their_intervals_keep_their_rows():
    X, y = _merge_frame()
    bins = [["[4,5]", "{0}"], ["[2,4)", "{0,1}"], "{-5}"]
    stat = Bins.get_bins_stats(X, y, {"v": bins}, sync_bins=False)["v"]
    woe = dict(zip(map(str, stat[Glosset["Bins"]]), stat["woe"]))
    assert len(set(woe.values())) == len(woe)
    new = pd.DataFrame({"v": [1.5, 9.0, 0.0, 1.0, 3.0, 4.5]})
    out, table = Bins._x1trans_woe_value(new["v"], stat)
    assert out.tolist() == [woe["['[2,4)', '{0,1}']"], woe["['[4,5]', '{0}']"], woe["['[4,5]', '{0}']"],
                            woe["['[2,4)', '{0,1}']"], woe["['[2,4)', '{0,1}']"], woe["['[4,5]', '{0}']"]]
    assert list(table[Glosset["Bins"]]) == [["[4,9.0]", "{0}"], ["[1.5,4)", "{0,1}"], "{-5}"]
    assert table["woe"].tolist() == stat["woe"].tolist()
