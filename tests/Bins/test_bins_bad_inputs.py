"""Odd inputs of the binning, statistics and WOE functions: a clear error naming the argument, or the right
result."""
import contextlib
import io

import numpy as np
import pandas as pd
import pytest

from quorvex import Bins
from quorvex.Glosset import Glosset

I64_MAX = np.iinfo(np.int64).max
X = pd.DataFrame({"a": [1.0, 2.0, 3.0, 4.0] * 5})
Y = pd.Series([0, 1, 1, 0] * 5)
BINS = ["[1,3)", "[3,4]"]


def stats(X=X, y=Y, weight=None, bins=None, **kw):
    return Bins.get_bins_stats(X, y, {"a": list(bins or BINS)}, weight=weight, **kw)["a"]


NOT_NUMBERS = {
    "text array": np.array(["a", "b", "c", "d"] * 5),
    "numeric text": pd.Series(["1", "2", "3", "4"] * 5),
    "datetimes": pd.Series(pd.date_range("2024-01-01", periods=20)),
    "timedeltas": pd.Series(pd.to_timedelta(np.arange(20), unit="s")),
    "complex": pd.Series(np.arange(20) + 1j),
}


@pytest.mark.parametrize("kind", NOT_NUMBERS)
@pytest.mark.parametrize("call, argument", [
    (lambda v: stats(X=pd.DataFrame({"a": v})), "X['a']"),
    (lambda v: stats(weight=v), "weight"),
    (lambda v: Bins._x1trans_woe_value(pd.Series(v), pd.DataFrame({"Bins": BINS, "woe": [0.1, 0.2]})), "x"),
    (lambda v: Bins._x1Bin(pd.Series(v, name="v"), Y), "x"),
    (lambda v: Bins._x1Bin(X["a"], pd.Series(v)), "y"),
    (lambda v: Bins._x1Bin(X["a"], Y, weight=pd.Series(v)), "weight"),
], ids=["stats X", "stats weight", "WOE x", "_x1Bin x", "_x1Bin y", "_x1Bin weight"])
def test_values_that_are_no_numbers_are_a_type_error_naming_the_argument(call, argument, kind):
    with pytest.raises(TypeError) as info:
        call(NOT_NUMBERS[kind])
    assert str(info.value).startswith(f"{argument} must hold numbers")


@pytest.mark.parametrize("kind", NOT_NUMBERS)
def test_a_target_that_is_no_event_coding_names_the_value(kind):
    with pytest.raises(ValueError, match="is neither the event value 1 nor the non-event value 0"):
        stats(y=NOT_NUMBERS[kind])


def test_a_text_target_with_its_labels_is_recoded():
    texts = Y.map({0: "good", 1: "bad"})
    got = stats(y=texts, y_label={"unevent": "good", "event": "bad"})
    pd.testing.assert_frame_equal(got, stats())


@pytest.mark.parametrize("weight, error, text", [
    ([1.0] * 19 + [np.inf], ValueError,
     "weight must hold finite weights of 0 or more (missing ones allowed), but it holds inf"),
    ([1e308] * 20, ValueError, "the sum of the weights overflows to inf"),
    ([2**62] * 20, ValueError, "weight adds up to"),  # a finite sum no whole count can hold
    ([1.0] * 5, ValueError, "weight holds 5 values but X has 20 rows"),
    (pd.Series([1.0] * 20, index=range(1, 21)), ValueError, "no value for the row label 0"),
], ids=["inf", "overflow", "beyond int64", "short", "other labels"])
def test_weights_of_the_statistics(weight, error, text):
    with pytest.raises(error) as info:
        stats(weight=weight)
    assert text in str(info.value)


def test_a_row_without_a_weight_belongs_to_no_bin():
    weight = pd.Series([1.0] * 20)
    weight.iloc[[0, 4]] = np.nan  # two rows of value 1.0, one event-free
    got = stats(weight=weight)
    expected = stats(X=X.drop([0, 4]), y=Y.drop([0, 4]))
    pd.testing.assert_frame_equal(got, expected)


@pytest.mark.parametrize("y, text", [
    (pd.Series([0, 1] * 10, index=range(100, 120)), "y is a Series whose row labels do not cover those of X"),
    (Y.iloc[:10], "no value for the row label 10"),
    ([0, 1], "y holds 2 values but X has 20 rows"),
    (pd.Series([0, 1] * 10, index=[0] * 20), "y repeats the row label 0"),
], ids=["other labels", "shorter", "short list", "repeated labels"])
def test_misaligned_targets_are_refused_by_every_entry_point(y, text):
    with pytest.raises(ValueError, match=text):
        stats(y=y)
    with pytest.raises(ValueError, match=text.replace("X", "x")):
        Bins._x1Bin(X["a"], y)
    with pytest.raises(ValueError) as info, contextlib.redirect_stdout(io.StringIO()):
        Bins.MonoSuggest({"train": X}, {"train": y})
    assert "y_dats['train']" in str(info.value)
    assert info.value.__notes__ == [Glosset["1047"] % ("a",)]


def test_a_target_on_the_same_rows_in_another_order_is_lined_up():
    shuffled = Y.iloc[::-1]
    pd.testing.assert_frame_equal(stats(y=shuffled), stats())
    assert Bins._x1Bin(X["a"], shuffled, distr_min=0.1).bins == Bins._x1Bin(X["a"], Y, distr_min=0.1).bins


@pytest.mark.parametrize("column, bins, widened", [
    (pd.Series([True, False, False, True] * 5), ["[0,1)", "[1,1]"], ["[0,1)", "[1,1]"]),
    (pd.Series([1, 2, 3, I64_MAX] * 5), BINS, ["[1,3)", f"[3,{I64_MAX}]"]),
], ids=["bools", "int64 max"])
def test_integer_columns_in_the_statistics_and_the_woe(column, bins, widened):
    table = stats(X=pd.DataFrame({"a": column}), bins=bins)
    assert table["Bins"].tolist() == widened
    woe, adapted = Bins._x1trans_woe_value(column, table)
    assert adapted["Bins"].tolist() == widened and not woe.isna().any()


def test_an_unsigned_column_beyond_int64_is_refused():
    column = pd.Series([1, 2, 3, 2**64 - 1] * 5, dtype="uint64")
    with pytest.raises(ValueError, match="X\\['a'\\] holds 18446744073709551615"):
        stats(X=pd.DataFrame({"a": column}))
    with pytest.raises(ValueError, match="18446744073709551615"):
        Bins._x1Bin(column.rename("u"), Y)


@pytest.mark.parametrize("call", [
    lambda u: Bins.FreqBin(u.to_frame(), Y),
    lambda u: Bins.OptBin(u.to_frame(), Y),
    lambda u: Bins._x1Bin(u, Y),
], ids=["FreqBin", "OptBin", "_x1Bin"])
def test_a_nullable_unsigned_column_with_gaps_beyond_int64_is_refused(call):
    # Read as floats for its gaps, its largest value would be rounded to 2**63 without a word.
    column = pd.Series([1, None, 3, 2**63 + 5] * 5, dtype="UInt64", name="u")
    with pytest.raises(ValueError) as info:
        call(column)
    assert str(info.value) == Glosset["3166"] % ("x", 2**63 + 5)


@pytest.mark.parametrize("dtype", ["uint64", "UInt64"])
@pytest.mark.parametrize("call, argument", [
    (lambda u: Bins.MonoSuggest({"train": u.to_frame()}, {"train": Y}), "x_dats['train']"),
    (lambda u: Bins._x1MonoSuggest({"train": u, "test": u}, {"train": Y, "test": Y}), "x_dats['train']"),
    (lambda u: Bins.OptBin(u.to_frame(), Y), "x"),
], ids=["MonoSuggest", "_x1MonoSuggest", "OptBin"])
def test_the_shape_suggestion_refuses_unsigned_values_beyond_int64_as_the_binning_does(call, argument, dtype,
                                                                                       capsys):
    column = pd.Series([1, 2, 3, 2**63] * 5, dtype=dtype, name="u")
    with pytest.raises(ValueError) as info:
        call(column)
    assert str(info.value) == Glosset["3166"] % (argument, 2**63)


@pytest.mark.parametrize("kw, text", [
    ({"distr_min": -0.1}, "distr_min must be a share of the rows from 0 to 1, got -0.1"),
    ({"distr_min": 1.5}, "got 1.5"),
    ({"distr_min": float("nan")}, "got nan"),
    ({"distr_min": True}, "got True"),
    ({"rate_gain_min": -1}, "rate_gain_min must be a number of 0 or more, or None, got -1"),
    ({"rate_gain_min": "0.1"}, "got '0.1'"),
    ({"bin_cnt_max": -1}, "bin_cnt_max must be a whole number of 0 or more (0 and 1 give one interval bin), "
                          "or None, got -1"),
    ({"bin_cnt_max": 2.5}, "got 2.5"),
    ({"bin_cnt_max": np.bool_(True)}, "got np.True_"),
    ({"mono": "A"}, Glosset["1039"]),
])
def test_settings_are_checked_before_the_data_is_looked_at(kw, text):
    texts = pd.Series(["a"] * 20, name="t")  # data that would fail later
    with pytest.raises(ValueError) as info:
        Bins._x1Bin(texts, Y, **kw)
    assert text in str(info.value)
    # with user bins nothing is checked and nothing runs
    assert Bins._x1Bin(texts, Y, cust_bin=["x"], **kw).bins == ["x"]


def test_the_frequency_table_driver_refuses_a_bad_weight_before_any_variable():
    # The weights belong to no one variable: refused naming the argument, before the progress line opens.
    out = io.StringIO()
    with pytest.raises(ValueError, match="finite weights") as info, contextlib.redirect_stdout(out):
        Bins.FreqBin(X, weight=pd.Series([np.inf] + [1.0] * 19))
    assert str(info.value).startswith("weight must hold") and not getattr(info.value, "__notes__", [])
    assert out.getvalue() == ""


@pytest.mark.parametrize("cells", [
    [1.5, "a", 2**64, 3] * 5,
    [1.5, 2**64, "a", 3] * 5,
], ids=["the text first", "the int first"])
def test_a_text_among_numbers_held_as_objects_is_told_before_an_int_beyond_int64(cells):
    x = pd.Series(cells, dtype=object, name="v")
    with pytest.raises(TypeError) as info:
        Bins._x1OptBin(x, Y)
    assert str(info.value).startswith("x must hold numbers")
