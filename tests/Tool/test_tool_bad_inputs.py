"""Odd weights and targets of the counting helpers: a clear error naming the argument, or the right result."""
import numpy as np
import pandas as pd
import pytest

from quorvex.Tool import value_counts_weight, value_counts_weight_y

X = pd.Series([1.0, 2.0, 2.0, 3.0], index=[10, 11, 12, 13], name="x")
TEXTS = pd.Series(["a", "b", "b", "c"], index=X.index)


@pytest.mark.parametrize("column", [X, TEXTS], ids=["numbers", "texts"])
@pytest.mark.parametrize("weight, error, text", [
    (np.array(["1", "1", "1", "1"]), TypeError, "weight must hold numbers"),
    (pd.Series(pd.to_datetime(["2024"] * 4), index=X.index), TypeError, "dtype datetime64"),
    (np.array([1 + 0j] * 4), TypeError, "dtype complex128"),
    ([1.0, np.inf, 1.0, 1.0], ValueError,
     "weight must hold finite weights of 0 or more (missing ones allowed), but it holds inf"),
    ([-np.inf, 1.0, 1.0, 1.0], ValueError, "but it holds -inf"),
    ([1e308, 1e308, 1.0, 1.0], ValueError, "the sum of the weights overflows to inf"),
    ([1.0, 1.0], ValueError, "weight holds 2 values but x has 4 rows"),
    (pd.Series([1.0] * 4, index=[10, 11, 12, 99]), ValueError, "no value for the row label 13"),
    (pd.Series([1.0] * 4, index=[10, 10, 12, 13]), ValueError, "weight repeats the row label 10"),
    (np.ones((4, 1)), ValueError, r"weight must be one column of values, got an object of shape (4, 1)"),
], ids=["numeric text", "datetimes", "complex", "inf", "-inf", "overflow", "short", "other labels",
        "repeated labels", "two-dimensional"])
def test_weights_that_cannot_be_summed_are_refused(column, weight, error, text):
    with pytest.raises(error) as info:
        value_counts_weight(column, weight)
    assert text in str(info.value)
    with pytest.raises(error):
        value_counts_weight_y(column, pd.Series(0, index=X.index), weight=weight)


@pytest.mark.parametrize("column", [X, TEXTS], ids=["numbers", "texts"])
def test_a_row_without_a_weight_counts_nowhere(column):
    counts, shares = value_counts_weight(column, [1.0, np.nan, 1.0, 2.0])
    assert counts.tolist() == [1.0, 1.0, 2.0]
    assert shares.tolist() == [0.25, 0.25, 0.5]


def test_bools_and_integers_as_weights():
    counts, _ = value_counts_weight(X, np.array([True, False, True, True]))
    assert counts.tolist() == [1.0, 1.0, 1.0]


@pytest.mark.parametrize("x, error", [
    (pd.Series([1, 2**64 - 1], dtype="uint64"), ValueError),
    (pd.Series([1, 2**63 - 1], dtype="int64"), None),
])
def test_integer_extremes_are_counted_exactly_or_refused(x, error):
    if error:
        with pytest.raises(error, match="18446744073709551615"):
            value_counts_weight(x)
    else:
        assert value_counts_weight(x)[0].index.tolist() == [1, 2**63 - 1]


def test_a_nullable_unsigned_column_with_gaps_beyond_int64_is_refused():
    # Counted as floats for its gaps, its largest value would be counted as 2**63.
    with pytest.raises(ValueError, match="x holds 9223372036854775813, which is beyond"):
        value_counts_weight(pd.Series([1, None, 2**63 + 5], dtype="UInt64"))


@pytest.mark.parametrize("y, text", [
    (pd.Series([0, 1, 0, 1]), "no value for the row label 10"),  # labels 0..3, not those of x
    ([0, 1], "y holds 2 values but x has 4 rows"),
])
def test_a_target_that_does_not_line_up_is_refused(y, text):
    with pytest.raises(ValueError, match=text):
        value_counts_weight_y(X, y)
