import math
import struct

import numpy as np
import pytest
from extras import load_testkit

tk = load_testkit()

EDGE_VALUES = [
    0.0, -0.0, 1.0, -1.0, 4.0, 0.1, 0.2, 0.3, 1 / 3, 2 / 3, 1e-4, 1e-5, 9.999e-5, 0.0001,
    1e15, 1e16, 1e17, 9999999999999998.0, 1234567890123456.7, 12345678901234567.0,
    1.5e16, 1e22, 1e23, 1e308, 1.7976931348623157e308, 5e-324, 2.2250738585072014e-308,
    2.225073858507201e-308, 123.456, -987654.321, 1e-7, 1.7e12, 1.7e12 + 0.0001,
    float("inf"), float("-inf"), float("nan"), 2.0**53, 2.0**53 + 2, 2.0**63, 0.5, 100.0,
]


@pytest.mark.parametrize("v", EDGE_VALUES, ids=repr)
def test_number_text_edge_values(v):
    assert tk.number_text(v) == str(v)


def _random_doubles(n, seed):
    rng = np.random.default_rng(seed)
    # Every bit pattern: all exponent ranges, subnormals, both signs.
    bits = rng.integers(0, 2**64, size=n, dtype=np.uint64)
    values = bits.view(np.float64)
    return values[np.isfinite(values)]


def test_number_text_matches_str_on_random_bit_patterns():
    values = _random_doubles(600_000, 1)
    assert tk.number_texts(values) == [str(v) for v in values.tolist()]


def test_number_text_matches_str_on_ordinary_magnitudes():
    rng = np.random.default_rng(2)
    values = np.concatenate([
        rng.normal(0, 1, 100_000),
        rng.lognormal(0, 8, 100_000),
        *[np.round(rng.uniform(-1e6, 1e6, 20_000), d) for d in range(6)],
        rng.integers(-10**17, 10**17, 100_000).astype(np.float64),  # integers as floats
        np.ldexp(rng.uniform(1, 2, 100_000), rng.integers(-1074, -1022, 100_000)),  # subnormals
    ])
    assert tk.number_texts(values) == [str(v) for v in values.tolist()]


@pytest.mark.parametrize("v", [0, 1, -1, 42, 10**15, 2**63 - 1, -(2**63)])
def test_int_text_matches_str(v):
    assert tk.int_text(v) == str(v)


ACCEPTED = [
    "1", "-1", "+1", "1.5", ".5", "5.", "-.5", "1e5", "1E5", "1e-05", "1e+16", "1.5e+16",
    "  7  ", "\t3.25\n", "\u3000 5 \u2003", "1_000", "1_000.000_1", "1e1_0", "0_1",
    "inf", "-inf", "+inf", "Infinity", "-INFINITY", "iNf", "nan", "-nan", "NaN", "+nan",
    "1e400", "-1e400", "1e-400", "-1e-400", "4.9e-324", "2.4e-324", "2.5e-324",
    "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308",
    "0.1", "123456789012345678901234567890", "0000.0001", "\u0661\u0662", "\uff13.\uff15",
    "9007199254740993", "2.2250738585072011e-308",
]


@pytest.mark.parametrize("text", ACCEPTED, ids=repr)
def test_parse_number_accepts_what_float_accepts(text):
    expected = float(text)
    got = tk.parse_number(text)
    assert got is not None
    if math.isnan(expected):
        assert math.isnan(got)
    else:
        assert struct.pack("<d", got) == struct.pack("<d", expected)


REJECTED = [
    "", " ", "e5", ".", "-", "+", "1e", "1e+", "1.5.2", "1,5", "1 5", "_1", "1_", "1__0",
    "1_.5", "1._5", "1e_5", "1_e5", "0x10", "inf5", "infinit", "nana", "in f", "--1", "+-1",
    "1e5.0", "None", "1d5", "abc", "\u00bd", "1\x00",
]


@pytest.mark.parametrize("text", REJECTED, ids=repr)
def test_parse_number_rejects_what_float_rejects(text):
    with pytest.raises(ValueError):
        float(text)
    assert tk.parse_number(text) is None


def test_parse_number_round_trips_number_text():
    values = _random_doubles(50_000, 3)
    for v in values.tolist():
        assert tk.parse_number(tk.number_text(v)) == v


@pytest.mark.parametrize(
    "v, delta, expected",
    [
        (1.0, 0.0001, 1.0001),
        (1e11, 0.0001, 1e11 + 0.0001),
        (1.7e12, 0.0001, np.nextafter(1.7e12, np.inf)),
        (1.7e13, 0.0001, np.nextafter(1.7e13, np.inf)),
        (-2e17, -0.0001, np.nextafter(-2e17, -np.inf)),
        (2e17, 0.0001, np.nextafter(2e17, np.inf)),
    ],
)
def test_step_past_always_moves_beyond_the_value(v, delta, expected):
    got = tk.step_past(v, delta)
    assert got == expected
    assert (got > v) if delta > 0 else (got < v)
