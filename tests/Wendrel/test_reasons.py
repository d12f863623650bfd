import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm

from figures import assert_same_texts
from quorvex import Index, Wendrel
from quorvex.Glosset import Glosset
from test_search import synthetic


def test_reasons_in_their_order_with_the_criteria_themselves(prepared):
    X, y = synthetic()
    X = X.assign(twin=X["a_g1"] + np.random.default_rng(0).normal(scale=0.05, size=len(X)))
    clf = prepared(cols=X.columns, measure="aic", pvalue_max=None)
    final = sm.Logit(y, sm.add_constant(X[["a_g1"]])).fit(disp=0)
    reasons = clf._del_one_reasons(-final.aic, "twin", ["a_g1"], X, y, None, {}, X, y, None, {})
    with_twin = sm.Logit(y, sm.add_constant(X[["twin", "a_g1"]])).fit(disp=0)
    vif = Index.VIF(X[["twin", "a_g1"]])["VIF Factor"].max()
    corr = round(X["twin"].corr(X["a_g1"]), 4)
    assert_same_texts(reasons, [Glosset["0076"] % ("aic", float(with_twin.aic), float(final.aic)),
                                Glosset["0078"] % (vif, 3), Glosset["0079"] % (corr, 0.7)])


def test_every_check_failing_in_reason_order(prepared):
    X, y = synthetic()
    X = X.assign(twin_g1=X["a_g1"] + np.random.default_rng(0).normal(scale=0.01, size=len(X)))
    clf = prepared(cols=X.columns, coef_sign={"const": "+"}, X_group_format="_g", cnt_in_group={"g1": 2})
    cols = ["twin_g1", "a_g1", "c_g1"]
    args = (X, y, None, {}, X, y, None, {})
    reasons = clf._del_one_reasons(1.0, "twin_g1", ["a_g1", "c_g1"], *args)
    rec = clf._check(1.0, sm.Logit(y, sm.add_constant(X[cols])).fit(disp=0), X[cols], X, y, None, {}, True)
    assert [k for k, v in rec.items() if v is False] == [
        "check_sign", "check_pvalue", "check_group", "check_perf", "check_vif", "check_corr"]
    assert reasons == [Glosset["0077"] % ("roc_auc", rec["perf"], 1.0), Glosset["0080"] % (0.05,),
                       Glosset["0081"], Glosset["0154"], Glosset["0078"] % (rec["vif_max"], 3),
                       Glosset["0079"] % (rec["corr_max"], 0.7)]


def test_a_variable_kept_out_by_the_size_limit_passes_every_check():
    X, y = synthetic()
    est = Wendrel.LogisticReg(fea_cnt=2).fit(X, y)
    assert est.del_reasons["c_g1"] == [Glosset["0140"]]


def test_no_left_out_variable_still_gives_a_named_series():
    X, y = synthetic()
    est = Wendrel.LogisticReg().fit(X[["a_g1", "b_g2"]], y)
    assert est.del_reasons.empty and est.del_reasons.name == Glosset["0109"]


def test_fixed_variables(capsys):
    X, y = synthetic()
    fixed = ["noise", "a_g1"]
    est = Wendrel.LogisticReg(user_set_cols=fixed, user_save_cols=["zero"], coef_sign={"noise": "-"},
                              pvalue_max=1e-9, vif_max=0.5, fea_cnt=1)
    assert est.fit(X, y, X_val=X.iloc[:0], y_val=None) is est
    assert capsys.readouterr().out == ""
    assert est.in_vars is fixed
    np.testing.assert_allclose(est.estimator_.params, sm.Logit(y, sm.add_constant(X[fixed])).fit(disp=0).params)
    assert est.step_proc.to_dict("index") == {1: {Glosset["Description of the round"]: Glosset["0082"]}}
    assert est.step_proc.index.name == Glosset["Round"]
    assert list(est.del_reasons.index) == [c for c in X.columns if c not in fixed]
    assert all(r == [Glosset["0108"]] for r in est.del_reasons)
    est.del_reasons.iloc[0].append("changed")
    assert est.del_reasons.iloc[1] == [Glosset["0108"]]
    assert est.del_reasons.name == Glosset["0109"]
    assert list(est.coef.index) == ["const", *fixed] and "Standardized Coefficients" in est.coef
    assert list(est.coef_.index) == fixed and est.intercept_ == est.estimator_.params["const"]
    assert not hasattr(est, "coef_pos")


def test_fixed_variables_covering_every_column():
    X, y = synthetic()
    X = X[["a_g1", "b_g2"]]
    est = Wendrel.LogisticReg(user_set_cols=["b_g2", "a_g1"]).fit(X, y)
    assert est.del_reasons.empty and est.del_reasons.name == Glosset["0109"]
    assert list(est.estimator_.params.index) == ["const", "b_g2", "a_g1"]
