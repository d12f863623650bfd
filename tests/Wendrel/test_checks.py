import math
import types

import numpy as np
import pandas as pd
import pytest

from quorvex import Index, Wendrel

ALL_KEYS = ["check_sign", "check_pvalue", "check_group", "check_perf", "perf", "check_vif", "vif_max",
            "check_corr", "corr_max"]


def fake(params, pvalues=None, aic=100.0):
    """A fitted model as the checks read it: params and p-values by name, "const" first."""
    names = list(params)
    pvalues = pvalues or {n: 0.01 for n in names}
    return types.SimpleNamespace(params=pd.Series(params, index=names, dtype=float),
                                 pvalues=pd.Series([pvalues[n] for n in names], index=names, dtype=float),
                                 aic=aic, bic=aic)


def with_correlation(r, n=200, seed=0):
    """Columns u, v with a sample correlation of exactly r (to rounding), and an unrelated w."""
    rng = np.random.default_rng(seed)
    z = rng.normal(size=(n, 3))
    q, _ = np.linalg.qr(z - z.mean(axis=0))
    u, e, w = (q * np.sqrt(n)).T
    return pd.DataFrame({"u": u, "v": r * u + np.sqrt(1 - r * r) * e, "w": w})


def record(prepared, estimator, X, curr_perf=-200.0, check_all=False, **settings):
    clf = prepared(measure="aic", cols=X.columns, **settings)
    y = pd.Series(np.arange(len(X)) % 2, index=X.index)
    return clf._check(curr_perf, estimator, X, X, y, None, {}, check_all)


def test_a_sign_failure_stops_the_record(prepared):
    X = with_correlation(0.1)
    rec = record(prepared, fake({"const": 0.1, "u": -1.0, "v": 1.0}), X[["u", "v"]], coef_sign={"u": "+"})
    assert rec == {"check_sign": False}


def test_a_measure_failure_stops_before_vif(prepared):
    X = with_correlation(0.1)
    rec = record(prepared, fake({"const": 0.1, "u": 1.0, "v": 1.0}, aic=300.0), X[["u", "v"]])
    assert rec == {"check_sign": True, "check_pvalue": True, "check_group": True, "check_perf": False, "perf": -300.0}


def test_every_check_passing(prepared):
    X = with_correlation(0.5)
    rec = record(prepared, fake({"const": 0.1, "u": 1.0, "v": 1.0}), X[["u", "v"]])
    assert list(rec) == ALL_KEYS
    assert all(rec[k] is True for k in ALL_KEYS if k.startswith("check_"))
    assert rec["perf"] == -100.0
    assert rec["vif_max"] == pytest.approx(1 / (1 - 0.25))
    assert rec["corr_max"] == 0.5


def test_check_all_records_every_failure(prepared):
    X = with_correlation(0.9)
    est = fake({"const": 0.1, "u": -1.0, "v": 1.0}, {"const": 0.9, "u": 0.2, "v": 0.01}, aic=300.0)
    rec = record(prepared, est, X[["u", "v"]], check_all=True, coef_sign={"u": "+"})
    assert list(rec) == ALL_KEYS
    assert [rec[k] for k in ALL_KEYS if k.startswith("check_")] == [False, False, True, False, False, False]
    assert rec["corr_max"] == 0.9


def test_measure_equal_to_the_current_one_fails(prepared):
    X = with_correlation(0.1)
    rec = record(prepared, fake({"const": 0.0, "u": 1.0}), X[["u"]], curr_perf=-100.0)
    assert rec["check_perf"] is False


@pytest.mark.parametrize("coef, rule, ok", [(0.0, "+", False), (0.0, "-", False), (0.3, "+", True),
                                            (-0.3, "-", True), (np.nan, "+", False)])
def test_sign_rule(prepared, coef, rule, ok):
    clf = prepared(cols=["u"], coef_sign={"u": rule})
    assert clf._check_sign(fake({"const": 1.0, "u": coef})) is ok


def test_sign_rule_on_the_constant_and_no_p_value_rule_on_it(prepared):
    clf = prepared(cols=["u"], coef_sign={"const": "+"})
    assert clf._check_sign(fake({"const": -1.0, "u": 1.0})) is False
    assert clf._check_pvalue(fake({"const": -1.0, "u": 1.0}, {"const": 0.9, "u": 0.05})) is True


@pytest.mark.parametrize("pvalue, ok", [(0.05, True), (0.0501, False), (np.nan, False)])
def test_p_value_limit_is_inclusive(prepared, pvalue, ok):
    assert prepared()._check_pvalue(fake({"const": 0.0, "u": 1.0}, {"const": 0.5, "u": pvalue})) is ok


@pytest.mark.parametrize("quota, ok", [(2, True), (1, False)])
def test_group_quota_is_inclusive_and_ungrouped_names_are_not_counted(prepared, quota, ok):
    clf = prepared(X_group_format="_g", cnt_in_group={"A": quota})
    est = fake({"const": 0.0, "x1_A": 1.0, "x2_A": 1.0, "x3_B": 1.0, "x4_B": 1.0, "z": 1.0})
    assert clf._check_group(est) is ok


def test_limits_equal_to_the_value_pass(prepared):
    X = with_correlation(0.5)
    vif = Index.VIF(X)["VIF Factor"].max()
    clf = prepared(vif_max=vif, corr_max=round(X.corr().where(~np.eye(3, dtype=bool)).max().max(), 4))
    assert clf._check_vif(X) == (True, vif)
    assert clf._check_corr(X)[0] is True


@pytest.mark.parametrize("attr, freed, still", [
    ("coef_incorret_cols", "_check_sign", "_check_pvalue"),
    ("given_large_pvalue_cols", "_check_pvalue", "_check_sign"),
])
def test_an_exemption_frees_its_check_only(prepared, attr, freed, still):
    clf = prepared(cols=["u", "v"], coef_sign={"u": "+", "v": "+"})
    est = fake({"const": 0.0, "u": -1.0, "v": 1.0}, {"const": 0.5, "u": 0.4, "v": 0.01})
    assert getattr(clf, freed)(est) is False and getattr(clf, still)(est) is False
    setattr(clf, attr, ["u"])
    assert getattr(clf, freed)(est) is True and getattr(clf, still)(est) is False


def test_vif_exemption(prepared):
    X = with_correlation(0.95)[["u", "v", "w"]]
    clf = prepared(user_save_cols=["u", "v"])
    ok, largest = clf._check_vif(X)
    assert not ok and largest > 10
    clf.given_large_vif_cols = ["u", "v"]
    assert clf._check_vif(X) == (True, pytest.approx(Index.VIF(X).loc["w", "VIF Factor"]))
    clf.given_large_vif_cols = ["u", "v", "w"]
    ok, largest = clf._check_vif(X)
    assert ok is False and math.isnan(largest)


@pytest.mark.parametrize("r, forced, ok, largest", [
    (-0.95, [], True, -0.95),           # the largest signed correlation, not the largest absolute one
    (0.70004, [], True, 0.7),           # compared after rounding
    (0.99, ["u", "v"], True, None),     # free pairs only: w with u and v
])
def test_correlation_rule(prepared, r, forced, ok, largest):
    X = with_correlation(r)
    cols = ["u", "v", "w"] if forced else ["u", "v"]
    got_ok, got = prepared(user_save_cols=forced)._check_corr(X[cols])
    assert got_ok is ok
    if largest is None:
        assert abs(got) < 0.2
    else:
        assert got == largest


def test_one_variable_and_all_forced(prepared):
    X = with_correlation(0.99)
    clf = prepared(user_save_cols=["u", "v"])
    assert clf._check_vif(X[["u"]]) == (True, 0) and clf._check_corr(X[["u"]]) == (True, 0)
    assert clf._check_corr(X[["u", "v"]]) == (True, None)


@pytest.mark.parametrize("setting", ["vif_max", "corr_max"])
def test_a_limit_of_none_switches_its_check_off(prepared, setting):
    X = with_correlation(0.99)
    clf = prepared(**{setting: None})
    check = clf._check_vif if setting == "vif_max" else clf._check_corr
    assert check(X) == (True, None)
    rec = record(prepared, fake({"const": 0.0, "u": 1.0, "v": 1.0, "w": 1.0}), X, check_all=True, **{setting: None})
    assert rec[setting] is None and rec["check_" + setting[:-4]] is True
