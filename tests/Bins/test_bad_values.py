"""Values the binning cannot take as they come: infinite values and values beyond float32. Each gives
its right result or a clear error naming the input."""
import contextlib
import io

import numpy as np
import pandas as pd
import pytest

from quorvex import Bins
from quorvex.Glosset import Glosset


def quiet(call, *args, **kw):
    with contextlib.redirect_stdout(io.StringIO()):
        return call(*args, **kw)


@pytest.fixture(scope="module")
def debt(hmeq):
    """DEBTINC and BAD, and the rows of five DEBTINC values."""
    X = hmeq[["DEBTINC"]].copy()
    return X, hmeq["BAD"], X["DEBTINC"].dropna().index[:5]


def with_values(X, rows, value):
    X = X.copy()
    X.loc[rows, "DEBTINC"] = value
    return X


@pytest.mark.parametrize("sign", [1, -1], ids=["+inf", "-inf"])
@pytest.mark.parametrize("settings", [{}, {"default_mono": "A"}, {"default_mono": "L+", "optBin_prcs": 3}],
                         ids=["no shape", "suggested shape", "rising"])
def test_infinite_values_are_binned_as_the_values_beyond_the_finite_range(debt, sign, settings):
    X, y, rows = debt
    infinite = with_values(X, rows, sign * np.inf)
    # The outer bins take what lies beyond the finite range: the infinities count as its extreme.
    extreme = X["DEBTINC"].drop(rows).max() if sign > 0 else X["DEBTINC"].drop(rows).min()
    at_extreme = with_values(X, rows, extreme)
    train = {"train": infinite} if settings.get("default_mono") == "A" else infinite
    bins = quiet(Bins.OptBin, train, {"train": y} if isinstance(train, dict) else y, train_name="train",
                 **settings)["DEBTINC"]
    reference = quiet(Bins.OptBin, {"train": at_extreme} if isinstance(train, dict) else at_extreme,
                      {"train": y} if isinstance(train, dict) else y, train_name="train", **settings)["DEBTINC"]
    assert bins == reference and len(bins) > 5
    # The statistics widen the outer bin to the infinity and count its rows there.
    stats = Bins.get_bins_stats(infinite, y, {"DEBTINC": list(bins)})["DEBTINC"]
    outer = stats.iloc[-2] if sign > 0 else stats.iloc[0]  # "{None}" comes last
    assert ("inf]" if sign > 0 else "[-inf") in outer["Bins"]
    ref_stats = Bins.get_bins_stats(at_extreme, y, {"DEBTINC": list(bins)})["DEBTINC"]
    assert stats["Quantity"].tolist() == ref_stats["Quantity"].tolist()
    woe = Bins.trans_woe_value(infinite, {"DEBTINC": stats})["DEBTINC"]
    assert (woe.loc[rows] == outer["woe"]).all()


def test_a_suggestion_reads_infinite_values_as_the_extremes(debt):
    X, y, rows = debt
    top = X["DEBTINC"].drop(rows).max()
    for value, extreme in [(np.inf, top), (-np.inf, X["DEBTINC"].drop(rows).min())]:
        got = quiet(Bins.MonoSuggest, {"train": with_values(X, rows, value)}, {"train": y})
        assert got == quiet(Bins.MonoSuggest, {"train": with_values(X, rows, extreme)}, {"train": y})


def test_a_column_of_nothing_but_infinities_is_refused_naming_the_variable():
    X = pd.DataFrame({"v": [np.inf, -np.inf, np.nan, np.inf] * 5})
    with pytest.raises(ValueError) as info:
        quiet(Bins.OptBin, X, pd.Series([0, 1] * 10))
    assert str(info.value) == Glosset["4204"] % ("x", "inf")
    assert info.value.__notes__ == [Glosset["1043"] % ("v",)]


def test_values_beyond_float32_are_binned_with_exact_cut_points():
    rng = np.random.default_rng(0)
    x = rng.normal(size=50000) * 1000
    y = x + 1000 * rng.normal(size=50000) > 500
    x[:3] = 1e39
    bins = quiet(Bins.OptBin, pd.DataFrame({"x": x}), y)["x"]
    assert len(bins) > 5 and bins[-1].endswith(",1e+39]")
    cuts = [float(b[1:].split(",")[0]) for b in bins[1:]]
    rounded = set(np.round(x[3:]))  # the values as binned: rounded to units
    assert all(c in rounded for c in cuts)
    stats = Bins.get_bins_stats(pd.DataFrame({"x": x}), pd.Series(y.astype(int)), {"x": bins})["x"]
    assert stats["Quantity"].sum() == 50000 and stats["Event rate"].is_monotonic_increasing
