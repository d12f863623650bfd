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


HUGE = [1e308, -1e308, 1.7976931348623157e308, -1.5e308, 4.5e307, -1e305, np.inf, -np.inf]


def _huge_among_ordinary():
    """Columns of ordinary values (a few blocks and a tail short of a vector) with huge ones among them: one
    huge value at a time, at the first and last places and at multiples of 8 and 256 and beside them;
    huge values scattered over a tenth of the rows; a run of nothing but huge values between ordinary ones."""
    rng = np.random.default_rng(4)
    n = 3 * 256 + 5
    ordinary = np.round(rng.normal(0, 1e3, n), 5)
    columns = []
    for at in (0, 7, 8, 255, 256, 511, 700, n - 5, n - 1):
        x = ordinary.copy()
        x[at] = HUGE[at % len(HUGE)]
        columns.append(x)
    x = ordinary.copy()
    scattered = rng.random(n) < 0.1
    x[scattered] = rng.choice(HUGE, scattered.sum())
    columns.append(x)
    x = ordinary.copy()
    x[256:600] = rng.choice(HUGE[:6], 344)
    columns.append(x)
    return columns


@pytest.mark.parametrize("p", [-400, -308, -3, -1, 0, 1, 3, 4, 300, 400])
def test_a_column_rounded_at_once_is_rounded_as_value_by_value_huge_values_among_ordinary_ones(p):
    # apply tests a block for a value large enough to overflow before it takes the plain vector loop; its
    # values must come out bit for bit as the rounding of one value gives them, huge ones and their
    # neighbours alike. (At 300 places the bound is low enough for ordinary values to reach it; at 400
    # places, and at -400, every value takes the mend.)
    for x in _huge_among_ordinary():
        one_by_one = tk.round_at(x, p)
        # Told the largest magnitude (as the precision search tells it), apply skips the tests of its
        # blocks when that is small enough; the ordinary values alone take that way.
        for got in (tk.round_values(x, p), tk.round_values(x, p, most=np.nanmax(np.abs(x))),
                    tk.round_values(x[:300], p, most=np.abs(x[:300]).max())):
            expected = one_by_one[:len(got)]
            assert np.array_equal(got, expected, equal_nan=True)
            assert np.array_equal(np.signbit(got), np.signbit(expected))


@pytest.mark.parametrize("p", [-308, -2, 0, 2, 4])
def test_a_huge_value_whose_rounding_overflows_keeps_its_value_in_a_column(p):
    overflows = 0
    for x in _huge_among_ordinary():
        with np.errstate(over="ignore", invalid="ignore"):
            plain = np.around(x, p) if p >= 0 else np.rint(x * 10.0**p) * float(10**-p)
        overflowed = np.isinf(plain) & np.isfinite(x)
        got = tk.round_values(x, p)
        assert np.array_equal(got[overflowed], x[overflowed])
        assert np.array_equal(got[~overflowed], plain[~overflowed], equal_nan=True)
        overflows += overflowed.sum()
    assert (overflows > 0) == (p in (-308, 2, 4))
