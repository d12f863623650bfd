"""Labels of values binned apart that share a value: the first label in the list's order takes it
in every call that matches values to bins, the statistics keep such labels in that order, and each
row gets the WOE and the points of the bin that counted it."""
import types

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


def taker(bins, v):
    """The bin that takes v: the first label of values binned apart naming it, in list order, else
    the interval holding it."""
    for b in bins:
        for m in _members(b):
            if m[0] == "{" and v in {float(t) for t in m[1:-1].split(",")}:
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


CALLS = {
    "trans_woe_value": (_woe, lambda stat, card: Bins.trans_woe_value(X, {"v": stat}, False)["v"].tolist()),
    "trans_woe_value_mp": (_woe, lambda stat, card: Bins.trans_woe_value_mp(X, {"v": stat}, False, 2)["v"].tolist()),
    "_x1trans_woe_value": (_woe, lambda stat, card: Bins._x1trans_woe_value(X["v"], stat)[0].tolist()),
    "get_X_score": (_points, lambda stat, card: Brevant.get_X_score(card, X)[0]["v"].tolist()),
    "_get_col_score": (_points, lambda stat, card: Brevant._get_col_score(card, X["v"]).tolist()),
    "get_row_score": (_points, lambda stat, card: [Brevant.get_row_score(card, {"v": v}) for v in ONE_ROUND] * 10),
}


@pytest.mark.parametrize("bins", LISTS, ids=LIST_IDS)
@pytest.mark.parametrize("call", list(CALLS))
def test_each_row_gets_the_figure_of_the_bin_that_counted_it(bins, call):
    stat = stats_of(bins)
    card = card_of(stat)
    per_bin, run = CALLS[call]
    figures = per_bin(stat, card)
    # the bins sharing a value differ, so a row matched to the wrong one shows
    assert len(set(figures.values())) == len(figures)
    assert run(stat, card) == [figures[str(taker(bins, v))] for v in X["v"]]


@pytest.mark.parametrize(
    "given, apart",
    [
        (["{-999}", "{-999,0}"], ["{-999}", "{-999,0}"]),
        # the wider label first takes every -999: the narrow one holds no row and is dropped
        (["{-999,0}", "{-999}"], ["{-999,0}"]),
        # labels that share nothing keep their given order too
        (["{5}", "{-999}", "{0}"], ["{5}", "{-999}", "{0}"]),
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
