"""The one-variable optimal binning object _x1Bin: state, search and special-value merging."""
import math
import re

import numpy as np
import pandas as pd
import pytest
from extras import load_testkit

from quorvex import Bins, Cutter, Glosset, Tool


def _rows(specials):
    """x and y from {value: (rows, events)}; the first rows of a value are the events."""
    x, y = [], []
    for value, (rows, events) in specials.items():
        x += [value] * rows
        y += [1] * events + [0] * (rows - events)
    return pd.Series(x), pd.Series(y)


# Values 1..5, 20 rows each, events 2, 4, 6, 10, 16.
WORKED = _rows({1: (20, 2), 2: (20, 4), 3: (20, 6), 4: (20, 10), 5: (20, 16)})


@pytest.mark.parametrize("kw, bins", [
    ({}, ["[1,2)", "[2,3)", "[3,4)", "[4,5)", "[5,5]"]),
    ({"bin_cnt_max": 2}, ["[1,4)", "[4,5]"]),
    ({"mono": "L-"}, ["[1,5]"]),
    ({"mono": "L+"}, ["[1,2)", "[2,3)", "[3,4)", "[4,5)", "[5,5]"]),
    ({"bin_cnt_max": 1}, ["[1,5]"]),
    ({"distr_min": 0.5}, ["[1,5]"]),  # no two bins of half the rows each
])
def test_worked_example(kw, bins):
    b = Bins._x1Bin(*WORKED, **{"distr_min": 0.2, **kw})
    assert b.bins == bins


@pytest.mark.parametrize("most", [0, 1, 0.0, np.int64(1)])
def test_a_bin_limit_of_0_or_1_gives_one_interval_bin(most, capsys):
    x, y = WORKED
    assert Bins._x1Bin(x, y, distr_min=0.2, bin_cnt_max=most).bins == ["[1,5]"]
    got = Bins.OptBin(pd.DataFrame({"v": x}), y, default_distr_min=0.2, default_bin_cnt_max=most)
    assert got == {"v": ["[1,5]"]}
    capsys.readouterr()


def test_data_summary():
    x = pd.Series([1, 1, 2, 3, -999, None])
    y = pd.Series([1, 0, 0, 1, 1, 0])
    b = Bins._x1Bin(x, y, spec_value=["{-999}"])
    assert b.spec_value == ["{-999}", "{None}"]
    assert dict(zip(b.cnt_isv.index[:-1], b.cnt_isv[:-1])) == {-999: 1, 1: 2, 2: 1, 3: 1}
    assert math.isnan(b.cnt_isv.index[-1]) and b.cnt_isv.iloc[-1] == 1
    assert b.cnt_isvy.to_dict() == {-999: 1, 1: 1, 3: 1}
    assert b.cnt_esv.to_dict() == {1: 2, 2: 1, 3: 1}
    assert b.cnt_esvy.to_dict() == {1: 1, 3: 1}
    assert b.distr_esv.to_dict() == {1: 2 / 6, 2: 1 / 6, 3: 1 / 6}
    assert (b.min_value, b.max_value, b.all_event, b.all_unevent) == (1, 3, 3, 3)
    assert b.x_ava.tolist() == [1, 1, 2, 3]
    assert b.bins == ["[1.0,3.0]", "{-999}", "{None}"]


def test_weighted_summary_counts_targets_other_than_one_as_non_events():
    x = pd.Series([1.0, 2.0, 2.0, 3.0])
    y = pd.Series([1, 2, np.nan, 1])
    b = Bins._x1Bin(x, y, weight=pd.Series([2.5, 1.0, 1.0, 0.5], name="w"))
    assert b.cnt_isvy.to_dict() == {1.0: 2.5, 3.0: 0.5}
    assert (b.all_event, b.all_unevent) == (3.0, 2.0)


@pytest.mark.parametrize("prcs, budget", [(1, (20, 2)), (2, (16, 2)), (3, (12, 2)), (2.0, (16, 2))])
def test_search_budget(prcs, budget):
    b = Bins._x1Bin(*WORKED, optBin_prcs=prcs)
    assert (b.shrink_max_cnt, b.shrink_step) == budget


@pytest.mark.parametrize("kw", [{"optBin_prcs": 4}, {"optBin_prcs": None}, {"mono": "l"}, {"mono": "Uu"},
                                {"mono": None}, {"distr_min": None}, {"rate_gain_min": "0.1"},
                                {"bin_cnt_max": 2.5}, {"bin_cnt_max": "3"}])
def test_wrong_settings_raise_value_error(kw):
    with pytest.raises(ValueError):
        Bins._x1Bin(*WORKED, **kw)


def test_user_bins_replace_everything():
    cust = ["[1,3)", "[3,5]"]
    b = Bins._x1Bin(*WORKED, mono="A", cust_bin=cust)
    assert b.bins is cust
    assert not hasattr(b, "x") and not hasattr(b, "shrink_max_cnt")


def test_target_and_weights():
    x, y = WORKED
    assert Bins._x1Bin(x, y).y is y
    assert Bins._x1Bin(x, y, y_label={"unevent": 0.0, "event": 1.0}).y is y
    labelled = y.map({1: "bad", 0: "good"})
    b = Bins._x1Bin(x, labelled, y_label={"unevent": "good", "event": "bad"})
    assert b.y.tolist() == y.tolist() and b.bins == Bins._x1Bin(x, y).bins
    assert b.weight.name == "__weight" and b.weight.tolist() == [1] * len(y)
    w = pd.Series(np.ones(len(y)), name="w")
    b = Bins._x1Bin(x, y, weight=w)
    assert w.name == "w" and b.weight.name == "__weight" and b.weight is not w


X_SPECIAL = pd.Series([1, 2, 3, 4, -999, None] * 5)
Y_SPECIAL = pd.Series([0, 1] * 15)


@pytest.mark.parametrize("kw, minimums, policies", [
    ({}, {}, {"{-999}": "N", "{None}": "N"}),
    ({"spec_distr_min": 0.05}, {"{-999}": 0.05, "{None}": 0.05}, {"{-999}": "N", "{None}": "N"}),
    ({"spec_distr_min": {"{-999}": 0.05}, "default_spec_distr_min": 0.01},
     {"{-999}": 0.05, "{None}": 0.01}, {"{-999}": "N", "{None}": "N"}),
    ({"spec_distr_min": {"{-999}": 0.05}, "default_spec_distr_min": {"{None}": 0.02}},
     {"{-999}": 0.05, "{None}": 0.02}, {"{-999}": "N", "{None}": "N"}),
    ({"spec_comb_policy": "A"}, {}, {"{-999}": "A", "{None}": "A"}),
    # The added "{None}" group has no entry in the user's mapping: it is kept.
    ({"spec_comb_policy": {"{-999}": "B"}, "default_spec_comb_policy": None}, {}, {"{-999}": "B", "{None}": "N"}),
])
def test_group_settings(kw, minimums, policies):
    b = Bins._x1Bin(X_SPECIAL, Y_SPECIAL, spec_value=["{-999}"], distr_min=0.1, rate_gain_min=None, **kw)
    assert (b.spec_distr_min, b.spec_comb_policy) == (minimums, policies)


@pytest.mark.parametrize("call", [
    lambda **kw: Bins._x1Bin(X_SPECIAL, Y_SPECIAL, spec_value=["{-999}"], **kw),
    lambda **kw: Bins._x1OptBin(X_SPECIAL, Y_SPECIAL, spec_value=["{-999}"], **kw),
    lambda **kw: Bins.OptBin(X_SPECIAL.to_frame("x"), Y_SPECIAL, default_spec_value=["{-999}"],
                             **{k: {"x": v} if k == "spec_comb_policy" else v for k, v in kw.items()}),
], ids=["_x1Bin", "_x1OptBin", "OptBin"])
@pytest.mark.parametrize("kw", [
    {"default_spec_comb_policy": None},
    {"default_spec_comb_policy": {"{None}": "A"}},
    {"spec_comb_policy": {"{None}": "A"}, "default_spec_comb_policy": None},
], ids=["no default", "a default without the group", "the variable's without the group"])
def test_group_without_policy_fails_in_the_merge_naming_the_settings_and_the_policies(capsys, call, kw):
    # A bare KeyError: '{-999}'.
    with pytest.raises(KeyError) as err:
        call(**kw)
    assert err.value.args == (Glosset.Glosset["4986"] % ("'{-999}'",),)
    capsys.readouterr()


def test_shared_defaults_are_left_alone():
    Bins._x1Bin(X_SPECIAL, Y_SPECIAL, spec_value=["{-999}"])
    b = Bins._x1Bin(*WORKED)
    assert b.spec_value == [] and b.spec_comb_policy == {}


@pytest.mark.parametrize("mono, sgst, attrs", [
    ("A", ("Uu", 1, 3.5), {"mono": "Uu", "a_derict": 1, "opt_point": 3.5}),
    ("A", ("L-", -1), {"mono": "L-", "gradient": -1}),
    ("L-", ("Uu", 1, 2.0), {"mono": "L-", "gradient": -1}),
    ("L", ("L+", 0.7), {"mono": "L", "gradient": 0.7}),
    ("U", ("Un", -1, 2.5), {"mono": "U", "a_derict": -1, "opt_point": 2.5}),
])
def test_shape_settings(mono, sgst, attrs):
    b = Bins._x1Bin(*WORKED, mono=mono, sgst_mono=sgst)
    assert {k: getattr(b, k) for k in attrs} == attrs
    others = {"gradient", "a_derict", "opt_point"} - set(attrs)
    assert not any(hasattr(b, k) for k in others)


def test_shape_fitted_from_the_data():
    b = Bins._x1Bin(*WORKED, mono="L", sgst_mono=("Uu", 1, 2.0))
    assert b.gradient > 0
    b = Bins._x1Bin(*WORKED, mono="U", sgst_mono=("L+", 1))
    assert b.opt_point is not None and b.a_derict != 0
    assert Bins._x1Bin(pd.Series([3] * 10), pd.Series([0, 1] * 5), mono="L").gradient == 0


@pytest.mark.parametrize("mono, attrs", [("L", ["gradient"]), ("U", ["a_derict", "opt_point"])])
def test_rows_without_a_weight_are_left_out_of_the_shape_fits(mono, attrs):
    rng = np.random.default_rng(6)
    x = pd.Series(np.round(rng.uniform(-3, 3, 3000), 1))
    y = pd.Series((rng.uniform(size=3000) < 1 / (1 + np.exp(1.5 - 0.6 * (x - 0.5) ** 2))).astype(int))
    w = pd.Series(rng.integers(1, 4, 3000).astype(float))
    w[rng.uniform(size=3000) < 0.05] = np.nan
    keep = w.notna()
    with_missing = Bins._x1Bin(x, y, weight=w, mono=mono)
    without = Bins._x1Bin(x[keep], y[keep], weight=w[keep], mono=mono)
    assert [getattr(with_missing, a) for a in attrs] == pytest.approx([getattr(without, a) for a in attrs], rel=1e-9)
    assert with_missing.bins == without.bins


@pytest.mark.parametrize("text_key", ["2046", "Unorder cate"])
def test_message_suggestion_means_no_shape(text_key):
    # Whatever letter the message begins with.
    for text in [Glosset.Glosset[text_key], "Linear fit failed", "Undecided"]:
        b = Bins._x1Bin(*WORKED, mono="A", sgst_mono=(text, None), distr_min=0.2)
        assert b.mono == text and b.bins == ["[1,2)", "[2,3)", "[3,4)", "[4,5)", "[5,5]"]


def test_automatic_shape_needs_a_suggestion():
    with pytest.raises(ValueError, match=re.escape(Glosset.Glosset["1039"])):
        Bins._x1Bin(*WORKED, mono="A")


def test_u_shape_search():
    # Rates 0.5, 0.3, 0.1, 0.3, 0.5: a valley whose bottom bin straddles 3.5.
    x, y = _rows({1: (20, 10), 2: (20, 6), 3: (20, 2), 4: (20, 6), 5: (20, 10)})
    five = ["[1,2)", "[2,3)", "[3,4)", "[4,5)", "[5,5]"]
    assert Bins._x1Bin(x, y, mono="U", sgst_mono=("Uu", 1, 3.5), distr_min=0.2).bins == five
    # With the turning point at 3 the bin [3,4) lies on the right, where the rate may not fall.
    assert Bins._x1Bin(x, y, mono="U", sgst_mono=("Uu", 1, 3.0), distr_min=0.2).bins != five
    assert len(Bins._x1Bin(x, y, mono="U", sgst_mono=("Un", -1, 3.5), distr_min=0.2).bins) < 5


@pytest.mark.parametrize("x, y, specials, bins", [
    ([1, 2, 3, 4] * 5, [0] * 20, [], ["[1,4]"]),                         # no events
    ([-999, None] * 5, [0, 1] * 5, ["{-999}"], ["{-999}", "{None}"]),    # every value special
    ([7] * 6, [0, 1, 1, 0, 0, 0], [], ["[7,7]"]),                        # a single value
])
def test_degenerate_variables(x, y, specials, bins):
    assert Bins._x1Bin(pd.Series(x), pd.Series(y), spec_value=specials).bins == bins


def test_large_values_keep_their_last_bin():
    # Near 1.7e12 the offset vanishes in the sum; the end node must still lie past the largest value.
    base = 1.7e12
    x, y = _rows({base: (30, 3), base + 1: (30, 15), base + 2: (30, 27)})
    b = Bins._x1Bin(x, y, distr_min=0.2)
    assert len(b.bins) == 3 and b.bins[-1] == f"[{base + 2},{base + 2}]"


def test_real_column_matches_brute_force(hmeq):
    tk = load_testkit()
    b = Bins._x1Bin(hmeq["NINQ"], hmeq["BAD"], distr_min=0.01, bin_cnt_max=4)
    nodes = Cutter.trancate_by_distr(b.distr_esv, 0.01) + [b.max_value + 0.0001]
    index = b.distr_esv.index
    best, _, _ = tk.cut_search_brute(
        index.tolist(), b.distr_esv.tolist(), b.cnt_esv.reindex(index).tolist(),
        b.cnt_esvy.reindex(index, fill_value=0).tolist(), float(b.all_event), float(b.all_unevent),
        nodes, 0.01, 0.001, 4)
    assert len(nodes) > 6 and len(best) > 3
    assert b.bins == Cutter.gen_bins(best, b.distr_esv, ["{None}"])


class Recorder(Bins._x1Bin):
    def shrink(self, to_shrink_nodes, nodes_cnt):
        self.budgets = getattr(self, "budgets", []) + [(len(to_shrink_nodes), nodes_cnt)]
        return super().shrink(to_shrink_nodes, nodes_cnt)


def test_many_candidates_go_straight_to_the_tree():
    rng = np.random.default_rng(5)
    x = pd.Series(rng.integers(0, 20_000, 60_000))
    y = pd.Series((rng.random(60_000) < 0.05 + 0.2 * (x / 20_000)).astype(int))
    np.random.seed(0)
    b = Recorder(x, y, distr_min=0.0001)
    assert b.budgets == [(len(Cutter.trancate_by_distr(b.distr_esv, 0.0001)), 16)]
    assert b.budgets[0][0] > 19_000
    assert 2 <= len(b.bins) <= 15 and b.bins[0].startswith("[0,")


def test_rows_without_a_weight_are_left_out_of_the_tree():
    rng = np.random.default_rng(5)
    x = pd.Series(rng.integers(0, 20_000, 60_000))
    y = pd.Series((rng.random(60_000) < 0.05 + 0.2 * (x / 20_000)).astype(int))
    w = pd.Series(rng.integers(1, 3, 60_000).astype(float))
    w[rng.random(60_000) < 0.03] = np.nan
    keep = w.notna()
    np.random.seed(0)
    with_missing = Recorder(x, y, weight=w, distr_min=0.0001)
    np.random.seed(0)
    without = Bins._x1Bin(x[keep], y[keep], weight=w[keep], distr_min=0.0001)
    assert with_missing.budgets and with_missing.bins == without.bins


def test_stacked_tables_with_repeated_row_labels(hmeq):
    # MORTDUE has thousands of distinct values, so the tree shortens the candidates.
    stacked = pd.concat([hmeq, hmeq])
    np.random.seed(3)
    repeated = Bins._x1Bin(stacked["MORTDUE"], stacked["BAD"]).bins
    np.random.seed(3)
    fresh = Bins._x1Bin(stacked["MORTDUE"].reset_index(drop=True), stacked["BAD"].reset_index(drop=True)).bins
    assert repeated == fresh and len(fresh) > 3


class FakeTree:
    """Stands in for the decision tree: fixed thresholds, leaves marked undefined."""

    thresholds = []

    def __init__(self, **kw):
        FakeTree.settings = kw

    def fit(self, X, y, sample_weight=None):
        FakeTree.fitted = (X.shape, len(y), len(sample_weight))
        undefined = Bins._tree.TREE_UNDEFINED
        self.tree_ = type("T", (), {"threshold": np.array(self.thresholds + [undefined], dtype=float)})
        return self


@pytest.mark.parametrize("thresholds, snapped", [
    ([1.7, 1.5], [2.0, 2.0]),   # no candidate between them: the same candidate twice
    ([2.0], [2.0]),
    ([5.5, 0.5], [1.0, 5.5]),   # above every candidate: kept as it is
    ([], []),
])
def test_shrink_snaps_thresholds(thresholds, snapped, monkeypatch):
    b = Bins._x1Bin(*WORKED)
    monkeypatch.setattr(FakeTree, "thresholds", thresholds)
    monkeypatch.setattr(Bins, "DecisionTreeClassifier", FakeTree)
    assert b.shrink([1.0, 2.0, 5.0], 7) == snapped
    assert FakeTree.settings == {"max_leaf_nodes": 7, "criterion": "entropy", "min_samples_leaf": 0.02,
                                 "random_state": 0}
    assert FakeTree.fitted == ((100, 1), 100, 100)


def test_shrink_on_the_real_tree(hmeq):
    b = Bins._x1Bin(hmeq["CLNO"], hmeq["BAD"])
    cands = Cutter.trancate_by_distr(b.distr_esv, 0.02)
    cut = b.shrink(cands, 5)
    assert 1 <= len(cut) <= 4 and cut == sorted(cut) and set(cut) <= set(cands)


def test_shrink_takes_targets_by_row_label(hmeq):
    # y and the weights on the same labels in another order: the tree sees the same rows.
    b = Bins._x1Bin(hmeq["CLNO"], hmeq["BAD"])
    cands = Cutter.trancate_by_distr(b.distr_esv, 0.02)
    np.random.seed(4)
    aligned = b.shrink(cands, 6)
    b.y, b.weight = b.y[::-1], b.weight[::-1]
    np.random.seed(4)
    assert b.shrink(cands, 6) == aligned and len(aligned) >= 3


# ---------------------------------------------------------------- special-value merging

def _merged(specials, bins, policy, minimum, groups=None):
    """Runs the merge on a hand-made state: specials {value: (rows, events)}."""
    x, y = _rows(specials)
    groups = groups or [b for b in bins if b.startswith("{")]
    s = object.__new__(Bins._x1Bin)
    s.x, s.y = x.astype(float), y
    s.weight = pd.Series(1.0, index=x.index, name="__weight")
    s.bins = list(bins)
    s.spec_value = groups
    s.spec_comb_policy = policy if isinstance(policy, dict) else {g: policy for g in groups}
    s.spec_distr_min = minimum if isinstance(minimum, dict) or minimum is None else {g: minimum for g in groups}
    s._spec_combine()
    return s.bins


FOUR = ["[1.0,4.0)", "[4.0,9.0)", "[9.0,10.0]", "{-997}"]
FOUR_DATA = {1: (10, 1), 4: (10, 3), 9: (10, 6), -997: (1, 1)}


@pytest.mark.parametrize("policy, bins", [
    ("L", ["[1.0,4.0)", "[4.0,9.0)", ["[9.0,10.0]", "{-997}"]]),
    ("F", [["[1.0,4.0)", "{-997}"], "[4.0,9.0)", "[9.0,10.0]"]),
    ("A", ["[1.0,4.0)", "[4.0,9.0)", ["[9.0,10.0]", "{-997}"]]),   # nearest rate 0.6
    ("a", ["[1.0,4.0)", "[4.0,9.0)", ["[9.0,10.0]", "{-997}"]]),
    ("B", ["[1.0,4.0)", "[4.0,9.0)", ["[9.0,10.0]", "{-997}"]]),
    ("S", [["[1.0,4.0)", "{-997}"], "[4.0,9.0)", "[9.0,10.0]"]),
    ("M", ["[1.0,4.0)", ["[4.0,9.0)", "{-997}"], "[9.0,10.0]"]),
    ("N", FOUR), ("b", FOUR), ("n", FOUR), ("", FOUR), (None, FOUR),
])
def test_merge_policies(policy, bins):
    assert _merged(FOUR_DATA, FOUR, policy, 0.1) == bins


@pytest.mark.parametrize("minimum, merged", [
    (1 / 31, False),            # a share equal to the minimum stays
    (1 / 31 + 1e-12, True),
    (None, False),
    ({}, False),                # the group has no minimum
    ({"{-997}": None}, False),
])
def test_merge_threshold(minimum, merged):
    assert (_merged(FOUR_DATA, FOUR, "F", minimum) != FOUR) == merged


@pytest.mark.parametrize("rates, position", [
    ((1, 3, 2, 4), {"M": 1, "m": 2}),
    ((1, 2.5, 2.5, 4), {"M": 2, "m": 2}),
    ((1, 3, 2, 4, 5), {"M": 2, "m": 2}),
    ((1,), {"M": 0, "m": 0}),
])
def test_middle_policies(rates, position):
    bins = [f"[{i}.0,{i + 1}.0)" for i in range(len(rates))] + ["{-997}"]
    specials = {i: (20, int(r * 2)) for i, r in enumerate(rates)} | {-997: (1, 0)}
    for policy, k in position.items():
        out = _merged(specials, bins, policy, 0.5)
        assert out[k] == [bins[k], "{-997}"], policy


def test_b_ties_go_to_the_first_bin():
    specials = {1: (10, 5), 4: (10, 5), -997: (1, 0)}
    assert _merged(specials, ["[1.0,4.0)", "[4.0,5.0]", "{-997}"], "B", 0.2) == [["[1.0,4.0)", "{-997}"], "[4.0,5.0]"]


@pytest.mark.parametrize("specials, bins, small, merged", [
    # {-999} and {-5} share no value: the first of the equal rates in text order receives {0}
    ({1: (40, 4), -999: (10, 8), -5: (10, 8), 0: (1, 0)}, ["[1.0,5.0]", "{-999}", "{-5}", "{0}"], "{0}",
     ["[1.0,5.0]", ["{-5}", "{0}"], "{-999}"]),
    # {0} and {-1,0} share 0, which {0} took: they hold the places of text order in the given order
    ({1: (40, 4), 0: (10, 8), -1: (10, 8), -5: (1, 0)}, ["[1.0,5.0]", "{0}", "{-1,0}", "{-5}"], "{-5}",
     ["[1.0,5.0]", ["{0}", "{-5}"], "{-1,0}"]),
    # {-1,0} given first takes both values, {0} none
    ({1: (40, 4), 0: (10, 8), -1: (10, 8), -5: (1, 0)}, ["[1.0,5.0]", "{-1,0}", "{0}", "{-5}"], "{-5}",
     ["[1.0,5.0]", ["{-1,0}", "{-5}"]]),
])
def test_b_ties_among_special_bins_follow_text_order_and_shared_values(specials, bins, small, merged):
    groups = [b for b in bins if b.startswith("{")]
    policy = {g: "B" if g == small else "N" for g in groups}
    assert _merged(specials, bins, policy, {small: 0.05}, groups=groups) == merged


def test_repeated_merge_through_another_special_bin():
    # {-997} (rate 1) is nearest to {-999,-888} (rate 0.9); together still small,
    # so the pair moves on to its nearest bin; {-999,-888} then has no row of its own.
    specials = {1: (20, 2), 5: (20, 16), -997: (1, 1), -999: (2, 2), -888: (8, 7)}
    bins = ["[1.0,5.0)", "[5.0,5.0]", "{-997}", "{-999,-888}"]
    out = _merged(specials, bins, "A", {"{-997}": 0.3, "{-999,-888}": 0.9})
    assert out == ["[1.0,5.0)", ["[5.0,5.0]", "{-999,-888}", "{-997}"]]


@pytest.mark.parametrize("policy, bins", [
    # rate 1 joins the highest rate 0.6, still small, then the next highest 0.3
    ("B", ["[1.0,4.0)", ["[4.0,9.0)", "[9.0,10.0]", "{-997}"]]),
    ("S", [["[4.0,9.0)", "[1.0,4.0)", "{-997}"], "[9.0,10.0]"]),
])
def test_repeated_merge_absorbs_several_intervals(policy, bins):
    assert _merged(FOUR_DATA, FOUR, policy, 0.5) == bins


def test_merge_re_reads_the_bins():
    # Sorted by the sort key, special bins (sharing no value) in text order, empty bins dropped.
    specials = {5: (4, 1), 1: (4, 2), -999: (1, 1), -1000: (1, 0)}
    bins = ["[5.0,6.0]", "[1.0,5.0)", "{-999,-888}", "{-997}", "{-1000,None}"]
    out = _merged(specials, bins, "N", 0.5, groups=["{-999,-888}", "{-997}", "{-1000,None}"])
    assert out == ["[1.0,5.0)", "[5.0,6.0]", "{-1000,None}", "{-999,-888}"]


def test_replaced_cut_by_bins_labels_the_merge(monkeypatch):
    # Rows matched to codes, or labelled by a user's cut_by_bins: the same table,
    # the bin without rows ({-1}) left out either way.
    bins = FOUR + ["{-1}"]
    expected = ["[1.0,4.0)", "[4.0,9.0)", ["[9.0,10.0]", "{-997}"]]
    assert _merged(FOUR_DATA, bins, "L", 0.1) == expected
    calls = []
    monkeypatch.setattr(Bins, "cut_by_bins", lambda data, b: calls.append(list(b)) or Cutter.cut_by_bins(data, b))
    assert _merged(FOUR_DATA, bins, "L", 0.1) == expected
    assert calls == [bins]


def test_special_bin_merged_into_an_interval_counts_as_plain():
    specials = {1: (10, 1), 4: (10, 3), -997: (1, 1), -999: (1, 0)}
    bins = ["[1.0,4.0)", "[4.0,5.0]", "{-997}", "{-999}"]
    out = _merged(specials, bins, {"{-997}": "L", "{-999}": "L"}, 0.1)
    assert out == ["[1.0,4.0)", ["[4.0,5.0]", "{-997}", "{-999}"]]


@pytest.mark.parametrize("policy, minimum", [("F", 0.5), ("a", 0.5), ("M", 0.5), ("A", 1.5), ("S", 1.5)])
def test_merge_without_a_target_raises(policy, minimum):
    specials = {-997: (1, 1), -999: (5, 2)}
    with pytest.raises(ValueError, match="-997"):
        _merged(specials, ["{-997}", "{-999}"], policy, minimum)


def test_search_merges_small_special_bins():
    x, y = WORKED
    x = pd.concat([x, pd.Series([-999, -999])], ignore_index=True)
    y = pd.concat([y, pd.Series([1, 1])], ignore_index=True)
    b = Bins._x1Bin(x, y, distr_min=0.19, spec_value=["{-999}"], spec_distr_min=0.05, spec_comb_policy="B")
    assert b.bins[-1] == ["[5,5]", "{-999}"] and len(b.bins) == 5


def _summary_case(kind):
    rng = np.random.default_rng(21)
    n = 4000
    x = np.round(rng.lognormal(3, 1, n), 1)
    x[rng.random(n) < 0.05] = np.nan
    x[rng.random(n) < 0.03] = -999.0
    y = (rng.random(n) < 0.2).astype(np.int64)
    w = None
    if kind == "int values":
        x = rng.integers(0, 50, n)
    elif kind == "float target with gaps":
        y = y.astype(float)
        y[rng.random(n) < 0.02] = np.nan
        y[rng.random(n) < 0.02] = 2.0
    elif kind == "weights":
        w = pd.Series(rng.uniform(0.2, 3.0, n))
        w[rng.random(n) < 0.02] = np.nan
    elif kind == "signed zeros":
        x = np.round(rng.normal(0, 0.02, n), 1)
    elif kind.startswith("objects"):
        # Whole numbers as Python ints among the floats (-999 too), held as objects
        if kind == "objects without a gap":
            x = x[~np.isnan(x)]
            y = y[: len(x)]
        cells = [int(v) if np.isfinite(v) and v == int(v) else v for v in x.tolist()]
        if kind == "objects with a gap":
            cells = [None if i % 3 == 0 and isinstance(v, float) and np.isnan(v) else v for i, v in enumerate(cells)]
        elif kind == "objects past 2**53":
            cells[:40] = [2**53 + 1, float(2**53), 2**53 + 3, 2**53] * 10
        return pd.Series(cells, dtype=object, name="v"), pd.Series(y), w
    return pd.Series(x, name="v"), pd.Series(y), w


OBJECT_KINDS = ["objects with a gap", "objects without a gap", "objects past 2**53"]


@pytest.mark.parametrize("kind", ["float values", "int values", "float target with gaps", "weights", "signed zeros"]
                         + OBJECT_KINDS)
def test_summary_counted_in_place_equals_the_module_counts(kind, monkeypatch):
    # The counts taken straight from the arrays against those of the module's
    # value_counts_weight on x and on x[y == 1] (a replacement is always called).
    x, y, w = _summary_case(kind)
    fast = Bins._x1Bin(x, y, weight=w, spec_value=["{-999}"], distr_min=0.05)
    calls = []
    monkeypatch.setattr(Bins, "value_counts_weight", lambda *a: calls.append(len(a[0])) or Tool.value_counts_weight(*a))
    plain = Bins._x1Bin(x, y, weight=w, spec_value=["{-999}"], distr_min=0.05)
    assert len(calls) == 2
    for attr in ["cnt_isv", "distr_isv", "cnt_isvy", "cnt_esv", "cnt_esvy", "distr_esv"]:
        pd.testing.assert_series_equal(getattr(fast, attr), getattr(plain, attr))
        signs = [np.signbit(getattr(t, attr).index.astype(float)).tolist() for t in (fast, plain)]
        assert signs[0] == signs[1]
    assert (fast.all_event, fast.all_unevent, fast.bins) == (plain.all_event, plain.all_unevent, plain.bins)


@pytest.mark.parametrize("kind", ["float values"] + OBJECT_KINDS)
def test_special_merge_from_the_counts_equals_the_rows_matched(kind, monkeypatch):
    # The merge of small special bins summed from the per-value counts against
    # the one that matches every row (a replaced cut_by_bins is always called).
    x, y, _ = _summary_case(kind)
    args = dict(spec_value=["{-999}", "{None}"], spec_distr_min=0.2, spec_comb_policy="B", distr_min=0.05)
    fast = Bins._x1Bin(x, y, **args)
    calls = []
    monkeypatch.setattr(Bins, "cut_by_bins", lambda data, b: calls.append(len(data)) or Cutter.cut_by_bins(data, b))
    plain = Bins._x1Bin(x, y, **args)
    assert calls == [len(x)]
    assert fast.bins == plain.bins
    assert any(isinstance(b, list) for b in fast.bins)  # a special bin was merged


class SummaryRecorder(Bins._x1Bin):
    def _calc_data_info(self):
        self.summaries = getattr(self, "summaries", 0) + 1
        return super()._calc_data_info()


@pytest.mark.parametrize("replaced", ["subclass summary", "module rounding", "module removal"])
@pytest.mark.parametrize("kind", ["float values", "int values"])
def test_summary_and_rounding_replacements_are_used(replaced, kind, monkeypatch):
    # The counts made while rounding stand in for the summary's own counting
    # only with Cutter's rounding and the class's own summary, and the
    # summary's entries outside the groups are marked in place only with
    # Tool's removal: a replacement of any is called, and the state comes
    # out the same.
    x, y, w = _summary_case(kind)
    np.random.seed(4)
    plain = Bins._x1Bin(x, y, spec_value=["{-999}"], distr_min=0.05)
    calls = []
    cls = Bins._x1Bin
    if replaced == "module rounding":
        monkeypatch.setattr(Bins, "auto_round_one", lambda *a: calls.append(1) or Cutter.auto_round_one(*a))
    elif replaced == "module removal":
        monkeypatch.setattr(Bins, "_spec_del", lambda *a: calls.append(1) or Tool._spec_del(*a))
    else:
        cls = SummaryRecorder
    np.random.seed(4)
    got = cls(x, y, spec_value=["{-999}"], distr_min=0.05)
    if replaced == "module removal":
        assert len(calls) >= 2  # the summary's tables, then the ordinary rows
    else:
        assert (calls if replaced == "module rounding" else [1] * got.summaries) == [1]
    for attr in ["x", "cnt_isv", "distr_isv", "cnt_isvy", "cnt_esv", "cnt_esvy", "distr_esv", "x_ava"]:
        pd.testing.assert_series_equal(getattr(got, attr), getattr(plain, attr))
    assert (got.all_event, got.all_unevent, got.bins) == (plain.all_event, plain.all_unevent, plain.bins)


@pytest.mark.parametrize("given", [["{-999}"], ["{-999,None}"], [], None, ["{None}", "{-999}"]])
@pytest.mark.parametrize("missing", [True, False])
def test_special_groups_are_those_of_the_module_labelling(given, missing):
    # The groups follow Tool's labelling of the rounded column: "{None}" is
    # added for missing values exactly when none of the given labels takes them.
    x, y, w = _summary_case("float values")
    if not missing:
        x = x.fillna(1.0)
    b = Bins._x1Bin(x, y, spec_value=given, distr_min=0.05)
    assert b.spec_value == Tool._spec_None(b.x, given)
    added = missing and not any("None" in g for g in (given or []))
    assert b.spec_value == list(given or []) + (["{None}"] if added else [])


def _state_with_a_special_group():
    rng = np.random.default_rng(4)
    x = pd.Series(np.r_[rng.normal(size=2000), [-999.0] * 50])
    y = pd.Series(rng.integers(0, 2, len(x)))
    return Bins._x1Bin(x, y, spec_value=["{-999}"], spec_distr_min=0.05, spec_comb_policy={"{-999}": "A"})


@pytest.mark.parametrize("method, args", [
    ("_spec_combine", ()),
    ("_calc_data_info", ()),
    ("shrink", ([-1.0, -0.5, 0.0, 0.5, 1.0], 4)),
])
@pytest.mark.parametrize("attr, value, error, text", [
    ("y", np.array([0, 1, 0]), ValueError, "y holds 3 values but x has 2050 rows"),
    ("weight", np.ones(3), ValueError, "weight holds 3 values but x has 2050 rows"),
    ("y", pd.Series([0, 1, 0]), ValueError, "no value for the row label 3"),
    ("weight", pd.Series(1.0, index=range(5, 2055)), ValueError, "no value for the row label 0"),
    ("y", None, TypeError, "y is None"),
])
def test_a_state_whose_target_or_weights_are_not_its_rows_is_refused(method, args, attr, value, error, text):
    # Set after the constructor lined them up: the methods read them against the rows of x again,
    # never past their end.
    state = _state_with_a_special_group()
    setattr(state, attr, value)
    with pytest.raises(error, match=text):
        getattr(state, method)(*args)


def test_a_state_reads_its_target_and_weights_by_row_label():
    state = _state_with_a_special_group()
    before = list(state.bins)
    state._spec_combine()
    combined = list(state.bins)
    state.bins = before
    state.y = state.y.iloc[::-1]  # the same rows in another order
    state.weight = state.weight.iloc[::-1]
    state._spec_combine()
    assert state.bins == combined
