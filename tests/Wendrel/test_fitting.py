import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm

from quorvex import Wendrel
from quorvex.Glosset import Glosset


def test_logistic_fit_is_statsmodels_logit(table):
    X, y = table
    ours = Wendrel.LogisticReg()._fit(X, y)
    ref = sm.Logit(y, sm.add_constant(X)).fit(disp=0)
    assert list(ours.params.index) == ["const", *X.columns]
    np.testing.assert_allclose(ours.params, ref.params, rtol=1e-10)
    np.testing.assert_allclose(ours.pvalues, ref.pvalues, rtol=1e-8)


def test_weighted_logistic_fit_counts_rows_as_often_as_their_weight(table):
    X, y = table
    w = pd.Series(np.random.default_rng(5).integers(1, 4, len(y)))
    ours = Wendrel.LogisticReg()._fit(X, y, w)
    rows = np.repeat(np.arange(len(y)), w)
    ref = sm.Logit(y.iloc[rows].reset_index(drop=True),
                   sm.add_constant(X).iloc[rows].reset_index(drop=True)).fit(disp=0)
    np.testing.assert_allclose(ours.params, ref.params, rtol=1e-8)
    np.testing.assert_allclose(ours.bse, ref.bse, rtol=1e-6)
    assert ours.aic == pytest.approx(ref.aic, rel=1e-10)
    assert Wendrel.LogisticReg(measure="bic")._perf(ours, X, y, None, {}) == pytest.approx(-ref.bic, rel=1e-10)


@pytest.mark.parametrize("y_label, recode", [
    ({"unevent": 1, "event": 0}, {0: 1, 1: 0}),
    ({"unevent": "good", "event": "bad"}, {0: "good", 1: "bad"}),
    ({"unevent": 0, "event": 1}, {0: 0, 1: 1}),
])
def test_target_recoded_so_that_the_event_is_one(table, y_label, recode):
    X, y = table
    raw = y.map(recode)
    before = raw.copy()
    ours = Wendrel.LogisticReg(y_label=y_label)._fit(X, raw)
    np.testing.assert_allclose(ours.params, Wendrel.LogisticReg()._fit(X, y).params, rtol=1e-10)
    pd.testing.assert_series_equal(raw, before)


def test_standardized_fit_is_the_same_model_on_z_scores(table):
    X, y = table
    clf = Wendrel.LogisticReg()
    plain, stand = clf._fit(X, y), clf._fit(X, y, standardized=True)
    beta = plain.params[X.columns]
    np.testing.assert_allclose(stand.params[X.columns], beta * X.std(ddof=0), rtol=1e-6)
    assert stand.params["const"] == pytest.approx(plain.params["const"] + (beta * X.mean()).sum(), rel=1e-6)


@pytest.mark.parametrize("weighted", [False, True])
def test_linear_fit_is_ols_or_wls(table, weighted):
    X, _ = table
    y = X["a"] * 2 - X["b"] + np.random.default_rng(1).normal(size=len(X))
    w = pd.Series(np.linspace(0.5, 2.0, len(X))) if weighted else None
    ours = Wendrel.LinearReg()._fit(X, y, w)
    ref = sm.WLS(y, sm.add_constant(X), weights=w).fit() if weighted else sm.OLS(y, sm.add_constant(X)).fit()
    assert type(ours.model) is type(ref.model)
    np.testing.assert_allclose(ours.params, ref.params, rtol=1e-10)


def test_summary_tables_of_a_logistic_model(table):
    X, y = table
    clf = Wendrel.LogisticReg()
    model, stand = clf._fit(X, y), clf._fit(X, y, standardized=True)
    perf, coef = Wendrel._Regression._estimator_summ(model, stand)
    pd.testing.assert_frame_equal(perf, model.summary2().tables[0])
    assert list(coef.columns) == ["Coef.", "Std.Err.", "Wald", "Wald P-Values", "[0.025", "0.975]",
                                  "Standardized Coefficients"]
    assert list(coef.index) == ["const", *X.columns]
    np.testing.assert_array_equal(coef.to_numpy(), np.around(coef.to_numpy(), 4))
    np.testing.assert_allclose(coef["Standardized Coefficients"], stand.params, atol=5e-5)
    np.testing.assert_allclose(coef["Coef."], model.params, atol=5e-5)


def test_summary_tables_of_a_linear_model(table):
    X, _ = table
    y = X["a"] + np.random.default_rng(2).normal(size=len(X))
    clf = Wendrel.LinearReg()
    _, coef = clf._estimator_summ(clf._fit(X, y), clf._fit(X, y, standardized=True))
    assert {"t", "t P-Values", "Standardized Coefficients"} <= set(coef.columns)
    assert "Wald" not in coef.columns


@pytest.mark.parametrize("cls, key, fit_args, error", [
    (Wendrel.LogisticReg, "1111", {}, np.linalg.LinAlgError),    # a column of zeros beside the constant
    (Wendrel.LogisticReg, "1111", None, TypeError),
    (Wendrel.LinearReg, "1112", {"disp": True}, TypeError),      # disp given twice
])
def test_a_failing_fit_keeps_its_type_and_names_its_columns(table, cls, key, fit_args, error):
    X, y = table
    X = X.assign(zero=0.0) if cls is Wendrel.LogisticReg and fit_args == {} else X
    with pytest.raises(error) as info:
        cls()._fit(X, y, None, fit_args)
    assert Glosset[key] % (list(X.columns),) in info.value.__notes__


def test_empty_frame_fits_the_constant_alone(table):
    X, y = table
    clf = Wendrel.LogisticReg()
    model, stand = clf._fit(X[[]], y), clf._fit(X[[]], y, standardized=True)
    perf, coef = clf._estimator_summ(model, stand)
    assert list(coef.index) == ["const"]
    assert coef.loc["const", "Coef."] == pytest.approx(np.log(y.mean() / (1 - y.mean())), abs=1e-4)
