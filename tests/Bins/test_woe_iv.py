import math

import numpy as np
import pytest

from quorvex import Bins


@pytest.mark.parametrize(
    "counts, woe, iv",
    [
        ((5, 10, 25, 100), 0.6931471805599453, 0.17328679513998632),
        ((0, 10, 5, 50), -6.907755278982137, 0.6900847523703155),  # no events: 0.001 events
        ((3, 10, 0, 90), 10.203592144986466, 3.060964270249884),  # no non-events
        ((0, 0, 0, 0), 0.0, 0.0),
        ((2, 4, 0, 0), -0.6931471805599453, 0.34657359027997264),  # variable without non-events
        ((4, 4, 0, 0), 0.0, 0.0),
        ((1, 4, 3, 12), 0.0, 0.0),  # equal shares
        ((-0.0, 10, 5, 50), -6.907755278982137, 0.6900847523703155),  # -0.0 is a zero
        ((np.float64(5), np.int64(10), 25.0, 100), 0.6931471805599453, 0.17328679513998632),
    ],
)
def test_woe_and_iv_term(counts, woe, iv):
    got_woe, got_iv = Bins._calc_woe(*counts), Bins._calc_iv(*counts)
    assert isinstance(got_woe, np.float64) and isinstance(got_iv, np.float64)
    assert got_woe == pytest.approx(woe, abs=1e-15)
    assert got_iv == pytest.approx(iv, abs=1e-15)


@pytest.mark.parametrize("counts", [(-1, 10, 5, 50), (2, 10, -0.4, 7.6), (np.nan, 10, 5, 50)])
def test_negative_or_missing_count_gives_nan_quietly(counts):
    assert math.isnan(Bins._calc_woe(*counts))
    assert math.isnan(Bins._calc_iv(*counts))


def test_keywords_and_wrong_arguments():
    assert Bins._calc_woe(bin_event=5, all_event=10, bin_unevent=25, all_unevent=100) == pytest.approx(math.log(2))
    with pytest.raises(TypeError):
        Bins._calc_iv(1, 2, 3)
    with pytest.raises(TypeError):
        Bins._calc_woe("a", 2, 3, 4)
