import copy

import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm

from figures import assert_same_reasons, assert_same_table
from regression_tables import logistic_table
from reference import Reference
from quorvex import Wendrel
from quorvex.Glosset import Glosset


@pytest.fixture(autouse=True)
def vif_text_to_six_digits(monkeypatch):
    """VIF values of two computations agree to many digits, not to the last one."""
    monkeypatch.setitem(Glosset, "0078", "left out: VIF %.6g above %s")


def synthetic(seed=1, n=600):
    X, y = logistic_table(seed, n)
    rng = np.random.default_rng(seed + 100)
    X = X.assign(d=0.5 * X["b"] + rng.normal(size=n), zero=0.0)
    return X.rename(columns={"a": "a_g1", "c": "c_g1", "a2": "a2_g1", "b": "b_g2", "d": "d_g2"}), y


SETTINGS = {
    "roc_auc": {},
    "aic": {"measure": "aic"},
    "bic": {"measure": "bic", "corr_max": 0.5},
    "top share": {"measure_frac": 0.3},
    "bottom share": {"measure_frac": -0.3, "pvalue_max": 0.2},
    "tight limits": {"vif_max": 1.1, "corr_max": 0.3, "pvalue_max": None},
    "signs": {"coef_sign": {"b_g2": "+", "const": "-"}},
    "default sign": {"default_coef_sign": "+", "coef_sign": {"b_g2": "-"}},
    "groups": {"X_group_format": "_g", "cnt_in_group": {"g1": 1}, "default_cnt_in_group": 2, "pvalue_max": 0.5},
    "forced": {"user_save_cols": ["noise", "d_g2"], "fea_cnt": 4, "measure": "aic"},
    "size": {"fea_cnt": 2},
}


def run_both(X, y, settings, **data):
    est = Wendrel.LogisticReg(**copy.deepcopy(settings)).fit(X, y, **data)
    ref = Reference(X, y, **data, **settings)
    return est, ref.search()


def assert_same(est, expected):
    in_vars, step_proc, reasons = expected
    assert est.in_vars == in_vars
    assert_same_table(est.step_proc, step_proc)
    assert_same_reasons(est.del_reasons, reasons)


@pytest.mark.parametrize("settings", SETTINGS.values(), ids=SETTINGS.keys())
def test_search_equals_the_reference(settings):
    X, y = synthetic()
    assert_same(*run_both(X, y, settings))


def test_search_with_a_removal_equals_the_reference():
    X, y = synthetic(seed=15, n=300)
    est, expected = run_both(X, y, {"pvalue_max": 0.3, "measure_frac": 0.5})
    assert_same(est, expected)
    assert est.step_proc[Glosset["0091"]].notna().sum() == 1


@pytest.mark.parametrize("settings", [
    {}, {"measure": "aic", "corr_max": 0.4}, {"measure_frac": 0.3, "user_save_cols": ["LOAN"], "fea_cnt": 5},
], ids=["roc_auc", "aic", "forced top share"])
def test_search_on_hmeq_woe_equals_the_reference(hmeq_woe, settings):
    X, y = hmeq_woe
    assert_same(*run_both(X, y, settings))


def test_weighted_search_with_a_validation_set_equals_the_reference():
    X, y = synthetic()
    rng = np.random.default_rng(9)
    w = pd.Series(rng.integers(1, 4, len(y)).astype(float))
    X_val, y_val = synthetic(seed=2)
    X_val.index += 1000
    y_val.index += 1000
    w_val = pd.Series(rng.uniform(0.5, 2.0, len(y_val)), index=y_val.index)
    data = dict(sample_weight=w, X_val=X_val, y_val=y_val, sample_weight_val=w_val)
    assert_same(*run_both(X, y, {"measure_frac": 0.5}, **data))


def test_round_one_enters_the_best_admissible_single_variable():
    X, y = synthetic()
    est = Wendrel.LogisticReg().fit(X, y)
    best, best_auc = None, -np.inf
    for c in X.columns:
        if X[c].nunique() < 2:
            continue
        model = sm.Logit(y, sm.add_constant(X[[c]])).fit(disp=0)
        auc = round(__import__("sklearn.metrics").metrics.roc_auc_score(y, model.predict(sm.add_constant(X[[c]]))), 4)
        if model.pvalues[c] <= 0.05 and auc >= best_auc:
            best, best_auc = c, auc
    assert est.step_proc.loc[1, Glosset["0089"]] == best


def info_cells(table):
    """The model-information table (label, value pairs side by side) as a mapping."""
    return {**dict(zip(table[0], table[1])), **dict(zip(table[2], table[3]))}


@pytest.mark.parametrize("weighted", [False, True], ids=["Logit", "weighted GLM"])
def test_the_final_model_and_its_twin_are_the_library_usual_fits(weighted, capsys):
    X, y = synthetic()
    w = pd.Series(np.random.default_rng(5).uniform(0.05, 1, len(y))) if weighted else None
    est = Wendrel.LogisticReg().fit(X, y, sample_weight=w)
    capsys.readouterr()
    design = sm.add_constant(X[est.in_vars])
    stand = sm.add_constant((X[est.in_vars] - X[est.in_vars].mean()) / X[est.in_vars].std(ddof=0))
    if weighted:
        family = sm.families.Binomial()
        ref = sm.GLM(y, design, family=family, freq_weights=w).fit()
        ref_stand = sm.GLM(y, stand, family=family, freq_weights=w).fit()
        assert est.estimator_.fit_history["iteration"] == ref.fit_history["iteration"] > 1
    else:
        ref = sm.Logit(y, design).fit(disp=0)
        ref_stand = sm.Logit(y, stand).fit(disp=0)
        # The table the model-information sheet and the record workbook show counts the library's
        # own iterations (a start at the kernel's optimum would make it 1).
        assert info_cells(est.perf)["No. Iterations:"] == info_cells(ref.summary2().tables[0])["No. Iterations:"]
        assert float(info_cells(est.perf)["No. Iterations:"]) > 1
    np.testing.assert_allclose(est.estimator_.params, ref.params, rtol=1e-10)
    np.testing.assert_allclose(est.estimator_.bse, ref.bse, rtol=1e-10)
    np.testing.assert_array_equal(est.coef["Standardized Coefficients"], np.around(ref_stand.params, 4))
