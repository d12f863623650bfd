"""Rounding at one precision against numpy's own rounding, ties and signs included."""
import numpy as np
import pytest
from extras import load_testkit

tk = load_testkit()


def _values():
    rng = np.random.default_rng(3)
    ties = np.arange(-40, 41) / 2.0  # halves: ties to even
    small = np.array([-0.3, -0.5, -0.0, 0.0, 0.5, 1.5, 2.5, -2.5, 5e-324, -5e-324])
    edges = np.array([2.0**52 - 0.5, 2.0**52, 2.0**52 + 1, -(2.0**52) + 0.5, 2.0**53 + 2, 1e300, -1e300,
                      np.inf, -np.inf, np.nan])
    spread = np.r_[rng.normal(0, 1e3, 2000), rng.lognormal(5, 3, 2000), np.round(rng.normal(0, 50, 2000), 3)]
    return np.r_[ties, ties / 100, small, edges, spread]


@pytest.mark.parametrize("p", [0, 1, 2, 3, 4])
def test_rounding_matches_numpy(p):
    x = _values()
    got, expected = tk.round_at(x, p), np.around(x, p)
    assert np.array_equal(got, expected, equal_nan=True)
    assert np.array_equal(np.signbit(got), np.signbit(expected))


@pytest.mark.parametrize("p", [-1, -2, -3])
def test_rounding_below_units_scales_rounds_and_scales_back(p):
    x = _values()
    expected = np.rint(x * 10.0**p) * float(10**-p)
    got = tk.round_at(x, p)
    assert np.array_equal(got, expected, equal_nan=True)
    assert np.array_equal(np.signbit(got), np.signbit(expected))
