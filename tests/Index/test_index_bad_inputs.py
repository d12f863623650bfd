"""Odd targets, scores and weights of the score measures: a clear error naming the argument, or the result."""
import math

import numpy as np
import pandas as pd
import pytest

from quorvex.Index import AUC, KS

Y = [0, 1, 0, 1]
S = [0.1, 0.4, 0.35, 0.8]


@pytest.mark.parametrize("measure", [KS, AUC])
@pytest.mark.parametrize("args, error, text", [
    ((np.array(["0", "1", "0", "1"]), S), TypeError, "y must hold numbers"),
    ((pd.Series(["a", "b", "a", "b"], dtype=object), S), TypeError, "y must hold numbers"),
    ((Y, np.array(["a", "b", "c", "d"])), TypeError, "score must hold numbers"),
    ((Y, pd.Series(pd.to_datetime(["2024"] * 4))), TypeError, "score must hold numbers"),
    ((Y, np.array(S, dtype=complex)), TypeError, "dtype complex128"),
    ((Y, S, ["1"] * 4), TypeError, "sample_weight must hold numbers"),
    ((Y, S, [1.0, np.inf, 1.0, 1.0]), ValueError, "sample_weight must hold finite weights"),
    ((Y, S, [1e308] * 4), ValueError, "overflows to inf"),
    ((Y, S[:3]), ValueError, "score holds 3 values but y has 4 rows"),
    ((Y, S, [1.0]), ValueError, "sample_weight holds 1 values but y has 4 rows"),
    ((np.array([Y]), np.array([S])), ValueError, "y must be one column of values"),
    (([0, 2, 0, 1], S), ValueError, "y holds 2 at row 1, which is neither 0 nor 1"),
])
def test_arguments_that_are_no_scores_are_refused(measure, args, error, text):
    with pytest.raises(error) as info:
        measure(*args)
    assert text in str(info.value)


@pytest.mark.parametrize("measure", [KS, AUC])
def test_bools_and_missing_weights(measure):
    base = measure(Y, S)
    assert measure(np.array(Y, dtype=bool), S) == base
    # a row without a weight is left out
    assert measure(Y + [1], S + [0.0], [1.0] * 4 + [np.nan]) == base
    assert measure(pd.Series(Y, dtype="Int64"), pd.Series(S, dtype="Float64")) == base


def test_integer_scores_beyond_two_to_the_53_keep_their_order():
    big = 2**62
    assert KS([0, 1], [big, big + 1024]) == 1.0 and AUC([0, 1], [big, big + 1024]) == 1.0
    assert math.isnan(AUC([1, 1], [big, big + 1024]))
