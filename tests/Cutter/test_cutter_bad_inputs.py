"""Odd inputs of the cutting functions: each gives a clear error naming the argument or the right result."""
import numpy as np
import pandas as pd
import pytest

from quorvex import Cutter
from quorvex.Glosset import Glosset

I64_MAX = np.iinfo(np.int64).max


def named(values):
    return values if isinstance(values, pd.Series) else pd.Series(values, name="v")


NOT_NUMBERS = {
    "text array": (np.array(["a", "b"]), "'a' (str)"),
    "object texts": (pd.Series(["a", "b"], dtype=object), "'a' (str)"),
    "numeric text": (pd.Series(["1", "2"]), "'1' (str)"),
    "datetimes": (pd.Series(pd.to_datetime(["2024-01-01", "2024-01-02"])), "dtype datetime64"),
    "timedeltas": (pd.Series(pd.to_timedelta([1, 2], unit="s")), "dtype timedelta64"),
    "complex": (pd.Series([1 + 1j, 2]), "dtype complex128"),
}

CALLS = {
    "cut_by_bins": (lambda v: Cutter.cut_by_bins(v, ["[1,2)", "[2,3]"]), "data"),
    "_ext_bins": (lambda v: Cutter._ext_bins(v, pd.Series(["[1,2]"], index=["[1,2]"])), "data"),
    "freq_cut": (lambda v: Cutter.freq_cut(named(v), 0.5, 0.1), "data"),
    "freq_cut_data": (lambda v: Cutter.freq_cut_data(named(v), 0.5, 0.1), "data"),
    "cut_array": (lambda v: Cutter.cut_array([v], 0.5, 0.1, cutby=["[1,2)", "[2,3]"]), "data"),
    "auto_round_one": (lambda v: Cutter.auto_round_one(named(v)), "data"),
    "trancate_by_distr": (lambda v: Cutter.trancate_by_distr(named(v), 0.1), "distr"),
    "shrink_distr": (lambda v: Cutter.shrink_distr(named(v)), "distr"),
    "gen_connect_table": (lambda v: Cutter.gen_connect_table([], pd.Series([0.5, 0.5], index=v), 0.5, 0.1),
                          "the index of distr"),
}


@pytest.mark.parametrize("kind", NOT_NUMBERS)
@pytest.mark.parametrize("call", CALLS)
def test_values_that_are_no_numbers_are_a_type_error_naming_the_argument(call, kind):
    values, shown = NOT_NUMBERS[kind]
    fn, argument = CALLS[call]
    with pytest.raises(TypeError) as info:
        fn(values)
    assert str(info.value).startswith(f"{argument} must hold numbers")
    assert shown in str(info.value)


@pytest.mark.parametrize("call", [
    lambda v: Cutter.cut_by_bins(v, ["[0,1)", "[1,1]"])[2],
    lambda v: Cutter.freq_cut(v, 0.5, 0.1),
    lambda v: Cutter.freq_cut_data(v, 0.5, 0.1)[1],
    lambda v: Cutter.cut_array([v], 0.5, 0.1)[1],
    lambda v: Cutter.auto_round_one(v).tolist(),
], ids=["cut_by_bins", "freq_cut", "freq_cut_data", "cut_array", "auto_round_one"])
def test_bools_bin_as_the_same_data_given_as_zero_and_one(call):
    flags = pd.Series([True, False, False, True] * 5, name="v")
    assert call(flags) == call(flags.astype("int64"))


def test_bins_of_a_bool_column_read_back():
    flags = pd.Series([True, False] * 10, name="v")
    bins = Cutter.freq_cut(flags, 0.5, 0.1)
    assert bins == ["[0,1)", "[1,1]"]
    labels, changed, out = Cutter.cut_by_bins(flags, bins)
    assert not changed and labels.tolist() == ["[1,1]", "[0,1)"] * 10


@pytest.mark.parametrize("values, bins, widened", [
    ([1, 5, 7, I64_MAX], ["[1,4)", "[4,6]"], ["[1,4)", f"[4,{I64_MAX}]"]),
    ([-I64_MAX - 1, 5], ["[1,4)", "[4,6]"], [f"[{-I64_MAX - 1},4)", "[4,6]"]),
    ([3, 2, I64_MAX], ["[4,1]"], [f"[{I64_MAX},1]"]),  # a descending list widens its first bin
    (pd.Series([1, None, I64_MAX], dtype="Int64"), ["[1,4)", "[4,6]"], ["[1,4)", f"[4,{I64_MAX}]", "{None}"]),
    (pd.Series([0, 2**63 + 5], dtype="uint64"), ["[1,4)"], None),
], ids=["int64 max", "int64 min", "descending", "nullable", "uint64 beyond int64"])
def test_integer_columns_keep_exact_bounds(values, bins, widened):
    if widened is None:
        with pytest.raises(ValueError, match="data holds 9223372036854775813, which is beyond"):
            Cutter.cut_by_bins(pd.Series(values), bins)
        return
    labels, _, out = Cutter.cut_by_bins(pd.Series(values), bins)
    assert out == widened
    # the widened labels take their own values back without widening again
    again, changed, _ = Cutter.cut_by_bins(pd.Series(values), out)
    assert not changed and again.tolist() == labels.tolist()


def test_integers_beyond_two_to_the_53_are_matched_exactly():
    big = 2**53
    bins = [f"[{big},{big + 1})", f"[{big + 1},{big + 3}]"]
    labels, changed, out = Cutter.cut_by_bins(pd.Series([big, big + 1, big + 2]), bins)
    assert labels.tolist() == [bins[0], bins[1], bins[1]] and not changed and out == bins


@pytest.mark.parametrize("call", [
    lambda v: Cutter.freq_cut(v, 0.25, 0.1),
    lambda v: Cutter.freq_cut_data(v, 0.25, 0.1),
])
def test_unsigned_values_beyond_int64_are_refused(call):
    with pytest.raises(ValueError, match="18446744073709551615"):
        call(pd.Series([1, 5, 7, 2**64 - 1], dtype="uint64", name="v"))


def test_int64_extremes_stay_in_their_bins_through_the_equal_frequency_cut():
    values = pd.Series([1, 5, 7, I64_MAX] * 5, name="v")
    labels, bins = Cutter.freq_cut_data(values, 0.25, 0.1)
    assert bins[-1].endswith(f",{I64_MAX}]")
    assert labels.iloc[3] == bins[-1]


@pytest.mark.parametrize("weight, text", [
    ([1.0, 1.0, np.inf, 1.0], "weight must hold finite weights of 0 or more (missing ones allowed), but it holds inf"),
    ([1e308] * 4, "weight cannot be added up: the sum of the weights overflows to inf"),
    (["1", "1", "1", "1"], "weight must hold numbers"),
    ([1.0, 2.0], "weight holds 2 values but x has 4 rows"),
])
def test_weights_of_the_equal_frequency_cut(weight, text):
    with pytest.raises((ValueError, TypeError)) as info:
        Cutter.freq_cut(pd.Series([1.0, 2.0, 3.0, 4.0], name="v"), 0.5, 0.1, weight=weight)
    assert text in str(info.value)


def test_a_missing_weight_puts_its_row_in_no_share():
    values = pd.Series([1.0, 2.0, 3.0, 4.0], name="v")
    with_gap = Cutter.freq_cut(values, 0.5, 0.3, weight=[1.0, 1.0, np.nan, 1.0])
    assert with_gap == Cutter.freq_cut(values.drop(2), 0.5, 0.3) == ["[1.0,2.0)", "[2.0,4.0]"]


@pytest.mark.parametrize("bins", ["[0,3)", {"[0,3)": 1}, 3, None, b"[0,3)"],
                         ids=["one text", "a mapping", "a number", "None", "bytes"])
def test_bins_that_are_no_list_of_labels_are_a_type_error_naming_bins(bins):
    with pytest.raises(TypeError) as info:
        Cutter.cut_by_bins(pd.Series([1.0, 2.0], name="v"), bins)
    assert str(info.value) == Glosset["4904"] % ("bins", type(bins).__name__, repr(bins))


@pytest.mark.parametrize("data, text", [
    (pd.Series([1.0, 7.0], name="LOAN"), Glosset["4903"] % ("7.0", "'LOAN'", ["[1,3)", "[3,5)"])),
    (pd.Series([1.0, 7.0], name=3), Glosset["4903"] % ("7.0", "3", ["[1,3)", "[3,5)"])),
    (pd.Series([1.0, 7.0]), Glosset["3001"] % ("7.0", ["[1,3)", "[3,5)"])),
    ([1.0, 7.0], Glosset["3001"] % ("7.0", ["[1,3)", "[3,5)"])),
], ids=["named column", "column labelled by a number", "unnamed Series", "list"])
def test_a_value_no_bin_takes_names_the_variable_where_the_data_has_one(data, text):
    with pytest.raises(KeyError) as info:
        Cutter.cut_by_bins(data, ["[1,3)", "[3,5)"])
    assert info.value.args[0] == text


@pytest.mark.parametrize("bins, label", [
    (["[nan,5.0)", "[5.0,9.0]"], "[nan,5.0)"),
    (["[1.0,5.0)", "[5.0,NaN]"], "[5.0,NaN]"),
    (["[9,5)", "[5, nan]"], "[5, nan]"),
    ([["[nan,5.0)", "{-1}"], "[5.0,9.0]"], "[nan,5.0)"),
], ids=["first bound", "second bound, capitals", "descending list", "in a combine bin"])
def test_a_bound_written_nan_is_refused_naming_the_label(bins, label):
    with pytest.raises(ValueError) as info:
        Cutter.cut_by_bins(pd.Series([6.0, 7.0], name="v"), bins)
    assert str(info.value) == Glosset["4902"] % ("data", label)


SURROGATE = "[1,\ud800)"  # a lone surrogate has no UTF-8 form


@pytest.mark.parametrize("call", [
    lambda: Cutter.cut_by_bins(pd.Series([1.0]), [SURROGATE, "[3,5]"]),
    lambda: Cutter.cut_by_bins(pd.Series([1.0]), [[SURROGATE, "{-1}"], "[3,5]"]),
    lambda: Cutter.sort_label(SURROGATE),
    lambda: Cutter._is_spec_bin(SURROGATE),
    lambda: Cutter._is_ascending([SURROGATE]),
], ids=["cut_by_bins", "in a combine bin", "sort_label", "_is_spec_bin", "_is_ascending"])
def test_a_label_with_a_lone_surrogate_is_a_value_error_naming_the_label(call):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == Glosset["4901"] % (repr(SURROGATE),)


@pytest.mark.parametrize("call", ["freq_cut", "freq_cut_data", "cut_array"])
@pytest.mark.parametrize("spec_value, error, key, values", [
    ("{0.0}", TypeError, "4905", ("spec_value", "str", "'{0.0}'")),
    (["[0.0,1.0)"], ValueError, "4906", ("spec_value", "'[0.0,1.0)'")),
], ids=["one text", "an interval"])
def test_special_values_of_the_equal_frequency_cut_are_judged_as_the_binning_judges_them(call, spec_value, error,
                                                                                      key, values):
    # A text was read letter by letter; an interval came back as a second copy of an ordinary bin.
    data = pd.Series([0.0, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 0.0], name="DEROG")
    run = {"freq_cut": lambda: Cutter.freq_cut(data, 5, 0.05, spec_value=spec_value),
           "freq_cut_data": lambda: Cutter.freq_cut_data(data, 5, 0.05, spec_value=spec_value),
           "cut_array": lambda: Cutter.cut_array([data], 5, 0.05, spec_value=spec_value)}[call]
    with pytest.raises(error) as info:
        run()
    assert str(info.value) == Glosset[key] % values


VALUES = [1.0, 2.0, 2.0, 3.0, 4.0, 5.0, 5.0, 6.0, 7.0, 9.0]


@pytest.mark.parametrize("form", [list, tuple, np.array, pd.Index], ids=["list", "tuple", "array", "Index"])
@pytest.mark.parametrize("weight", [None, [1.0, 2.0, 1.0, np.nan, 1.0, 3.0, 1.0, 1.0, 0.0, 1.0]],
                         ids=["unweighted", "weighted"])
def test_a_column_given_by_position_is_cut_as_the_same_series(form, weight):
    as_series = Cutter.freq_cut(pd.Series(VALUES), 0.3, 0.1, weight=weight)
    assert Cutter.freq_cut(form(VALUES), 0.3, 0.1, weight=weight) == as_series
    labels, bins = Cutter.freq_cut_data(form(VALUES), 0.3, 0.1, weight=weight)
    assert bins == as_series and list(labels) == list(Cutter.cut_by_bins(pd.Series(VALUES), as_series)[0])


def test_a_column_of_two_dimensions_is_refused_naming_data():
    with pytest.raises(ValueError, match="^data must be one column of values"):
        Cutter.freq_cut(np.ones((5, 2)), 0.3, 0.1)


@pytest.mark.parametrize("call", [
    lambda v: Cutter.freq_cut(v, 10, 0.05),
    lambda v: Cutter.freq_cut(v, 10, 0.05, weight=pd.Series(1.0, index=v.index)),
    lambda v: Cutter.freq_cut_data(v, 10, 0.05),
    lambda v: Cutter.cut_array([v], 10, 0.05),
], ids=["freq_cut", "weighted", "freq_cut_data", "cut_array"])
def test_a_nullable_unsigned_column_with_gaps_beyond_int64_is_refused_naming_data(call, capsys):
    # Read as floats for its gaps, its largest value would be cut at 2**63 without a word.
    column = pd.Series([2**63 + 5, 1, None] * 100, dtype="UInt64", name="u")
    with pytest.raises(ValueError) as info:
        call(column)
    assert str(info.value) == Glosset["3166"] % ("data", 2**63 + 5)
    assert capsys.readouterr().out == ""
