"""_regression: the binomial GLM and the least-squares fits on chosen columns, held against statsmodels
itself and against repeated rows; intercept_, coef_ and _clf_cols; the notes of a failing fit."""
import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm
from scipy import stats

from quorvex import Tessik
from quorvex.Glosset import Glosset
from tessik_data import linear_table, logistic_table

LOGIT = sm.families.Binomial(link=sm.families.links.Logit())


def glm(y, X, **kw):
    return sm.GLM(y, sm.add_constant(X, has_constant="add"), family=LOGIT, **kw).fit()


@pytest.mark.parametrize("cols", [["a", "b"], ["b", "a"], ["noise"]])
def test_logistic_fit_equals_statsmodels_in_the_order_asked(cols):
    X, y = logistic_table()
    clf = Tessik.LogisticReg(X, y, n_core=1)._regression(cols)
    ref = glm(y, X[cols])
    assert list(clf.params.index) == ["const", *cols]
    np.testing.assert_allclose(clf.params, ref.params, rtol=1e-10)
    np.testing.assert_allclose(clf.pvalues, ref.pvalues, rtol=1e-8)
    assert clf.aic == pytest.approx(ref.aic) and clf.bic == pytest.approx(ref.bic)
    assert isinstance(clf.intercept_, list) and len(clf.intercept_) == 1
    assert clf.intercept_[0] == pytest.approx(ref.params["const"])
    assert isinstance(clf.coef_, list) and len(clf.coef_) == 1 and list(clf.coef_[0].index) == cols
    assert Tessik._clf_cols(clf) == cols


def test_whole_fit_weights_count_as_repeated_rows():
    X, y = logistic_table(n=200)
    w = pd.Series(np.random.default_rng(3).integers(1, 4, len(y)))
    weighted = Tessik.LogisticReg(X, y, fit_weight=w, n_core=1)._regression(["a", "c"])
    rows = np.repeat(np.arange(len(y)), w)
    repeated = Tessik.LogisticReg(X.iloc[rows].reset_index(drop=True), y.iloc[rows].reset_index(drop=True),
                                  n_core=1)._regression(["a", "c"])
    for attr in ("params", "bse"):
        np.testing.assert_allclose(getattr(weighted, attr), getattr(repeated, attr), rtol=1e-8)
    assert weighted.aic == pytest.approx(repeated.aic) and weighted.bic == pytest.approx(repeated.bic)


@pytest.mark.parametrize("weighted", [False, True])
def test_linear_fit_is_ols_or_wls(weighted):
    X, y = linear_table()
    w = pd.Series(np.linspace(0.5, 2.0, len(y))) if weighted else None
    clf = Tessik.LinearReg(X, y, fit_weight=w, kw_algorithm_class_args={"family": "ignored"},
                           n_core=1)._regression(["b", "a"])
    design = sm.add_constant(X[["b", "a"]])
    ref = sm.WLS(y, design, weights=w).fit() if weighted else sm.OLS(y, design).fit()
    assert type(clf.model) is type(ref.model)
    np.testing.assert_allclose(clf.params, ref.params, rtol=1e-10)
    np.testing.assert_allclose(clf.bse, ref.bse, rtol=1e-10)


@pytest.mark.parametrize("flag", [True, 1, "yes"])
def test_the_standardized_refit_z_scores_the_variables_only(flag):
    X, y = logistic_table()
    w = pd.Series(np.random.default_rng(1).integers(1, 3, len(y)))
    clf = Tessik.LogisticReg(X, y, fit_weight=w, n_core=1)._regression(["a", "b"], flag)
    ref = glm(y, X[["a", "b"]].apply(stats.zscore), freq_weights=w)
    np.testing.assert_allclose(clf.params, ref.params, rtol=1e-10)


@pytest.mark.parametrize("flag", [False, 0, None])
def test_a_false_flag_fits_the_columns_as_they_are(flag):
    X, y = logistic_table()
    clf = Tessik.LogisticReg(X, y, n_core=1)._regression(["a"], standardized=flag)
    np.testing.assert_allclose(clf.params, glm(y, X[["a"]]).params, rtol=1e-10)


def test_no_variable_gives_the_model_of_the_intercept():
    X, y = logistic_table()
    clf = Tessik.LogisticReg(X, y, n_core=1)._regression([])
    assert list(clf.params.index) == ["const"]
    assert clf.params["const"] == pytest.approx(np.log(y.mean() / (1 - y.mean())))
    assert clf.coef_[0].empty and Tessik._clf_cols(clf) == []


@pytest.mark.filterwarnings("ignore:The design matrix is rank-deficient")
def test_a_constant_column_keeps_its_own_intercept():
    X, y = logistic_table()
    X = X.assign(one=1.0)
    clf = Tessik.LogisticReg(X, y, n_core=1)._regression(["one", "a"])
    assert list(clf.params.index) == ["const", "one", "a"]


@pytest.mark.parametrize("further, weighted, fails", [
    ({}, False, False), ({"family": LOGIT}, False, True), ({"freq_weights": "w"}, False, False),
    ({"freq_weights": "w"}, True, True),
])
def test_further_model_arguments(further, weighted, fails):
    X, y = logistic_table(n=200)
    w = pd.Series(np.random.default_rng(2).integers(1, 3, len(y)))
    further = {k: (w if v == "w" else v) for k, v in further.items()}
    est = Tessik.LogisticReg(X, y, fit_weight=w if weighted else None, kw_algorithm_class_args=further, n_core=1)
    if fails:
        with pytest.raises(TypeError) as info:
            est._regression(["a"])
        assert info.value.__notes__ == [Glosset["1111"] % (["a"],)]
        return
    clf = est._regression(["a"])
    ref = glm(y, X[["a"]], **({"freq_weights": w} if "freq_weights" in further or weighted else {}))
    np.testing.assert_allclose(clf.params, ref.params, rtol=1e-10)


@pytest.mark.parametrize("cls, key", [(Tessik.LogisticReg, "1111"), (Tessik.LinearReg, "1112")])
def test_a_variable_missing_from_x_fails_with_the_note_naming_the_list(cls, key):
    X, y = logistic_table()
    with pytest.raises(KeyError, match="lacks") as info:
        cls(X, y, n_core=1)._regression(["a", "nope"])
    assert info.value.__notes__ == [Glosset[key] % (["a", "nope"],)]


def test_a_failing_library_fit_carries_the_note():
    X, y = logistic_table()
    X.loc[3, "a"] = np.nan
    with pytest.raises(Exception) as info:
        Tessik.LogisticReg(X, y, n_core=1)._regression(["a"])
    assert info.value.__notes__ == [Glosset["1111"] % (["a"],)]


def test_clf_cols_needs_a_fitted_model():
    with pytest.raises(AttributeError):
        Tessik._clf_cols(object())
