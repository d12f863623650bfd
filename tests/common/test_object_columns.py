"""Columns of Python objects holding ints among floats: every reader (cutting, statistics, WOE, table
and record scoring, the equal-frequency cut, the binnings, the value counts) compares each value with a
label as the interpreter compares it (an int with an int exactly, beyond 2**53 too), and refuses an
int beyond int64 as it refuses the same value in an unsigned column."""
import ast
import contextlib
import io
import os

import numpy as np
import pandas as pd
import pytest

from quorvex import Bins, Brevant, Cutter, Tool

BIG = 10**16 + 1  # no double equals it: read as a float it would be 1e16


def quiet(call, *args, **kw):
    with contextlib.redirect_stdout(io.StringIO()):
        return call(*args, **kw)


def reference_bin(value, bins):
    """The bin the interpreter puts a value in: the first special label holding a member equal to
    it, else the first interval whose bounds (read as literals) take it."""
    for b in bins:
        if b.startswith("{") and any(value == m for m in ast.literal_eval(b)):
            return b
    for b in bins:
        if b[0] in "[(":
            low, high = (ast.literal_eval(t) for t in b[1:-1].split(","))
            if (low <= value if b[0] == "[" else low < value) and (value <= high if b[-1] == "]" else value < high):
                return b
    raise AssertionError(f"no bin takes {value!r}")


# (values, bins): every value lies inside the bins, so no bin is widened
MATCHES = [
    ([5, BIG, 3.0, 10**16, 1e16, 7.5], ["[0,10]", "(10,20000000000000000]", "{10000000000000001}"]),
    ([2**53 + 1, 2**53, 4.0, 9007199254740993], ["[0,9007199254740993)", f"[9007199254740993,{2**60}]"]),
    ([-BIG, -1e16, 0.5, np.int64(-BIG), True], ["{-10000000000000001}", "[-20000000000000000,0]", "(0,2]"]),
    ([2**63 - 1, 9.2e18, 0.0, np.uint64(2**63 - 1)], ["[0,9200000000000000000]", "{9223372036854775807}", "(9200000000000000000,9223372036854775807]"]),
    ([2**53, float(2**53)], ["[0,9007199254740993)", "[9007199254740993,20000000000000000]"]),
    ([float(2**53), -(2.0**53), 2.0**60], ["[-9007199254740993,9007199254740993)", f"[9007199254740993,{2**60 + 1})"]),
]
MATCH_IDS = ["issue example beyond 2**53", "bounds between 2**53 and its neighbour", "negative, numpy and bool",
             "int64 max", "a float below an int bound past 2**53", "floats inside int bounds past 2**53"]


@pytest.fixture(params=range(len(MATCHES)), ids=MATCH_IDS)
def case(request):
    values, bins = MATCHES[request.param]
    column = pd.Series(values * 4, dtype=object, name="v")
    expected = [reference_bin(v, bins) for v in column.tolist()]
    return column, bins, expected


def test_cutting_puts_each_value_where_the_interpreter_compares_it(case):
    column, bins, expected = case
    labels, changed, out = Cutter.cut_by_bins(column, bins)
    assert labels.tolist() == expected and not changed and sorted(out) == sorted(bins)


def test_statistics_and_woe_count_each_value_where_the_interpreter_compares_it(case):
    column, bins, expected = case
    X = pd.DataFrame({"v": column})
    y = pd.Series([0, 1, 1] * (len(column) // 3) + [0] * (len(column) % 3))
    stat = Bins.get_bins_stats(X, y, {"v": bins})["v"]
    quantity = dict(zip(stat["Bins"], stat["Quantity"]))
    assert {b: quantity.get(b, 0) for b in bins} == {b: expected.count(b) for b in bins}
    woe_of = dict(zip(stat["Bins"], stat["woe"]))
    woe = Bins.trans_woe_value(X, {"v": stat})["v"].tolist()
    assert woe == [woe_of[b] for b in expected]


def test_table_and_record_scoring_give_each_value_its_own_bins_points(case):
    column, bins, expected = case
    points = {b: float(10 * (k + 1)) for k, b in enumerate(bins)}
    card = {"v": pd.DataFrame({"Bins": bins, "Points": [points[b] for b in bins]})}
    table = Brevant.get_X_score(card, pd.DataFrame({"v": column}))[0]["v"].tolist()
    records = [Brevant.get_row_score(card, {"v": v}) for v in column.tolist()]
    assert table == records == [points[b] for b in expected]


@pytest.mark.parametrize("values, bins, widened", [
    ([5, BIG, 3.0], ["[0,10]", "{10000000000000001}"], ["[0,10]", "{10000000000000001}"]),
    ([5, BIG, 3.0], ["[0,1e16]"], ["[0,10000000000000001]"]),  # beyond its bound by one, as an int
    ([5, 12, 3.0], ["[0,10]"], ["[0,12]"]),
    ([5, 12.5, 3], ["[0,10]"], ["[0,12.5]"]),
    ([-BIG, 2.5, 1e16], ["[0,10)", "[10,1e16]"], ["[-10000000000000001,10)", "[10,1e16]"]),
    ([-0.5, 12, None], ["[0,10]"], ["[-0.5,12]", "{None}"]),
    ([3, BIG, 2.0], ["[10,0]"], ["[10000000000000001,0]"]),  # a descending list
], ids=["no widening past a special", "one past a float bound", "int max", "float max", "int min",
        "float min and None", "descending"])
def test_widened_bounds_are_the_values_written_as_python_writes_them(values, bins, widened):
    column = pd.Series(values, dtype=object)
    labels, changed, out = Cutter.cut_by_bins(column, bins)
    assert out == widened and changed == (widened != bins)
    assert all(b in widened for b in labels)
    table_bins = Bins.get_bins_stats(pd.DataFrame({"v": column}), pd.Series([0, 1, 0][: len(values)]),
                                     {"v": bins})["v"]["Bins"].tolist()
    assert table_bins == out


@pytest.mark.parametrize("values", [
    [0.5, 12.25, 3.0, 7.5],
    [0.5, None, 12.25, np.nan, 3.0],
    [0.1, 2.0**60, 1e16 + 2, -0.0],
], ids=["floats", "floats with None and NaN", "large floats"])
def test_an_object_column_of_floats_is_cut_as_its_float_column(values):
    bins = ["[0,1)", "[1,5]", "{3.0}", "{1e16}"]
    as_objects = Cutter.cut_by_bins(pd.Series(values, dtype=object), bins)
    as_floats = Cutter.cut_by_bins(pd.Series(values, dtype="float64"), bins)
    assert as_objects[0].tolist() == as_floats[0].tolist() and as_objects[1:] == as_floats[1:]


# ---------------------------------------------------------------- beyond int64

def _woe(column):
    good = pd.DataFrame({"v": pd.Series([1, 2, 3] * 5)})
    stat = Bins.get_bins_stats(good, Y, {"v": ["[0,2)", "[2,5]"]})
    return Bins.trans_woe_value(pd.DataFrame({"v": column}), stat)


Y = pd.Series([0, 1, 1] * 5)
READERS = {
    "cut_by_bins": lambda c: Cutter.cut_by_bins(c, ["[0,10]"]),
    "get_bins_stats": lambda c: Bins.get_bins_stats(pd.DataFrame({"v": c}), Y, {"v": ["[0,10]"]}),
    "trans_woe_value": _woe,
    "freq_cut": lambda c: Cutter.freq_cut(c, 0.3, 0.01),
    "FreqBin": lambda c: quiet(Bins.FreqBin, pd.DataFrame({"v": c}), Y),
    "OptBin": lambda c: quiet(Bins.OptBin, pd.DataFrame({"v": c}), Y),
    "value_counts_weight": lambda c: Tool.value_counts_weight(c),
}


@pytest.mark.parametrize("objects", [
    [1, 2**64 - 1, 3.0] * 5,
    [1, 2**64 - 1, 3] * 5,
    [1.5, np.uint64(2**64 - 1), None] * 5,
], ids=["among floats", "among ints", "numpy's among floats and None"])
@pytest.mark.parametrize("reader", READERS)
def test_an_int_beyond_int64_is_refused_as_in_an_unsigned_column(reader, objects):
    call = READERS[reader]
    with pytest.raises(ValueError) as unsigned:
        call(pd.Series([1, 2**64 - 1, 3] * 5, dtype="uint64", name="v"))
    with pytest.raises(ValueError) as held:
        call(pd.Series(objects, dtype=object, name="v"))
    assert str(held.value) == str(unsigned.value) and "18446744073709551615" in str(held.value)


def test_scoring_reads_an_int_beyond_int64_as_an_unsigned_column():
    card = {"v": pd.DataFrame({"Bins": ["[0,10]", "(10,1e30]"], "Points": [1.0, 2.0]})}
    held = Brevant.get_X_score(card, pd.DataFrame({"v": pd.Series([1, 2**64 - 1, 3.0], dtype=object)}))[0]
    unsigned = Brevant.get_X_score(card, pd.DataFrame({"v": pd.Series([1, 2**64 - 1, 3], dtype="uint64")}))[0]
    assert held["v"].tolist() == unsigned["v"].tolist() == [1.0, 2.0, 1.0]


# ---------------------------------------------------------------- binning

COLUMN = pd.Series([1, 2.5, 3, 4.5, 5, BIG, BIG, 10**16, 7, 8.5] * 5, dtype=object, name="v")


def bounds(bins):
    return [t for b in bins if b[0] in "[(" for t in b[1:-1].split(",")]


Y50 = pd.Series([0, 1, 1, 0, 1] * 10)
SPECIAL = {"v": ["{10000000000000001}"]}
BINNINGS = {
    "freq_cut": lambda: Cutter.freq_cut(COLUMN, 0.2, 0.01, spec_value=SPECIAL["v"]),
    "FreqBin": lambda: Bins.FreqBin(COLUMN.to_frame(), Y50, freqBin_cnt=5, spec_value=SPECIAL)["v"],
    "FreqBin_mp": lambda: Bins.FreqBin_mp(COLUMN.to_frame(), Y50, freqBin_cnt=5, spec_value=SPECIAL, cores=2)["v"],
    "OptBin": lambda: Bins.OptBin(COLUMN.to_frame(), Y50, spec_value=SPECIAL, default_distr_min=0.05)["v"],
    "OptBin_mp": lambda: Bins.OptBin_mp({"t": COLUMN.to_frame()}, {"t": Y50}, train_name="t", spec_value=SPECIAL,
                                        default_distr_min=0.05, cores=2)["v"],
}


@pytest.mark.parametrize("binning", BINNINGS)
def test_the_binnings_write_each_bound_as_the_value_it_is(binning):
    bins = quiet(BINNINGS[binning])
    assert "{10000000000000001}" in bins
    values = {repr(v) for v in COLUMN.tolist()}
    # every bound is a value of the column written as Python writes it: ints without a decimal point
    assert set(bounds(bins)) <= values and "1.0" not in bounds(bins) and "1e+16" not in bounds(bins)
    assert bounds(bins)[-1] == "10000000000000000"
    labels, changed, _ = Cutter.cut_by_bins(COLUMN, bins)
    assert not changed and labels.tolist() == [reference_bin(v, bins) for v in COLUMN.tolist()]


def test_woe_in_processes_takes_each_value_where_the_interpreter_compares_it():
    bins = ["[0,10]", "(10,20000000000000000]", "{10000000000000001}"]
    X = COLUMN.to_frame()
    stat = Bins.get_bins_stats(X, Y50, {"v": bins})
    one = Bins.trans_woe_value(X, stat)
    assert Bins.trans_woe_value_mp(X, stat, cores=2).equals(one)
    woe_of = dict(zip(stat["v"]["Bins"], stat["v"]["woe"]))
    assert one["v"].tolist() == [woe_of[reference_bin(v, bins)] for v in COLUMN.tolist()]


def test_value_counts_keep_each_int_apart_from_the_floats_near_it():
    column = pd.Series([BIG, 10**16, 1e16, 2.5, 2, 2.0, None], dtype=object)
    counts, shares = Tool.value_counts_weight(column)
    keys = counts.index.tolist()
    assert keys[:4] == [2, 2.5, 10**16, BIG] and type(keys[0]) is int and type(keys[3]) is int
    assert counts.tolist()[:4] == [2.0, 1.0, 2.0, 1.0] and pd.isna(keys[4]) and counts.iloc[4] == 1.0


def test_event_rates_per_value_keep_each_int_apart_from_the_floats_near_it():
    column = pd.Series([BIG, 10**16, 1e16, 2.5, 2, 2.0], dtype=object)
    table = Tool.value_counts_weight_y(column, pd.Series([1, 0, 1, 1, 0, 0]),
                                       weight=pd.Series([1.0, 2.0, 1.0, 1.0, 1.0, np.nan]))
    assert table.index.tolist() == [2, 2.5, 10**16, BIG] and type(table.index[3]) is int
    assert table.iloc[:, 0].tolist() == [1.0, 1.0, 3.0, 1.0] and table.iloc[:, 1].tolist() == [0.0, 1.0, 1.0, 1.0]


# ---------------------------------------------------------------- a gap among ints and floats

def cut_points(bins):
    """The intervals' bounds as numbers, the other labels as they are."""
    return [tuple(float(t) for t in b[1:-1].split(",")) if b[0] in "[(" else b for b in bins]


def as_objects(values, gap, numpy_ints):
    whole = np.int64 if numpy_ints else int
    return pd.Series([gap if v is None else (whole(v) if v == int(v) else v) for v in values], dtype=object,
                     name="v")


Y40 = pd.Series([0, 1, 0, 0, 1] * 8)
GAP_BINNINGS = {
    "_x1Bin": lambda x: Bins._x1Bin(x, Y40, distr_min=0.1).bins,
    "_x1OptBin": lambda x: Bins._x1OptBin(x, Y40, distr_min=0.1),
    "OptBin": lambda x: Bins.OptBin(x.to_frame(), Y40, default_distr_min=0.1)["v"],
    "FreqBin": lambda x: Bins.FreqBin(x.to_frame(), Y40, freqBin_cnt=3)["v"],
}
# (last value, the labels of the column held as objects)
GAP_CASES = [
    (9, ["[0,4)", "[4,6)", "[6,9]", "{None}"]),
    (-999, ["[-999,2.5)", "[2.5,5.5)", "[5.5,7]", "{None}"]),
]


@pytest.mark.parametrize("numpy_ints", [False, True], ids=["Python ints", "numpy ints"])
@pytest.mark.parametrize("gap", [None, np.nan, pd.NA], ids=["None", "NaN", "NA"])
@pytest.mark.parametrize("last, labels", GAP_CASES, ids=["last 9", "last -999"])
@pytest.mark.parametrize("binning", GAP_BINNINGS)
def test_a_gap_among_ints_and_floats_cuts_where_the_float_column_does(binning, last, labels, gap, numpy_ints):
    values = [1, 2.5, 3, None, 4, 5.5, 6, 7, 0, last] * 4
    held = quiet(GAP_BINNINGS[binning], as_objects(values, gap, numpy_ints))
    floats = quiet(GAP_BINNINGS[binning], pd.Series(values, dtype="float64", name="v"))
    assert cut_points(held) == cut_points(floats)
    if binning != "FreqBin":
        assert held == labels  # whole numbers written as ints


def test_a_gap_among_ints_and_floats_cuts_in_processes_as_in_one():
    x = as_objects([1, 2.5, 3, None, 4, 5.5, 6, 7, 0, 9] * 4, None, False)
    bins = quiet(Bins.OptBin_mp, {"t": x.to_frame()}, {"t": Y40}, train_name="t", default_distr_min=0.1, cores=2)
    assert bins["v"] == GAP_CASES[0][1]


def test_real_years_held_as_objects_are_binned_as_their_float_column():
    frame = pd.read_csv(os.path.join(os.path.dirname(__file__), "..", "..", "examples", "data", "hmeq.csv"))
    years = frame["YOJ"]
    held = pd.Series([None if v != v else (int(v) if v == int(v) else v) for v in years], dtype=object, name="YOJ")
    got = quiet(Bins.OptBin, held.to_frame(), frame["BAD"])["YOJ"]
    assert cut_points(got) == cut_points(quiet(Bins.OptBin, years.to_frame(), frame["BAD"])["YOJ"])


@pytest.mark.parametrize("values", [
    [1, 2.5, 3, None, 4, 0, 5.5],
    [1, 2.5, 3, np.nan, 4, 0, 5.5],
    [1, 2.5, 3, pd.NA, np.int64(4), 0, 5.5],
    [2**53 + 1, 2.0**53, None, 5, 2**53 + 1, 2.0**53],
], ids=["None", "NaN", "NA and numpy", "beyond 2**53"])
def test_value_counts_of_ints_among_floats_ascend_with_the_missing_values_last(values):
    column = pd.Series(values, dtype=object)
    counts = Tool.value_counts_weight(column)[0]
    present = sorted({v for v in values if not pd.isna(v)})
    assert counts.index[:-1].tolist() == present and pd.isna(counts.index[-1])
    table = Tool.value_counts_weight_y(column, pd.Series([1, 0] * 3 + [1] * (len(values) - 6)))
    assert table.index[:-1].tolist() == present and pd.isna(table.index[-1])


# ---------------------------------------------------------------- floats beside int bounds past 2**53

TWO53 = 2**53
STACKED = [float(TWO53)] * 10 + [TWO53 + 1] * 10 + [TWO53 + 3] * 10


def test_bins_cut_from_floats_beside_ints_past_2_53_match_their_column():
    column = pd.Series(STACKED, dtype=object, name="v")
    bins = Cutter.freq_cut(column, 3, 0.05)
    labels, changed, out = Cutter.cut_by_bins(column, bins)
    assert not changed and out == bins
    assert labels.tolist() == [reference_bin(v, bins) for v in STACKED]
    stat = Bins.get_bins_stats(column.to_frame(), pd.Series([0, 1] * 15), {"v": bins})["v"]
    assert dict(zip(stat["Bins"], stat["Quantity"])) == {b: labels.tolist().count(b) for b in bins}


@pytest.mark.parametrize("bins, widened", [
    (["[9007199254740992.0,9007199254740993]"], ["[9007199254740992.0,9007199254740995]"]),
    (["[9007199254740993,9007199254740995]"], ["[9007199254740992.0,9007199254740995]"]),
    (["[9007199254740995,9007199254740993]"], ["[9007199254740995,9007199254740992.0]"]),
], ids=["float low bound", "int low bound", "descending"])
def test_widening_past_floats_beside_ints_writes_bounds_that_hold_the_rows(bins, widened):
    column = pd.Series(STACKED, dtype=object)
    labels, changed, out = Cutter.cut_by_bins(column, bins)
    assert changed and out == widened and set(labels) == set(widened)
    # the written bounds hold every row as Python compares them, whichever way the list runs
    first, second = (ast.literal_eval(t) for t in widened[0][1:-1].split(","))
    assert all(min(first, second) <= v <= max(first, second) for v in STACKED)


# ---------------------------------------------------------------- a column in strided memory

# (values, bins): ints beside -999, a zero held as 0 and as -0.0, a gap, ints past 2**53 between floats
# (the bins hold every value, so none is widened), an int beyond int64 (refused)
STRIDED_COLUMNS = {
    "ints beside -999": ([1, 2.5, 3, 4.5, 5, 0, 7.5, -999, 2, 6.5, 8, 9.5, 10, 1.5, 4, 3.5], ["[0,2.5)", "[2.5,10]"]),
    "0 beside -0.0": ([0, -0.0, 1, 2.5, 3, 0.5, 4, 1.5] * 2, ["[-1,0.5)", "[0.5,4]"]),
    "a None gap": ([1, 2.5, 3, None, 4.5, 5, 0, 7.5, 3.5, 2, 6, 8.5] * 2, ["[0,2.5)", "[2.5,10]"]),
    "ints past 2**53": ([2**53 + 1, float(2**53), 2**53 - 1, float(2**53 + 2), 2**53 + 3, 7, 7.5, None] * 2,
                        ["[7,7.5)", "[7.5,9007199254740995]"]),
    "an int beyond int64": ([1, 2**64 - 1, 2**64 - 1, 3.0] * 4, ["[0,10]"]),
}
# a frame sliced with a step holds its object column in strided memory (a frame built from a sliced
# Series copies it); its column taken by df["v"] is the strided Series the calls of one column get
STRIDES = {
    "rows reversed": lambda frame: frame.iloc[::-1],
    "every second row": lambda frame: frame.iloc[::2],
    "rows reversed, index reset": lambda frame: frame.iloc[::-1].reset_index(drop=True),
    "every second row, index reset": lambda frame: frame.iloc[1::2].reset_index(drop=True),
}


def _stats_and_bins(X, y, w, bins):
    given = {"v": list(bins)}
    return Bins.get_bins_stats(X, y, given, weight=w), given


def _woe_of(X, y, bins, mp=False):
    stat = Bins.get_bins_stats(X.copy(), y, {"v": list(bins)})
    return Bins.trans_woe_value_mp(X, stat, cores=2) if mp else Bins.trans_woe_value(X, stat)


def _points(X, bins):
    card = {"v": pd.DataFrame({"Bins": bins, "Points": [10.0 * (k + 1) for k in range(len(bins))]})}
    return Brevant.get_X_score(card, X)


# every public call that reads a numeric column: (X, its column x, y, w, bins) -> result
STRIDED_CALLS = {
    "freq_cut": lambda X, x, y, w, bins: Cutter.freq_cut(x, 3, 0.05),
    "freq_cut_data": lambda X, x, y, w, bins: Cutter.freq_cut_data(x, 3, 0.05, weight=w),
    "cut_by_bins": lambda X, x, y, w, bins: Cutter.cut_by_bins(x, bins),
    "cut_array": lambda X, x, y, w, bins: Cutter.cut_array([x, x], 3, 0.05),
    "auto_round_one": lambda X, x, y, w, bins: Cutter.auto_round_one(x, [], False),
    "auto_round": lambda X, x, y, w, bins: Cutter.auto_round(X),
    "FreqBin": lambda X, x, y, w, bins: Bins.FreqBin(X, y, freqBin_cnt=3),
    "FreqBin_mp": lambda X, x, y, w, bins: Bins.FreqBin_mp(X, y, freqBin_cnt=3, cores=2),
    "OptBin": lambda X, x, y, w, bins: Bins.OptBin(X, y, default_distr_min=0.05),
    "OptBin_mp": lambda X, x, y, w, bins: Bins.OptBin_mp({"t": X}, {"t": y}, train_name="t", default_distr_min=0.05,
                                                         cores=2),
    "get_bins_stats": lambda X, x, y, w, bins: _stats_and_bins(X, y, w, bins),
    "trans_woe_value": lambda X, x, y, w, bins: _woe_of(X, y, bins),
    "trans_woe_value_mp": lambda X, x, y, w, bins: _woe_of(X, y, bins, mp=True),
    "value_counts_weight": lambda X, x, y, w, bins: Tool.value_counts_weight(x, w),
    "value_counts_weight_y": lambda X, x, y, w, bins: Tool.value_counts_weight_y(x, y),
    "get_X_score": lambda X, x, y, w, bins: _points(X, bins),
}


def exact(result):
    """The result with every element shown by its type and repr (1 apart from 1.0, -0.0 from 0.0),
    and every table by its dtypes, labels and name."""
    if isinstance(result, pd.DataFrame):
        return ("DataFrame", exact(result.columns), exact(result.index),
                [(str(result.dtypes.iloc[k]), exact(result.iloc[:, k])) for k in range(result.shape[1])])
    if isinstance(result, pd.Series):
        return ("Series", repr(result.name), str(result.dtype), exact(result.index), exact(result.tolist()))
    if isinstance(result, pd.Index):
        return ("Index", repr(result.name), str(result.dtype), exact(result.tolist()))
    if isinstance(result, np.ndarray):
        return ("ndarray", str(result.dtype), exact(result.tolist()))
    if isinstance(result, dict):
        return ("dict", [(exact(k), exact(v)) for k, v in result.items()])
    if isinstance(result, (list, tuple)):
        return (type(result).__name__, [exact(v) for v in result])
    return (type(result).__name__, repr(result))


def outcome(call, *args):
    try:
        return ("gives", exact(quiet(call, *args)))
    except Exception as e:  # a refusal is compared too: its type and its message
        return ("raises", type(e).__name__, str(e))


@pytest.mark.parametrize("stride", STRIDES)
@pytest.mark.parametrize("column", STRIDED_COLUMNS)
@pytest.mark.parametrize("call", STRIDED_CALLS)
def test_a_strided_object_column_gives_what_its_copy_gives(call, column, stride):
    values, bins = STRIDED_COLUMNS[column]
    n = len(values)
    frame = STRIDES[stride](pd.DataFrame({"v": pd.Series(values, dtype=object), "y": [0, 1, 1, 0] * (n // 4),
                                          "w": [1.0, 2.0, 0.5, 1.0] * (n // 4)}))
    copied = frame.copy()
    assert not frame["v"].to_numpy().flags.c_contiguous and copied["v"].to_numpy().flags.c_contiguous
    got, expected = (outcome(STRIDED_CALLS[call], f[["v"]], f["v"], f["y"], f["w"], bins) for f in (frame, copied))
    assert got == expected
    if column != "an int beyond int64":
        assert expected[0] == "gives"
    elif call not in ("auto_round_one", "auto_round", "get_X_score"):  # (scoring reads it as unsigned ints)
        assert expected[0] == "raises" and "18446744073709551615" in expected[2]


def test_the_strided_columns_of_the_issue_keep_their_ints_and_the_callers_bins():
    x = pd.Series(STRIDED_COLUMNS["ints beside -999"][0], dtype=object).iloc[::-1]
    assert Cutter.freq_cut(x, 3, 0.05) == ["[-999,2.5)", "[2.5,5)", "[5,10]"]
    assert Cutter.cut_by_bins(x, ["[0,2.5)", "[2.5,10]"])[0].iloc[8] == "[-999,2.5)"
    rounded = Cutter.auto_round_one(x, [], False).tolist()
    assert rounded == x.tolist() and [type(v) for v in rounded] == [type(v) for v in x.tolist()]
    counts = Tool.value_counts_weight(x)[0].index.tolist()
    assert counts[:3] == [-999, 0, 1] and type(counts[2]) is int
    gap = pd.Series([1, 2.5, 3, None, 4.5, 5, 0, 7.5, 3.5], dtype=object).iloc[::-1]
    counts = Tool.value_counts_weight(gap)[0].index.tolist()
    assert counts[:-1] == [0, 1, 2.5, 3, 3.5, 4.5, 5, 7.5] and pd.isna(counts[-1])
    zero = pd.Series(STRIDED_COLUMNS["0 beside -0.0"][0], dtype=object).iloc[::-1]
    assert Cutter.freq_cut(zero, 3, 0.05)[0] == "[0,0.5)"
    big = pd.Series(STRIDED_COLUMNS["ints past 2**53"][0], dtype=object)
    frame = pd.DataFrame({"v": big}).iloc[::-1]
    bins = {"v": ["[7,7.5)", "[7.5,9007199254740995]"]}
    held = ["[7,7.5)", "[7.5,9007199254740995]", "{None}"]  # every value inside: no bound widened
    assert Cutter.cut_by_bins(frame["v"], bins["v"])[2] == held
    Bins.get_bins_stats(frame, pd.Series([0, 1] * 8, index=frame.index), bins)
    assert bins == {"v": held}  # the gap's label synchronised, as for the copy; its bounds as given
