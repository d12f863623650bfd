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


# ---------------------------------------------------------------- targets and weights paired with the scores

LABELS = list("abcdef")
SCORE = pd.Series([0.9, 0.8, 0.7, 0.3, 0.2, 0.1], index=LABELS)
TARGET = pd.Series([1, 0, 1, 1, 0, 0], index=LABELS, name="BAD")
WEIGHT = pd.Series([1.0, 2.0, 3.0, 1.0, 2.0, 3.0], index=LABELS)
SHUFFLED = [3, 0, 5, 1, 4, 2]


@pytest.mark.parametrize("measure", [KS, AUC])
@pytest.mark.parametrize("y, w", [
    (TARGET.iloc[::-1], WEIGHT),
    (TARGET, WEIGHT.iloc[SHUFFLED]),
    (TARGET.iloc[SHUFFLED], WEIGHT.iloc[::-1]),
    (pd.concat([TARGET, pd.Series([0], index=["z"])]).iloc[::-1], WEIGHT),  # a row the scores lack is left out
], ids=["target", "weights", "both", "more rows"])
def test_series_in_another_row_order_are_paired_by_label(measure, y, w):
    assert measure(y, SCORE, w) == measure(TARGET, SCORE, WEIGHT)
    assert measure(y.to_numpy()[:6], SCORE, w.to_numpy()) != measure(TARGET, SCORE, WEIGHT)  # not by position


@pytest.mark.parametrize("measure, expected", [(KS, 0.309), (AUC, 0.664)])
def test_a_shuffled_target_gives_the_measure_of_its_rows(hmeq, measure, expected):
    score = hmeq["DELINQ"].fillna(0)
    got = measure(hmeq["BAD"].sample(frac=1, random_state=3), score)
    assert got == measure(hmeq["BAD"], score) and round(got, 3) == expected


@pytest.mark.parametrize("measure", [KS, AUC])
@pytest.mark.parametrize("y, w, text", [
    (TARGET.set_axis(list("uvwxyz")), None,
     "y is a Series whose row labels do not cover those of score (it has no value for the row label 'a')"),
    (TARGET.iloc[1:], None, "it has no value for the row label 'a'"),
    (TARGET, WEIGHT.iloc[:-1],
     "sample_weight is a Series whose row labels do not cover those of score (it has no value for the row label 'f')"),
    (TARGET.iloc[[0, 0, 1, 2, 3, 4, 5]], None, "y repeats the row label 'a'"),
    (list(TARGET)[:5], None, "y holds 5 values but score has 6 rows"),
    (TARGET, WEIGHT.to_numpy()[:5], "sample_weight holds 5 values but score has 6 rows"),
])
def test_rows_that_do_not_fit_the_scores_are_a_value_error_naming_the_argument(measure, y, w, text):
    with pytest.raises(ValueError) as info:
        measure(y, SCORE, w)
    assert text in str(info.value)


@pytest.mark.parametrize("measure", [KS, AUC])
@pytest.mark.parametrize("y, score, w", [
    (list(TARGET), SCORE, WEIGHT.to_numpy()),
    (TARGET.to_numpy(), SCORE, list(WEIGHT)),
    (TARGET.set_axis(list("uvwxyz")), SCORE.to_numpy(), WEIGHT.set_axis(list("uvwxyz"))),  # no labels to pair by
], ids=["list target", "list weights", "array scores"])
def test_lists_and_arrays_are_paired_by_position(measure, y, score, w):
    assert measure(y, score, w) == measure(TARGET.to_numpy(), SCORE.to_numpy(), WEIGHT.to_numpy())
