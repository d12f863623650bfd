import numpy as np
import pandas as pd
import pytest
from scipy.stats import ks_2samp

from quorvex.Index import KS


@pytest.mark.parametrize("seed, n, distinct", [(0, 200, None), (1, 1000, 7), (2, 37, 3)])
def test_unweighted_matches_two_sample_test(seed, n, distinct):
    rng = np.random.default_rng(seed)
    y = rng.integers(0, 2, n)
    score = rng.normal(size=n) + 0.8 * y
    if distinct:  # many ties
        score = np.round(score * distinct / 4)
    expected = ks_2samp(score[y == 1], score[y == 0]).statistic
    assert KS(pd.Series(y), pd.Series(score)) == pytest.approx(expected, abs=1e-12)


def test_whole_number_weights_equal_repeated_rows():
    rng = np.random.default_rng(5)
    y = rng.integers(0, 2, 60)
    score = rng.normal(size=60)
    w = rng.integers(1, 4, 60)
    rep_y, rep_s = np.repeat(y, w), np.repeat(score, w)
    assert KS(y, score, w) == pytest.approx(KS(rep_y, rep_s), abs=1e-12)
    assert KS(y, score, sample_weight=w.astype(float)) == pytest.approx(KS(rep_y, rep_s), abs=1e-12)


def test_hand_computed_weighted_value():
    # events at 1 (w 1) and 3 (w 3); non-events at 2 (w 2) and 4 (w 2)
    # after 1: 0.25 - 0 ; after 2: 0.25 - 0.5 ; after 3: 1 - 0.5 -> 0.5
    assert KS([1, 0, 1, 0], [1.0, 2.0, 3.0, 4.0], [1, 2, 3, 2]) == pytest.approx(0.5)


def test_missing_rows_left_out_and_single_class():
    assert KS([1, 0, np.nan, 1, 0], [0.9, 0.1, 0.5, np.nan, 0.2]) == pytest.approx(1.0)
    assert KS([1, 1, 1], [0.1, 0.2, 0.3]) == 0.0


@pytest.mark.parametrize(
    "args, text",
    [
        (([0, 2, 1], [0.1, 0.2, 0.3], None), "y holds 2 at row 1, which is neither 0 nor 1"),
        (([0, 1, 1], [0.1, 0.2, 0.3], [1, -1, 1]), r"sample_weight must hold finite weights of 0 or more \(missing "
                                                    r"ones allowed\), but it holds -1 at row 1"),
        (([0, 1], [0.1, 0.2, 0.3], None), "score holds 3 values but y has 2 rows"),
    ],
)
def test_bad_input_is_a_value_error(args, text):
    with pytest.raises(ValueError, match=text):
        KS(*args)
