"""Values the binning cannot take as they come: infinite values, values beyond float32, targets other
than 0/1, repeated column names and categories without a bin. Each gives its right result or a clear
error naming the input."""
import contextlib
import io

import numpy as np
import pandas as pd
import pytest

from quorvex import Bins, Category
from quorvex.Glosset import Glosset


def quiet(call, *args, **kw):
    with contextlib.redirect_stdout(io.StringIO()):
        return call(*args, **kw)


@pytest.fixture(scope="module")
def debt(hmeq):
    """DEBTINC and BAD, and the rows of five DEBTINC values."""
    X = hmeq[["DEBTINC"]].copy()
    return X, hmeq["BAD"], X["DEBTINC"].dropna().index[:5]


def with_values(X, rows, value):
    X = X.copy()
    X.loc[rows, "DEBTINC"] = value
    return X


@pytest.mark.parametrize("sign", [1, -1], ids=["+inf", "-inf"])
@pytest.mark.parametrize("settings", [{}, {"default_mono": "A"}, {"default_mono": "L+", "optBin_prcs": 3}],
                         ids=["no shape", "suggested shape", "rising"])
def test_infinite_values_are_binned_as_the_values_beyond_the_finite_range(debt, sign, settings):
    X, y, rows = debt
    infinite = with_values(X, rows, sign * np.inf)
    # The outer bins take what lies beyond the finite range: the infinities count as its extreme.
    extreme = X["DEBTINC"].drop(rows).max() if sign > 0 else X["DEBTINC"].drop(rows).min()
    at_extreme = with_values(X, rows, extreme)
    train = {"train": infinite} if settings.get("default_mono") == "A" else infinite
    bins = quiet(Bins.OptBin, train, {"train": y} if isinstance(train, dict) else y, train_name="train",
                 **settings)["DEBTINC"]
    reference = quiet(Bins.OptBin, {"train": at_extreme} if isinstance(train, dict) else at_extreme,
                      {"train": y} if isinstance(train, dict) else y, train_name="train", **settings)["DEBTINC"]
    assert bins == reference and len(bins) > 5
    # The statistics widen the outer bin to the infinity and count its rows there.
    stats = Bins.get_bins_stats(infinite, y, {"DEBTINC": list(bins)})["DEBTINC"]
    outer = stats.iloc[-2] if sign > 0 else stats.iloc[0]  # "{None}" comes last
    assert ("inf]" if sign > 0 else "[-inf") in outer["Bins"]
    ref_stats = Bins.get_bins_stats(at_extreme, y, {"DEBTINC": list(bins)})["DEBTINC"]
    assert stats["Quantity"].tolist() == ref_stats["Quantity"].tolist()
    woe = Bins.trans_woe_value(infinite, {"DEBTINC": stats})["DEBTINC"]
    assert (woe.loc[rows] == outer["woe"]).all()


def test_a_suggestion_reads_infinite_values_as_the_extremes(debt):
    X, y, rows = debt
    top = X["DEBTINC"].drop(rows).max()
    for value, extreme in [(np.inf, top), (-np.inf, X["DEBTINC"].drop(rows).min())]:
        got = quiet(Bins.MonoSuggest, {"train": with_values(X, rows, value)}, {"train": y})
        assert got == quiet(Bins.MonoSuggest, {"train": with_values(X, rows, extreme)}, {"train": y})


def test_a_column_of_nothing_but_infinities_is_refused_naming_the_variable():
    X = pd.DataFrame({"v": [np.inf, -np.inf, np.nan, np.inf] * 5})
    with pytest.raises(ValueError) as info:
        quiet(Bins.OptBin, X, pd.Series([0, 1] * 10))
    assert str(info.value) == Glosset["4204"] % ("x", "inf")
    assert info.value.__notes__ == [Glosset["1043"] % ("v",)]


def test_values_beyond_float32_are_binned_with_exact_cut_points():
    rng = np.random.default_rng(0)
    x = rng.normal(size=50000) * 1000
    y = x + 1000 * rng.normal(size=50000) > 500
    x[:3] = 1e39
    bins = quiet(Bins.OptBin, pd.DataFrame({"x": x}), y)["x"]
    assert len(bins) > 5 and bins[-1].endswith(",1e+39]")
    cuts = [float(b[1:].split(",")[0]) for b in bins[1:]]
    rounded = set(np.round(x[3:]))  # the values as binned: rounded to units
    assert all(c in rounded for c in cuts)
    stats = Bins.get_bins_stats(pd.DataFrame({"x": x}), pd.Series(y.astype(int)), {"x": bins})["x"]
    assert stats["Quantity"].sum() == 50000 and stats["Event rate"].is_monotonic_increasing


@pytest.mark.parametrize("huge", [{0: 1e308}, {0: -1e308}, {0: 1.8e305, 1: -1.7976931348623157e308}],
                         ids=["1e308", "-1e308", "both ends"])
def test_a_huge_finite_value_keeps_the_bins_and_its_own_value(huge):
    rng = np.random.default_rng(0)
    x = pd.Series(rng.normal(size=400).round(3))
    y = pd.Series((rng.random(400) < 1 / (1 + np.exp(-2 * x))).astype(int))
    x2 = x.copy()
    for row, value in huge.items():
        x2.iloc[row] = value
    # The same data with the huge values at the extremes of the others: the bins differ only in the outer bounds.
    at_ends = x.copy()
    for row, value in huge.items():
        at_ends.iloc[row] = x.max() if value > 0 else x.min()
    reference = quiet(Bins.OptBin, pd.DataFrame({"x": at_ends}), y)["x"]
    bins = quiet(Bins.OptBin, pd.DataFrame({"x": x2}), y)["x"]
    expected = list(reference)
    low, high = min(huge.values()), max(huge.values())
    if low < 0:
        expected[0] = f"[{low!r}," + expected[0].split(",")[1]
    if high > 0:
        expected[-1] = expected[-1].split(",")[0] + f",{high!r}]"
    assert len(reference) > 20 and bins == expected
    freq = quiet(Bins.FreqBin, pd.DataFrame({"x": x2}), y)["x"]
    assert not any("inf" in b for b in bins + freq)


X3 = pd.DataFrame({"x": np.arange(40.0) % 10, "c": list("abcd") * 10})
BAD_TARGETS = [
    (pd.Series([0, 5, 0, 1] * 10), None, "5"),
    (pd.Series([0, 2, 1, 1] * 10), None, "2"),
    (pd.Series([0.0, 0.5, 1.0, 1.0] * 10), None, "0.5"),
    (pd.Series(["g", "b", "x", "b"] * 10), {"unevent": "g", "event": "b"}, "'x'"),
]
TARGET_CALLS = {
    "get_bins_stats": lambda y, lab: Bins.get_bins_stats(X3, y, {"x": ["[0.0,5.0)", "[5.0,9.0]"]}, y_label=lab),
    "OptBin": lambda y, lab: Bins.OptBin(X3[["x"]], y, lab),
    "OptBin_mp": lambda y, lab: Bins.OptBin_mp(X3[["x"]], y, lab, cores=1),
    "FreqBin": lambda y, lab: Bins.FreqBin(X3, y, lab, unorder_cate_vars={"c": None}),
    "FreqBin_mp": lambda y, lab: Bins.FreqBin_mp(X3, y, lab, unorder_cate_vars={"c": None}, cores=1),
    "MonoSuggest": lambda y, lab: Bins.MonoSuggest({"train": X3[["x"]]}, {"train": y}, y_label=lab),
    "MonoSuggest_mp": lambda y, lab: Bins.MonoSuggest_mp({"train": X3[["x"]]}, {"train": y}, y_label=lab,
                                                         cores=1),
    # The event rates that code unordered categories read the target as the binning does.
    "cate_to_num": lambda y, lab: Category.cate_to_num(X3["c"], y=y, y_label=lab),
}


@pytest.mark.parametrize("call", TARGET_CALLS)
@pytest.mark.parametrize("y, y_label, shown", BAD_TARGETS, ids=["5", "three values", "0.5", "other label"])
def test_a_target_that_is_no_event_coding_is_refused(call, y, y_label, shown):
    with pytest.raises(ValueError) as info:
        quiet(TARGET_CALLS[call], y, y_label)
    message = str(info.value)
    if y_label is None:
        assert f" holds {shown} at row 1, which is neither 0 nor 1" in message and message.startswith("y")
    else:
        assert message == Glosset["3002"] % (shown, "'b'", "'g'")


@pytest.mark.parametrize("call", ["OptBin", "FreqBin", "cate_to_num"])
def test_a_target_of_texts_without_y_label_is_refused_naming_the_value(call):
    with pytest.raises(ValueError) as info:
        quiet(TARGET_CALLS[call], pd.Series(["good", "bad"] * 20), None)
    assert str(info.value) == Glosset["3002"] % ("'good'", "1", "0")


def test_a_missing_target_counts_in_no_bin_of_the_statistics():
    y = pd.Series([0, 1, np.nan, 1] * 10)
    got = Bins.get_bins_stats(X3, y, {"x": ["[0.0,5.0)", "[5.0,9.0]"]})["x"]
    kept = y.notna()
    expected = Bins.get_bins_stats(X3[kept], y[kept], {"x": ["[0.0,5.0)", "[5.0,9.0]"]})["x"]
    pd.testing.assert_series_equal(got["Event"], expected["Event"])


BINNING_CALLS = {
    "OptBin": lambda X, y, w: Bins.OptBin(X, y, None, w),
    "OptBin_mp": lambda X, y, w: Bins.OptBin_mp(X, y, None, w, cores=1),
    "OptBin of data sets": lambda X, y, w: Bins.OptBin({"t": X, "o": X}, {"t": y, "o": y}, None,
                                                       None if w is None else {"t": w, "o": w}, "t"),
    "FreqBin": lambda X, y, w: Bins.FreqBin(X, y, None, w, 4, unorder_cate_vars={"c": None}),
    "FreqBin_mp": lambda X, y, w: Bins.FreqBin_mp(X, y, None, w, 4, unorder_cate_vars={"c": None}, cores=1),
}


# The event rates that code unordered categories count the same rows as the binning.
REFUSING_CALLS = {**BINNING_CALLS, "cate_to_num": lambda X, y, w: Category.cate_to_num(X["c"], y=y, weight=w)}


@pytest.mark.parametrize("call", REFUSING_CALLS)
def test_a_missing_target_is_refused_naming_y_the_data_set_and_the_row(call):
    # A row without a target is no non-event: the bins would be judged by a count it does not belong to.
    X = X3.set_axis(range(100, 140))
    y = pd.Series([0, 1, 0, 1] * 10, index=X.index, dtype=float)
    y[[102, 130]] = np.nan
    with pytest.raises(ValueError) as info:
        quiet(REFUSING_CALLS[call], X[["x"]] if call.startswith("OptBin") else X, y, None)
    what = "y_dats['t']" if call == "OptBin of data sets" else "y"
    assert str(info.value) == Glosset["4035"] % (what, 102, 2)


@pytest.mark.parametrize("call", BINNING_CALLS)
def test_a_row_without_a_weight_needs_no_target(call):
    # Such a row takes no part in the binning, so its missing target is no matter.
    X = X3 if call.startswith("FreqBin") else X3[["x"]]
    y = pd.Series([0, 1, 0, 1] * 10, dtype=float)
    w = pd.Series(1.0, index=X.index)
    y[[2, 30]] = np.nan
    w[[2, 30]] = np.nan
    kept = y.notna()
    assert quiet(BINNING_CALLS[call], X, y, w) == quiet(BINNING_CALLS[call], X[kept], y[kept], w[kept])


REPEATED = pd.DataFrame([[1.0, 2.0, 3.0], [2.0, 3.0, 4.0], [3.0, 1.0, 2.0]] * 5, columns=["a", "a", "b"])
STATS = {"a": pd.DataFrame({"Bins": ["[1.0,4.0]"], "woe": [0.0]})}
REPEATED_CALLS = {
    "FreqBin": lambda: Bins.FreqBin(REPEATED),
    "FreqBin_mp": lambda: Bins.FreqBin_mp(REPEATED, cores=1),
    "OptBin": lambda: Bins.OptBin(REPEATED, pd.Series([0, 1, 1] * 5)),
    "OptBin_mp": lambda: Bins.OptBin_mp(REPEATED, pd.Series([0, 1, 1] * 5), cores=1),
    "OptBin of data sets": lambda: Bins.OptBin({"t": REPEATED.iloc[:, 1:], "o": REPEATED},
                                               {"t": pd.Series([0, 1, 1] * 5), "o": pd.Series([0, 1, 1] * 5)},
                                               train_name="t", cust_bins={"a": ["[1.0,4.0]"], "b": ["[1.0,4.0]"]}),
    "get_bins_stats": lambda: Bins.get_bins_stats(REPEATED, None, {"a": ["[1.0,4.0]"]}),
    "trans_woe_value": lambda: Bins.trans_woe_value(REPEATED, STATS),
    "trans_woe_value_mp": lambda: Bins.trans_woe_value_mp(REPEATED, STATS, cores=1),
}


@pytest.mark.parametrize("call", REPEATED_CALLS)
def test_a_column_name_a_table_repeats_is_refused(call):
    with pytest.raises(ValueError) as info:
        quiet(REPEATED_CALLS[call])
    assert "2 columns named 'a'" in str(info.value) and "one column only" in str(info.value)


def test_a_repeated_column_that_is_not_binned_is_no_matter():
    got = Bins.get_bins_stats(REPEATED, None, {"b": ["[1.0,4.0]"]})
    assert got["b"]["Quantity"].tolist() == [15]
    assert Bins.trans_woe_value(REPEATED, {"b": STATS["a"]})["b"].tolist() == [0.0] * 15


def test_a_category_no_bin_holds_names_the_value_and_the_variable():
    stats = Bins.get_bins_stats(pd.DataFrame({"c": ["a", "b", "a"]}), pd.Series([1, 0, 0]), {"c": ["<a>", "<b>"]})
    with pytest.raises(KeyError) as info:
        Bins.trans_woe_value(pd.DataFrame({"c": ["a", "z"]}), stats)
    assert info.value.args[0] == Glosset["4202"] % ("c", "'z'")
    assert info.value.__notes__ == [Glosset["1045"] % ("c",)]
    with_wild = Bins.get_bins_stats(pd.DataFrame({"c": ["a", "b", "a"]}), pd.Series([1, 0, 0]),
                                    {"c": ["<a>", "<b,**>"]})
    assert Bins.trans_woe_value(pd.DataFrame({"c": ["a", "z"]}), with_wild)["c"].tolist() == [
        with_wild["c"]["woe"].iloc[1], with_wild["c"]["woe"].iloc[0]]
