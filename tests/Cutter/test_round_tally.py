import numpy as np
import pandas as pd
import pytest

from quorvex import Cutter

SPECIAL = ["{-999}"]


def _case(kind):
    rng = np.random.default_rng(7)
    n = 30000
    if kind == "many decimals, specials, missing":
        x = rng.normal(0, 1000, n) + rng.random(n)
        x[rng.random(n) < 0.03] = -999.0
        x[rng.random(n) < 0.02] = np.nan
    elif kind == "whole numbers, specials":
        x = rng.integers(0, 40, n).astype(float)
        x[rng.random(n) < 0.05] = -999.0
        x[:3] = np.nan
    elif kind == "one decimal around zero":
        x = np.round(rng.normal(0, 0.4, n), 1)
    elif kind == "negative zero first":
        x = np.round(rng.normal(0, 30, n), 2)
        x[0] = -0.0
    elif kind == "values rounding onto a special":
        x = np.round(rng.normal(0, 2000, n), 1)
        x[:50] = -999.2
        x[50:80] = -999.0
    elif kind == "zeros of both signs at units":
        x = np.round(rng.normal(0, 50, n), 1)
    elif kind == "special zero":
        x = np.round(rng.normal(0, 3, n), 1)
        x[:40] = 0.0
        return pd.Series(x, name="v"), ["{0}"]
    elif kind == "special zero, ordinary values rounding to zero":
        x = rng.normal(0, 300, n) + rng.random(n)
        x[:40] = 0.0
        return pd.Series(x, name="v"), ["{0}"]
    elif kind == "few rows":
        x = np.round(rng.normal(5, 2, 500), 3)
        x[:7] = -999.0
    elif kind == "infinities":
        x = np.round(rng.normal(0, 100, n), 2)
        x[:5] = np.inf
        x[5:9] = -np.inf
    return pd.Series(x, name="v"), SPECIAL


def _reference(rounded):
    """Counts of every row of the rounded column: distinct values ascending,
    each shown as its first row holds it, and the count of missing values."""
    v = rounded.to_numpy()
    present = v[~np.isnan(v)]
    values, first, counts = np.unique(present, return_index=True, return_counts=True)
    return present[first], counts.astype(float), float(np.isnan(v).sum())


KINDS = ["many decimals, specials, missing", "whole numbers, specials", "one decimal around zero",
         "zeros of both signs at units", "negative zero first", "values rounding onto a special", "special zero",
         "special zero, ordinary values rounding to zero", "few rows", "infinities"]


@pytest.mark.parametrize("kind", KINDS)
def test_round_tally_counts_the_rounded_column_and_draws_as_auto_round_one(kind):
    x, special = _case(kind)
    np.random.seed(11)
    expected = Cutter.auto_round_one(x, special, False)
    after_plain = np.random.get_state()
    np.random.seed(11)
    rounded, values, counts, missing = Cutter._round_tally(x, special)
    after = np.random.get_state()
    assert after[2] == after_plain[2] and np.array_equal(after[1], after_plain[1])
    pd.testing.assert_series_equal(rounded, expected)
    assert np.array_equal(np.signbit(rounded.to_numpy()), np.signbit(expected.to_numpy()))
    ref_values, ref_counts, ref_missing = _reference(expected)
    if values is None:
        # Only a group of zeros met both among the special rows and the
        # ordinary ones, or zeros of both signs, leave the counts unmade.
        zeros = expected.to_numpy()[expected.to_numpy() == 0]
        assert len(np.unique(np.signbit(zeros))) == 2 or special == ["{0}"]
        return
    assert values.tolist() == ref_values.tolist()
    assert np.array_equal(np.signbit(values), np.signbit(ref_values))
    assert counts.tolist() == ref_counts.tolist()
    assert missing == ref_missing


@pytest.mark.parametrize(
    "data",
    [pd.Series(np.arange(100), name="i"), pd.Series([1.5, 2.5, np.nan], dtype="Float64", name="f"),
     pd.Series([np.nan, -999.0], name="m")],
)
def test_round_tally_of_other_columns_only_rounds(data):
    got = Cutter._round_tally(data, SPECIAL)
    assert got[1:] == (None, None, None)
    expected = Cutter.auto_round_one(data, SPECIAL, False)
    if expected is data:
        assert got[0] is data
    else:
        pd.testing.assert_series_equal(got[0], expected)
