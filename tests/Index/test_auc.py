import math

import numpy as np
import pandas as pd
import pytest
from sklearn.metrics import roc_auc_score

from quorvex.Index import AUC


@pytest.mark.parametrize("seed, n, distinct, weighted", [
    (0, 200, None, False), (1, 1000, 5, False), (2, 300, None, True), (3, 500, 3, True),
])
def test_matches_scikit_learn_with_ties_and_weights(seed, n, distinct, weighted):
    rng = np.random.default_rng(seed)
    y = rng.integers(0, 2, n)
    score = rng.normal(size=n) + 0.7 * y
    if distinct:  # many ties
        score = np.round(score * distinct / 4)
    w = rng.uniform(0.1, 3.0, n) if weighted else None
    expected = roc_auc_score(y, score, sample_weight=w)
    assert AUC(pd.Series(y), pd.Series(score), w) == pytest.approx(expected, abs=1e-12)


def test_missing_rows_left_out():
    y = [1, 0, np.nan, 1, 0, 1]
    s = [0.9, 0.2, 0.5, np.nan, 0.4, 0.3]
    w = [1.0, 2.0, 1.0, 1.0, np.nan, 1.0]
    assert AUC(y, s, w) == pytest.approx(roc_auc_score([1, 0, 1], [0.9, 0.2, 0.3], sample_weight=[1, 2, 1]))


@pytest.mark.parametrize("y, s", [([1, 1, 1], [0.1, 0.2, 0.3]), ([0, 0], [1.0, 2.0]), ([], [])])
def test_one_class_or_no_row_is_nan(y, s):
    assert math.isnan(AUC(y, s))


@pytest.mark.parametrize("y, s, w, text", [
    ([0, 2], [0.1, 0.2], None, r"0 \(non-event\) and 1"),
    ([0, 1], [0.1, 0.2], [1.0, -1.0], "weights of 0 or more"),
    ([0, 1], [0.1], None, "score holds 1 values but y has 2 rows"),
])
def test_bad_input_is_a_value_error(y, s, w, text):
    with pytest.raises(ValueError, match=text):
        AUC(y, s, w)


@pytest.mark.parametrize("scale", [1e160, 1e-300, 2.0 ** 1000, 1e300])
@pytest.mark.parametrize("distinct", [None, 3])
def test_the_scale_of_the_weights_does_not_change_the_area(scale, distinct):
    # Products of two rows' weights overflow from about 1e154 and vanish below about 1e-162
    rng = np.random.default_rng(7)
    y = rng.integers(0, 2, 300)
    score = rng.normal(size=300) + 0.5 * y
    if distinct:
        score = np.round(score * distinct / 4)
    w = rng.uniform(0.1, 3.0, 300)
    plain = AUC(y, score, w)
    assert 0.5 < plain < 1.0
    assert AUC(y, score, w * scale) == pytest.approx(plain, rel=1e-14)


@pytest.mark.parametrize("events_power, unevents_power", [(-1070, -1070), (-1071, 0), (0, -1060), (-1030, -1050)])
def test_weights_down_to_the_smallest_numbers_give_the_area_of_whole_weights(events_power, unevents_power):
    # whole weights times a power of two are exact even where a class's total is subnormal (below 2.2e-308)
    rng = np.random.default_rng(8)
    y = rng.integers(0, 2, 1000)
    score = np.round(rng.normal(size=1000) + 0.5 * y, 1)
    w = rng.integers(1, 4, 1000).astype(float)
    tiny = w * np.where(y == 1, 2.0 ** events_power, 2.0 ** unevents_power)
    plain = AUC(y, score, w)
    assert 0.5 < plain < 1.0
    assert AUC(y, score, tiny) == plain


def test_weights_of_a_subnormal_total_give_the_area():
    rng = np.random.default_rng(9)
    y = rng.integers(0, 2, 1000)
    score = rng.normal(size=1000) + 0.5 * y
    w = rng.uniform(0.1, 3.0, 1000)
    # each weight keeps some 28 bits as a multiple of 5e-324
    assert AUC(y, score, w * 1e-315) == pytest.approx(AUC(y, score, w), rel=1e-7)
