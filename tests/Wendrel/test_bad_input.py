"""Inputs fit refuses before any work, each with a ValueError naming it."""
import re

import numpy as np
import pandas as pd
import pytest

from quorvex import Wendrel
from quorvex.Glosset import Glosset
from test_search import synthetic


def text(key, *values):
    return re.escape(Glosset[key] % values)


def case(n=600):
    X, y = synthetic()
    y = y.rename("BAD")
    w = pd.Series(np.linspace(0.5, 2.0, n), name="wt")
    return X, y, w


def beyond_int64(X):
    """A uint64 column whose values a float holds, one beyond the int64 range."""
    values = np.ones(len(X), dtype=np.uint64)
    values[3] = 2**63 + 5
    return pd.Series(values, index=X.index)


def with_value(s, row, value):
    s = s.astype(float).copy()
    s.iloc[row] = value
    return s


CASES = {
    "target 0.5": ({}, lambda X, y, w: {"y": with_value(y, 7, 0.5)}, text("4034", "y['BAD']", 0.5, 7)),
    "target 2 as an array": ({}, lambda X, y, w: {"y": with_value(y, 0, 2.0).to_numpy()},
                             text("4034", "y", 2.0, 0)),
    "validation target missing": ({}, lambda X, y, w: {"X_val": X, "y_val": with_value(y, 3, np.nan)},
                                  text("4035", "y_val['BAD']", 3, 1)),
    "recoded target holds another label": ({"y_label": {"unevent": "good", "event": "bad"}},
                                           lambda X, y, w: {"y": y.map({0: "good", 1: "bad"}).astype(object)
                                                            .where(y.index != 4, "ugly")}, "ugly"),
    "missing weight": ({}, lambda X, y, w: {"sample_weight": with_value(w, 2, np.nan)},
                       text("4027", "sample_weight['wt']", 2, 1)),
    "negative weight": ({}, lambda X, y, w: {"sample_weight": with_value(w, 2, -1.0)},
                        text("4028", "sample_weight['wt']", -1.0, 2)),
    "infinite validation weight": ({}, lambda X, y, w: {"sample_weight_val": with_value(w, 9, np.inf)},
                                   text("4028", "sample_weight_val['wt']", np.inf, 9)),
    "weights summing to 0": ({}, lambda X, y, w: {"sample_weight": w * 0},
                             text("3853", "sample_weight['wt']", 0.0)),
    "validation weights summing to 0": ({}, lambda X, y, w: {"X_val": X, "y_val": y, "sample_weight_val": w * 0},
                                        text("3853", "sample_weight_val['wt']", 0.0)),
    "one class": ({}, lambda X, y, w: {"y": y * 0}, text("4400", "y['BAD']", 0, "non-event")),
    "one class after y_label": ({"y_label": {"unevent": "good", "event": "bad"}},
                                lambda X, y, w: {"y": pd.Series("bad", index=y.index, name="BAD")},
                                text("4400", "y['BAD']", "'bad'", "event")),
    "events of weight 0": ({}, lambda X, y, w: {"sample_weight": w.where(y == 0, 0.0)},
                           text("4401", "y['BAD']", 0, "non-event", "sample_weight['wt']")),
    "non-events of weight 0": ({}, lambda X, y, w: {"sample_weight": w.where(y == 1, 0.0)},
                               text("4401", "y['BAD']", 1, "event", "sample_weight['wt']")),
    "validation set of one class": ({}, lambda X, y, w: {"X_val": X, "y_val": y * 0 + 1},
                                    text("4402", "y_val['BAD']", 1, "event", "roc_auc")),
    "validation events of weight 0": ({"measure": "r2"},
                                      lambda X, y, w: {"X_val": X.iloc[::2], "y_val": y,
                                                       "sample_weight_val": w.where(y == 0, 0.0)},
                                      text("4403", "y_val['BAD']", 0, "non-event", "sample_weight_val['wt']", "r2")),
    "training rows weighed for validation": ({}, lambda X, y, w: {"sample_weight_val": w.where(y == 1, 0.0)},
                                             text("4403", "y['BAD']", 1, "event", "sample_weight_val['wt']",
                                                  "roc_auc")),
    "missing value in X": ({}, lambda X, y, w: {"X": X.assign(c_g1=with_value(X["c_g1"], 7, np.nan))},
                           text("4408", "X['c_g1']", "nan", 7)),
    "infinite value in X": ({}, lambda X, y, w: {"X": X.assign(noise=with_value(X["noise"], 11, -np.inf))},
                            text("4408", "X['noise']", "-inf", 11)),
    "unsigned value beyond int64 in X": ({}, lambda X, y, w: {"X": X.assign(big=beyond_int64(X))},
                                         text("3166", "X['big']", 2**63 + 5)),
    "forced constant column": ({"user_save_cols": ["a_g1", "zero"]}, None,
                               text("4409", "user_save_cols", ["a_g1", "zero"], ["zero"])),
    "forced columns dependent on the weighted rows": (
        {"user_save_cols": ["a_g1", "b_g2", "part"]},
        lambda X, y, w: {"X": X.assign(part=X["a_g1"].where(X.index < 300, 0.0)),
                         "sample_weight": w.where(X.index < 300, 0.0)},
        text("4409", "user_save_cols", ["a_g1", "b_g2", "part"], ["part"])),
    "one row": ({}, lambda X, y, w: {"X": X.iloc[:1], "y": y.iloc[:1]}, text("4406", "X")),
    "one row of weight": ({}, lambda X, y, w: {"sample_weight": w.where(X.index == 4, 0.0)},
                          text("4407", "X", "sample_weight['wt']", 4)),
    "fea_cnt -1": ({"fea_cnt": -1}, None, text("3805", -1)),
    "fea_cnt 2.5": ({"fea_cnt": 2.5}, None, text("3805", 2.5)),
    "fea_cnt True": ({"fea_cnt": True}, None, text("3805", True)),
    "measure_frac 0": ({"measure_frac": 0}, None, text("3806")),
    "measure_frac 0.0": ({"measure_frac": 0.0}, None, text("3806")),
    # A share or count that keeps fewer than two validation rows: the search ended at once with an empty model.
    "measure_frac keeping no row": ({"measure_frac": 0.0005}, None, text("4837", 0.0005, 0, 600, "roc_auc")),
    "measure_frac keeping one row": ({"measure_frac": 0.002}, None, text("4837", 0.002, 1, 600, "roc_auc")),
    "measure_frac keeping the lowest row": ({"measure_frac": -1}, None, text("4837", -1, 1, 600, "roc_auc")),
    "measure_frac keeping one validation row": ({"measure_frac": 0.01},
                                                lambda X, y, w: {"X_val": X.iloc[:120], "y_val": y.iloc[:120]},
                                                text("4837", 0.01, 1, 120, "roc_auc")),
    "pvalue_max 0": ({"pvalue_max": 0}, None, text("3807", "pvalue_max", 0)),
    "vif_max -1": ({"vif_max": -1}, None, text("3807", "vif_max", -1)),
    "corr_max nan": ({"corr_max": float("nan")}, None, text("3807", "corr_max", float("nan"))),
}


@pytest.mark.parametrize("settings, make, message", CASES.values(), ids=CASES.keys())
def test_refused_before_any_work(monkeypatch, settings, make, message):
    X, y, w = case()
    args = {"X": X, "y": y, **(make(X, y, w) if make else {})}
    monkeypatch.setattr(Wendrel, "Logit", lambda *a, **k: pytest.fail("a model was fitted"))
    monkeypatch.setattr(Wendrel, "GLM", lambda *a, **k: pytest.fail("a model was fitted"))
    with pytest.raises(ValueError, match=message):
        Wendrel.LogisticReg(**settings).fit(**args)


@pytest.mark.parametrize("fixed, make, message", [
    (["a_g1"], lambda X, y, w: {"y": with_value(y, 7, 0.5)}, text("4034", "y['BAD']", 0.5, 7)),
    (["a_g1"], lambda X, y, w: {"sample_weight": with_value(w, 2, np.nan)},
     text("4027", "sample_weight['wt']", 2, 1)),
    (["a_g1"], lambda X, y, w: {"y": y * 0}, text("4400", "y['BAD']", 0, "non-event")),
    (["a_g1", "c_g1"], lambda X, y, w: {"X": X.assign(c_g1=with_value(X["c_g1"], 3, np.inf))},
     text("4408", "X['c_g1']", "inf", 3)),
    (["a_g1", "big"], lambda X, y, w: {"X": X.assign(big=beyond_int64(X))}, text("3166", "X['big']", 2**63 + 5)),
    (["a_g1", "zero"], None, text("4409", "user_set_cols", ["a_g1", "zero"], ["zero"])),
    (["a_g1"], lambda X, y, w: {"X": X.iloc[:1], "y": y.iloc[:1]}, text("4406", "X")),
], ids=["target 0.5", "missing weight", "one class", "infinite value", "unsigned value beyond int64",
        "constant column", "one row"])
def test_the_fixed_path_refuses_them_too(monkeypatch, fixed, make, message):
    X, y, w = case()
    monkeypatch.setattr(Wendrel, "Logit", lambda *a, **k: pytest.fail("a model was fitted"))
    with pytest.raises(ValueError, match=message):
        Wendrel.LogisticReg(user_set_cols=fixed).fit(**{"X": X, "y": y, **(make(X, y, w) if make else {})})


@pytest.mark.parametrize("settings, make", [
    ({"user_set_cols": ["a_g1", "b_g2"]}, lambda X, y: {"X": X.assign(c_g1=with_value(X["c_g1"], 3, np.nan))}),
    ({"measure": "aic"}, lambda X, y: {"X_val": X, "y_val": y * 0}),
], ids=["a missing value outside the fixed columns", "a validation set of one class under aic"])
def test_what_the_fit_does_not_read_is_not_refused(settings, make, capsys):
    X, y, _ = case()
    assert Wendrel.LogisticReg(**settings).fit(**{"X": X, "y": y, **make(X, y)}) is not None


LINEAR_CASES = {
    "missing value in X": ({}, lambda X, y, w: {"X": X.assign(b_g2=with_value(X["b_g2"], 5, np.nan))},
                           text("4408", "X['b_g2']", "nan", 5)),
    "infinite value in X": ({}, lambda X, y, w: {"X": X.assign(b_g2=with_value(X["b_g2"], 8, np.inf))},
                            text("4408", "X['b_g2']", "inf", 8)),
    "unsigned value beyond int64 in X": ({}, lambda X, y, w: {"X": X.assign(big=beyond_int64(X))},
                                         text("3166", "X['big']", 2**63 + 5)),
    "forced constant column": ({"user_save_cols": ["zero"]}, None,
                               text("4409", "user_save_cols", ["zero"], ["zero"])),
    "fixed columns, one the sum of two": ({"user_set_cols": ["a_g1", "b_g2", "sum"]},
                                          lambda X, y, w: {"X": X.assign(sum=X["a_g1"] + 2 * X["b_g2"])},
                                          text("4409", "user_set_cols", ["a_g1", "b_g2", "sum"], ["sum"])),
    "weighted fixed columns, one constant on the rows of weight": (
        {"user_set_cols": ["a_g1", "step"]},
        lambda X, y, w: {"X": X.assign(step=(X.index >= 300).astype(float)), "sample_weight": w.where(X.index < 300, 0.0)},
        text("4409", "user_set_cols", ["a_g1", "step"], ["step"])),
    "one row": ({}, lambda X, y, w: {"X": X.iloc[:1], "y": y.iloc[:1]}, text("4406", "X")),
    "one row of weight": ({"user_set_cols": ["a_g1"]}, lambda X, y, w: {"sample_weight": w.where(X.index == 9, 0.0)},
                          text("4407", "X", "sample_weight['wt']", 9)),
}


@pytest.mark.parametrize("settings, make, message", LINEAR_CASES.values(), ids=LINEAR_CASES.keys())
def test_the_linear_fit_refuses_before_any_work(monkeypatch, settings, make, message):
    X, _, w = case()
    y = pd.Series(np.linspace(0, 1, len(X)), name="amount")
    args = {"X": X, "y": y, **(make(X, y, w) if make else {})}
    monkeypatch.setattr(Wendrel, "OLS", lambda *a, **k: pytest.fail("a model was fitted"))
    monkeypatch.setattr(Wendrel, "WLS", lambda *a, **k: pytest.fail("a model was fitted"))
    with pytest.raises(ValueError, match=message):
        Wendrel.LinearReg(**settings).fit(**args)


@pytest.mark.parametrize("settings", [
    {"measure_frac": 0, "measure": "aic"}, {"measure_frac": -0.5}, {"measure_frac": 5}, {"fea_cnt": 0},
    {"fea_cnt": 3.0}, {"pvalue_max": None, "vif_max": None, "corr_max": None}, {"measure_frac": 0.0025},
    {"measure_frac": 0.0005, "measure": "bic"}, {"measure_frac": -2},
], ids=["0 with aic", "a negative share", "a count", "fea_cnt 0", "fea_cnt 3.0", "limits off", "a share of 2 rows",
        "a tiny share with bic", "the lowest 2 rows"])
def test_settings_at_the_edge_are_taken(settings):
    X, y, _ = case()
    assert Wendrel.LogisticReg(**settings).fit(X, y) is not None


def test_a_linear_target_must_be_finite():
    X, _, _ = case()
    y = pd.Series(np.linspace(0, 1, len(X)), name="amount")
    y.iloc[5] = np.inf
    with pytest.raises(ValueError, match=text("3851", "y['amount']", np.inf, 5)):
        Wendrel.LinearReg().fit(X, y)
