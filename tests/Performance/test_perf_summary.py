import math

import numpy as np
import pandas as pd
import pytest
from sklearn.metrics import roc_auc_score, roc_curve

from quorvex.Performance import perf_summary


def scored(seed, n=2000, ties=False, weighted=False):
    rng = np.random.default_rng(seed)
    y = rng.integers(0, 2, n)
    score = rng.normal(size=n) - 0.8 * y  # events score lower
    if ties:
        score = np.round(score * 2) / 2
    w = rng.uniform(0.2, 3.0, n) if weighted else None
    return y, score, w


def reference_table(y, score, w, edges, risky_low):
    """The 17 band figures built with pandas from the given inner edges."""
    w = np.ones(len(y)) if w is None else w
    bands = pd.cut(score, [-np.inf, *edges, np.inf], right=False)
    frame = pd.DataFrame({"band": bands, "all": w, "event": w * y, "unevent": w * (1 - y)})
    counts = frame.groupby("band", observed=False)[["all", "event", "unevent"]].sum()
    if not risky_low:
        counts = counts.iloc[::-1]
    cum = counts.cumsum()
    share = counts / counts.sum()
    rate = counts["event"] / counts["all"]
    cum_rate = cum["event"] / cum["all"]
    overall = counts["event"].sum() / counts["all"].sum()
    return np.column_stack([
        counts, cum, share, share.cumsum(), rate, cum_rate,
        counts["unevent"] / counts["event"], cum["unevent"] / cum["event"], cum_rate / overall,
    ])


@pytest.mark.parametrize("seed, ties, weighted, score_reverse", [
    (0, False, False, True), (1, True, False, True), (2, False, True, True),
    (3, True, True, False), (4, False, True, False),
])
def test_measures_and_bands_match_references(seed, ties, weighted, score_reverse):
    y, score, w = scored(seed, ties=ties, weighted=weighted)
    wide, thin = 0.1, 0.05
    wide_perfs, thin_perfs, lifts, ks, auc = perf_summary(
        {"d": (y, score, w)}, None, None, wide, thin, None, None, score_reverse)
    oriented = -score if score_reverse else score
    assert auc["d"] == pytest.approx(roc_auc_score(y, oriented, sample_weight=w), abs=1e-12)
    fpr, tpr, _ = roc_curve(y, oriented, sample_weight=w)
    assert ks["d"] == pytest.approx(np.max(np.abs(tpr - fpr)), abs=1e-12)
    assert lifts is None

    for share, table in [(wide, wide_perfs["d"]), (thin, thin_perfs["d"])]:
        quantiles = share * np.arange(1, round(1 / share))
        edges = np.unique(np.quantile(score, quantiles, weights=w, method="inverted_cdf")) + 0.0
        expected = reference_table(y, score, w, edges, score_reverse)
        assert table.shape == (len(edges) + 1, 17)
        np.testing.assert_allclose(table.to_numpy(dtype=float), expected, rtol=1e-10, atol=1e-12)
        labels = [f"[{lo},{hi})" for lo, hi in zip(["-inf", *map(str, edges)], [*map(str, edges), "inf"])]
        assert list(table.index) == (labels if score_reverse else labels[::-1])


def test_unweighted_counts_are_whole_numbers_and_weighted_ones_are_not():
    y, score, w = scored(5, n=200)
    perfs = perf_summary({"u": (y, score, None), "w": (y, score, np.full(200, 0.5))},
                         None, None, 0.25, None, None, None, True)[0]
    assert all(dtype == np.int64 for dtype in perfs["u"].dtypes.iloc[:6])
    assert perfs["u"].iloc[:, 0].sum() == 200
    assert perfs["w"].iloc[:, 0].sum() == pytest.approx(100.0)
    np.testing.assert_allclose(perfs["w"].iloc[:, 6:].to_numpy(float), perfs["u"].iloc[:, 6:].to_numpy(float))


def test_bands_cut_on_another_data_set_cover_every_score():
    y, score, _ = scored(6, n=500)
    wider = np.concatenate([score * 3, [-1e9, 1e9, np.inf, -np.inf]])
    y2 = np.concatenate([y, [1, 0, 1, 0]])
    narrow = np.full(50, score.max() + 1.0)  # every score above the last edge
    datas = {"base": (y, score, None), "wide": (y2, wider, None), "narrow": (np.ones(50), narrow, None)}
    perfs, thin, _, ks, auc = perf_summary(datas, None, "base", 0.2, 0.1, 3, None, True)
    assert list(perfs["wide"].index) == list(perfs["base"].index)
    for name, (target, _, _) in datas.items():
        assert perfs[name].iloc[:, 0].sum() == len(target)
        assert perfs[name].iloc[-1, 3] == len(target)
    # all of "narrow" lies in the last (least risky) band; empty bands keep zero counts and 0/0 gives NaN
    narrow_table = perfs["narrow"]
    assert list(narrow_table.iloc[:, 0]) == [0, 0, 0, 0, 50]
    assert narrow_table.iloc[:4, 12].isna().all() and narrow_table.iloc[4, 12] == 1.0
    assert math.isnan(ks["narrow"]) and math.isnan(auc["narrow"])
    # the thin table keeps the first three bands of the riskiest end
    assert len(thin["wide"]) == 3 and thin["wide"].index[0].startswith("[-inf,")


@pytest.mark.parametrize("score_reverse, lift, expected", [
    # scores 1..10, events at 1, 2 and 5: overall rate 0.3
    (True, [10, 20, 50, 100], [1 / 0.3, 1 / 0.3, 0.6 / 0.3, 1.0]),
    (False, [10, 60], [0.0, (1 / 6) / 0.3]),
    (True, [2.5], [1 / 0.3]),
])
def test_lift_of_the_riskiest_share(score_reverse, lift, expected):
    y = [1, 1, 0, 0, 1, 0, 0, 0, 0, 0]
    lifts = perf_summary({"d": (y, np.arange(1.0, 11.0), None)}, None, None, 0.5, None, None, lift,
                         score_reverse)[2]
    assert lifts["d"] == pytest.approx(expected)


def test_lift_takes_a_share_of_a_tie_group():
    # the riskiest 30 % takes half of the tie group at score 2 (one event in two rows)
    y = [1, 0, 1, 0, 0, 0, 0, 0, 0, 0]
    score = [1, 1, 2, 2, 3, 4, 5, 6, 7, 8]
    lifts = perf_summary({"d": (y, score, None)}, None, None, 0.5, None, None, [30], True)[2]
    assert lifts["d"] == [pytest.approx((1.5 / 3) / 0.2)]


def test_rows_without_target_or_score_are_left_out_and_labels_recoded():
    y = ["bad", "good", None, "bad", "good", "good", np.nan]
    s = [0.1, 0.9, 0.5, np.nan, np.nan, 0.8, 0.2]
    w = [1.0, 2.0, 1.0, 1.0, 3.0, 1.0, 1.0]
    label = {"unevent": "good", "event": "bad"}
    wide, _, _, ks, auc = perf_summary({"d": (pd.Series(y, dtype=object), s, w)}, label, None, 0.5, None, None,
                                       None, True)
    kept = perf_summary({"d": ([1, 0, 0], [0.1, 0.9, 0.8], [1.0, 2.0, 1.0])}, None, None, 0.5, None, None,
                        None, True)
    pd.testing.assert_frame_equal(wide["d"], kept[0]["d"])
    assert (ks["d"], auc["d"]) == (1.0, 1.0) == (kept[3]["d"], kept[4]["d"])


def test_optional_results_and_empty_datas():
    y, score, _ = scored(7, n=100)
    wide, thin, lifts, ks, auc = perf_summary({"d": (y, score, None)}, None, None, None, None, None, None, True)
    assert (wide, thin, lifts) == (None, None, None) and set(ks) == set(auc) == {"d"}
    for head in (None, 10**30):  # all bands
        assert len(perf_summary({"d": (y, score, None)}, None, None, None, 0.1, head, None, True)[1]["d"]) == 10
    assert perf_summary({}, None, None, 0.05, 0.01, 10, [5], True) == ({}, {}, {}, {}, {})


@pytest.mark.parametrize("args, text", [
    (dict(datas={"a": ([0, 1], [0.1, 0.2], None)}, cut_data_name="b"), r"'b' is not a data set.*\['a'\]"),
    (dict(datas={"a": ([0, 1], [0.1], None)}), "holds 1 values but its target has 2 rows"),
    (dict(datas={"a": ([0, 1], [0.1, 0.2], [1.0])}), "holds 1 values but its target has 2 rows"),
    (dict(datas={"a": ([0, 2], [0.1, 0.2], None)}), r"0 \(non-event\) and 1"),
    (dict(datas={"a": ([0, 1], [0.1, 0.2], [1.0, -1.0])}), "weights of 0 or more"),
    (dict(datas={"a": ([0, 1], [0.1, 0.2], [1.0, np.inf])}),
     r"datas\['a'\]\[2\] must hold finite weights of 0 or more, but it holds inf at row 1"),
    (dict(datas={"a": ([0, 1, 1], [0.1, 0.2, 0.3], pd.Series([1.0, None, 2.0]))}),
     r"datas\['a'\]\[2\] has no weight at row 1 \(1 missing in all\): every row needs one"),
    (dict(datas={"a": ([0, 1, 1], [0.1, 0.2, 0.3], [0.0, 0.0, 0.0])}),
     r"datas\['a'\]\[2\] gives no row a weight above 0 \(3 rows, 0 of them without a weight\)"),
    (dict(datas={"a": (["x", "y"], [0.1, 0.2], None)}, y_label={"unevent": "x", "event": "z"}),
     "'y' is neither the event value"),
    (dict(datas={"a": (["0", "1"], [0.1, 0.2], None)}), "'0' is neither the event value 1"),
    (dict(datas={"a": ([0, 1], [0.1, 0.2])}), "must be a triple"),
    (dict(datas=[([0, 1], [0.1, 0.2], None)]), "must be a mapping"),
    (dict(wide=0), "wide must be a share"),
    (dict(thin=float("nan")), "thin must be a share"),
    (dict(thin_head=-1), "thin_head must be a whole number"),
    (dict(thin_head=2.0), "thin_head must be a whole number"),
    (dict(lift=[5, 0]), "percentages above 0"),
    (dict(lift=[101]), "percentages above 0"),
    (dict(lift="5"), "percentages above 0"),
    (dict(y_label={"event": 1}), "keys 'unevent' and 'event'"),
])
def test_bad_input_is_a_value_error(args, text):
    call = dict(datas={"a": ([0, 1], [0.1, 0.2], None)}, y_label=None, cut_data_name=None, wide=0.05,
                thin=0.01, thin_head=10, lift=None, score_reverse=True)
    call.update(args)
    with pytest.raises(ValueError, match=text) as info:
        perf_summary(*call.values())
    if "datas" in args and isinstance(call["datas"], dict) and "cut_data_name" not in args:
        assert "in data set 'a'" in getattr(info.value, "__notes__", [])


# ---------------------------------------------------------------- targets and weights paired with the scores

LABELS = [f"r{i}" for i in range(8)]
SCORE = pd.Series([0.1, 0.9, 0.3, 0.7, 0.5, 0.2, 0.8, 0.4], index=LABELS)
TARGET = pd.Series([1, 0, 1, 0, 0, 1, 1, 0], index=LABELS)
WEIGHT = pd.Series([1.0, 2.0, 0.5, 1.5, 1.0, 3.0, 0.5, 2.0], index=LABELS)
SHUFFLED = [5, 2, 7, 0, 3, 6, 1, 4]


def summary_of(y, score, w):
    return perf_summary({"a": (y, score, w)}, None, None, 0.25, None, None, [25], True)


@pytest.mark.parametrize("y, w", [
    (TARGET.iloc[::-1], WEIGHT),
    (TARGET, WEIGHT.iloc[SHUFFLED]),
    (TARGET.iloc[SHUFFLED], WEIGHT.iloc[::-1]),
], ids=["target", "weights", "both"])
def test_series_in_another_row_order_are_paired_by_label(y, w):
    wide, _, lifts, ks, auc = summary_of(y, SCORE, w)
    want_wide, _, want_lifts, want_ks, want_auc = summary_of(TARGET, SCORE, WEIGHT)
    pd.testing.assert_frame_equal(wide["a"], want_wide["a"])
    assert (lifts, ks, auc) == (want_lifts, want_ks, want_auc)
    assert summary_of(y.to_numpy(), SCORE, w.to_numpy())[4] != want_auc  # not by position


@pytest.mark.parametrize("y, w, text", [
    (TARGET.set_axis(list("abcdefgh")), None,
     r"datas\['a'\]\[0\] is a Series whose row labels do not cover those of datas\['a'\]\[1\] "
     r"\(it has no value for the row label 'r0'\)"),
    (TARGET, WEIGHT.iloc[1:], r"datas\['a'\]\[2\] is a Series whose row labels .* row label 'r0'"),
    (TARGET.iloc[[0] + list(range(8))], None, r"datas\['a'\]\[0\] repeats the row label 'r0'"),
    (list(TARGET)[:7], None, r"datas\['a'\]\[0\] holds 7 values but datas\['a'\]\[1\] has 8 rows"),
])
def test_rows_that_do_not_fit_the_scores_are_a_value_error_naming_the_argument(y, w, text):
    with pytest.raises(ValueError, match=text):
        summary_of(y, SCORE, w)


def test_lists_and_arrays_are_paired_by_position():
    expected = summary_of(TARGET.to_numpy(), SCORE.to_numpy(), WEIGHT.to_numpy())[3:]
    assert summary_of(list(TARGET), SCORE, WEIGHT.to_numpy())[3:] == expected
    assert summary_of(TARGET.set_axis(list("abcdefgh")), SCORE.to_numpy(), list(WEIGHT))[3:] == expected
