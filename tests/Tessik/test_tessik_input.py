"""What fit refuses before any model is fitted: a target that is not 0/1 (after y_label) or not a finite
number, row weights that are missing, infinite, negative or sum to nothing, and limits that are not
positive; each error names the argument, its column and the offending value."""
import numpy as np
import pandas as pd
import pytest

from quorvex import Tessik
from quorvex.Glosset import Glosset
from tessik_data import logistic_table

X, Y = logistic_table(n=60)
X.index = Y.index = range(100, 160)


class Watched(Tessik.LogisticReg):
    """Counts the models fitted."""
    fits = 0

    def _regression(self, in_vars, standardized=False):
        type(self).fits += 1
        return super()._regression(in_vars, standardized)


class WatchedLinear(Tessik.LinearReg):
    fits = 0

    def _regression(self, in_vars, standardized=False):
        type(self).fits += 1
        return super()._regression(in_vars, standardized)


def with_value(series, row, value, name=None):
    out = series.astype(float if series.dtype.kind in "biuf" else object)
    out[row] = value
    return out.rename(name)


ONES = pd.Series(1.0, index=Y.index)


@pytest.mark.parametrize("cls, settings, key, values", [
    (Watched, {"y": Y * 2}, "4034", ("y", "2", "101")),
    (Watched, {"y": with_value(Y, 103, 0.5, "BAD")}, "4034", ("y['BAD']", "0.5", "103")),
    (Watched, {"y": with_value(Y, 104, np.nan, "BAD")}, "4035", ("y['BAD']", "104", 1)),
    (Watched, {"y": with_value(Y.map({0: "good", 1: "bad"}), 105, None),
               "y_label": {"unevent": "good", "event": "bad"}}, "4035", ("y", "105", 1)),
    (WatchedLinear, {"y": with_value(Y, 106, np.inf)}, "3851", ("y", "inf", "106")),
    (Watched, {"fit_weight": with_value(ONES, 107, np.nan, "w")}, "4027", ("fit_weight['w']", "107", 1)),
    (WatchedLinear, {"fit_weight": with_value(ONES, 108, -0.5)}, "4028", ("fit_weight", "-0.5", "108")),
    (Watched, {"fit_weight": with_value(ONES, 109, np.inf)}, "4028", ("fit_weight", "inf", "109")),
    (Watched, {"fit_weight": ONES * 0}, "3853", ("fit_weight", "0.0")),
    (Watched, {"fit_weight": np.r_[np.zeros(59), np.nan]}, "4027", ("fit_weight", "59", 1)),
    (Watched, {"measure": "roc_auc", "measure_weight": with_value(ONES, 110, np.nan)}, "4027",
     ("measure_weight", "110", 1)),
    (Watched, {"measure": "roc_auc", "kw_measure_args": {"sample_weight": ONES * 0}}, "3853",
     ("measure_weight", "0.0")),
    (Watched, {"measure": "roc_auc", "measure_y": with_value(Y, 111, 0.5)}, "4034", ("measure_y", "0.5", "111")),
    (Watched, {"measure": "roc_auc", "measure_y": with_value(Y, 112, np.nan)}, "4035", ("measure_y", "112", 1)),
    (Watched, {"pvalue_max": 0}, "3854", ("pvalue_max", "0")),
    (WatchedLinear, {"vif_max": -3}, "3854", ("vif_max", "-3")),
    (Watched, {"corr_max": np.nan}, "3854", ("corr_max", "nan")),
], ids=["target 0/2", "target 0.5", "missing target", "missing after y_label", "infinite linear target",
        "missing weight", "negative weight", "infinite weight", "weights sum to 0", "weights of an array",
        "missing measure weight", "measure weights sum to 0", "measure target 0.5", "missing measure target",
        "p-value limit 0", "negative vif limit", "missing correlation limit"])
def test_refused_before_any_fit(cls, settings, key, values):
    settings = {"n_core": 1, **settings}
    y = settings.pop("y", Y)
    cls.fits = 0
    with pytest.raises(ValueError) as info:
        cls(X, y, **settings).fit()
    assert str(info.value) == Glosset[key] % values
    assert cls.fits == 0


@pytest.mark.parametrize("cls, settings", [
    (Tessik.LogisticReg, {"measure": "aic", "measure_y": Y * 2}),
    (Tessik.LinearReg, {"y": Y * 0.5, "fit_weight": np.r_[np.zeros(59), 2.0] + ONES.to_numpy()}),
    (Tessik.LogisticReg, {"fit_weight": np.r_[np.zeros(30), np.ones(30)], "pvalue_max": 1e-300, "vif_max": np.inf}),
], ids=["measure target unread by the criterion", "continuous linear target", "zero weights and tiny limits"])
def test_accepted_at_the_edges(cls, settings, capsys):
    settings = {"n_core": 1, "iter_num": 1, **settings}
    y = settings.pop("y", Y)
    in_vars, clf, *_ = cls(X, y, **settings).fit()
    assert len(in_vars) <= 1
    capsys.readouterr()


def with_cell(column, row, value):
    return X.assign(**{column: with_value(X[column], row, value)})


ZERO = X.assign(zero=0.0)


@pytest.mark.parametrize("settings, key, values", [
    ({"y": Y * 0}, "4400", ("y", "0", "non-event")),
    ({"y": Y.map({0: "bad", 1: "bad"}), "y_label": {"unevent": "good", "event": "bad"}}, "4400",
     ("y", "1", "event")),
    ({"fit_weight": ONES.where(Y == 0, 0.0)}, "4401", ("y", "0", "non-event", "fit_weight")),
    ({"fit_weight": ONES.where(Y == 1, 0.0).rename("w")}, "4401", ("y", "1", "event", "fit_weight['w']")),
    ({"measure": "roc_auc", "measure_y": (Y * 0).rename("BAD")}, "4402",
     ("measure_y['BAD']", "0", "non-event", "roc_auc")),
    ({"measure": "roc_auc", "measure_weight": ONES.where(Y == 0, 0.0)}, "4403",
     ("measure_y", "0", "non-event", "measure_weight", "roc_auc")),
    ({"X": with_cell("c", 105, np.nan)}, "4408", ("X['c']", "nan", "105")),
    ({"X": with_cell("noise", 131, np.inf)}, "4408", ("X['noise']", "inf", "131")),
    ({"X": X.assign(big=pd.Series(2**63 + 5, index=X.index, dtype="uint64"))}, "3166", ("X['big']", 2**63 + 5)),
    ({"X": ZERO, "user_save_cols": ["a", "zero"]}, "4409", ("user_save_cols", ["a", "zero"], ["zero"])),
    ({"X": X.assign(twin=2 * X["a"]), "user_set_cols": ["a", "b", "twin"]}, "4409",
     ("user_set_cols", ["a", "b", "twin"], ["twin"])),
    ({"X": X.iloc[:1], "y": Y.iloc[:1]}, "4406", ("X",)),
    ({"fit_weight": ONES.where(Y.index == 107, 0.0)}, "4407", ("X", "fit_weight", "107")),
], ids=["one class", "one class after y_label", "events of weight 0", "non-events of weight 0",
        "measure rows of one class", "measure events of weight 0", "missing value in X", "infinite value in X",
        "unsigned value beyond int64 in X", "forced constant column", "fixed column twice another", "one row",
        "one row of weight"])
def test_the_logistic_fit_refuses_its_data_before_any_fit(settings, key, values):
    settings = {"n_core": 1, **settings}
    data, y = settings.pop("X", X), settings.pop("y", Y)
    Watched.fits = 0
    with pytest.raises(ValueError) as info:
        Watched(data, y, **settings).fit()
    assert str(info.value) == Glosset[key] % values
    assert Watched.fits == 0


@pytest.mark.parametrize("settings, key, values", [
    ({"X": with_cell("b", 120, np.nan)}, "4408", ("X['b']", "nan", "120")),
    ({"X": with_cell("b", 121, -np.inf), "user_set_cols": ["a", "b"]}, "4408", ("X['b']", "-inf", "121")),
    ({"X": ZERO, "user_save_cols": ["zero"]}, "4409", ("user_save_cols", ["zero"], ["zero"])),
    ({"X": X.assign(total=X["a"] - X["b"]), "user_set_cols": ["a", "b", "total"], "fit_weight": ONES * 2}, "4409",
     ("user_set_cols", ["a", "b", "total"], ["total"])),
    ({"X": X.iloc[:1], "y": Y.iloc[:1]}, "4406", ("X",)),
    ({"fit_weight": ONES.where(Y.index == 150, 0.0)}, "4407", ("X", "fit_weight", "150")),
], ids=["missing value in X", "infinite value in a fixed column", "forced constant column",
        "weighted fixed column the difference of two", "one row", "one row of weight"])
def test_the_linear_fit_refuses_its_data_before_any_fit(settings, key, values):
    settings = {"n_core": 1, **settings}
    data, y = settings.pop("X", X), settings.pop("y", Y * 0.5)
    WatchedLinear.fits = 0
    with pytest.raises(ValueError) as info:
        WatchedLinear(data, y, **settings).fit()
    assert str(info.value) == Glosset[key] % values
    assert WatchedLinear.fits == 0


@pytest.mark.parametrize("settings", [
    {"X": with_cell("c", 110, np.nan), "user_set_cols": ["a", "b"]},
    {"measure": "aic", "measure_y": Y * 0},
], ids=["a missing value outside the fixed columns", "measure rows of one class under aic"])
def test_what_the_fit_does_not_read_is_not_refused(settings, capsys):
    settings = {"n_core": 1, "iter_num": 1, **settings}
    data = settings.pop("X", X)
    in_vars, *_ = Tessik.LogisticReg(data, Y, **settings).fit()
    assert in_vars
    capsys.readouterr()
