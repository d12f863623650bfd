"""The fitting kernel of the stepwise estimators against statsmodels: Logit,
GLM(Binomial, freq_weights), OLS and WLS on a table of designs."""
import warnings

import numpy as np
import pytest
import statsmodels.api as sm
from scipy import stats

from quorvex import _testkit as tk


def design(n, k, seed, weighted, strength=0.3, offset=True):
    rng = np.random.default_rng(seed)
    X = rng.normal(size=(n, k)) * rng.uniform(0.5, 3, k)
    if offset:
        X += rng.uniform(-2, 40, k)  # columns far from 0, as raw amounts are
    beta = rng.normal(scale=strength, size=k) / X.std(axis=0)
    eta = -1 + (X - X.mean(axis=0)) @ beta
    y = (rng.random(n) < 1 / (1 + np.exp(-eta))).astype(float)
    y_linear = eta + rng.normal(size=n)
    w = rng.uniform(0.05, 1, n) if weighted else None
    return X, y, y_linear, w


DESIGNS = {
    "few rows": (60, 2, 1, 0.5),
    "some rows": (300, 4, 2, 0.3),
    "many rows": (50_000, 8, 3, 0.3),
    "near separation": (400, 2, 4, 6.0),
    "one column": (200, 1, 5, 1.0),
}


def close(a, b, rel, floor):
    a, b = np.asarray(a, float), np.asarray(b, float)
    assert a.shape == b.shape
    assert np.all(np.abs(a - b) <= rel * np.maximum(np.abs(b), floor)), (a, b)


def assert_agrees(fit, ref, bic):
    assert fit["status"] == "ok"
    close(fit["params"], ref.params, 1e-6, 1e-3)
    close(fit["bse"], ref.bse, 1e-6, 1e-3)
    close(fit["pvalues"], ref.pvalues, 1e-6, 1e-6)
    for figure, expected in [("llf", ref.llf), ("aic", ref.aic), ("bic", bic)]:
        close(fit[figure], expected, 1e-8, 1)


@pytest.mark.parametrize("weighted", [False, True], ids=["unweighted", "weighted"])
@pytest.mark.parametrize("case", DESIGNS, ids=list(DESIGNS))
def test_logistic_fit_agrees_with_statsmodels(case, weighted):
    n, k, seed, strength = DESIGNS[case]
    X, y, _, w = design(n, k, seed, weighted, strength)
    D = sm.add_constant(X)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        if w is None:
            ref = sm.Logit(y, D).fit(disp=0)
            bic = ref.bic
        else:
            # GLM stops once the deviance changes by less than 1e-8, which on a
            # few hundred rows leaves its standard errors some 1e-6 from its own
            # optimum: the reference is fitted to that optimum.
            ref = sm.GLM(y, D, family=sm.families.Binomial(), freq_weights=w).fit(tol=1e-13)
            bic = ref.bic_llf
    fit = tk.glm_fit("logistic", X, y, w)
    assert_agrees(fit, ref, bic)
    assert fit["wnobs"] == pytest.approx(len(y) if w is None else w.sum())
    assert fit["deviance"] == pytest.approx(-2 * ref.llf, rel=1e-10)


def test_weighted_logistic_fit_agrees_with_the_default_glm_fit_to_its_convergence():
    X, y, _, w = design(300, 4, 2, True)
    ref = sm.GLM(y, sm.add_constant(X), family=sm.families.Binomial(), freq_weights=w).fit()
    fit = tk.glm_fit("logistic", X, y, w)
    close(fit["params"], ref.params, 1e-6, 1e-3)
    close(fit["bse"], ref.bse, 1e-4, 1e-3)
    close(fit["llf"], ref.llf, 1e-8, 1)


@pytest.mark.parametrize("weighted", [False, True], ids=["OLS", "WLS"])
@pytest.mark.parametrize("case", DESIGNS, ids=list(DESIGNS))
def test_linear_fit_agrees_with_statsmodels(case, weighted):
    n, k, seed, strength = DESIGNS[case]
    X, _, y, w = design(n, k, seed, weighted, strength)
    D = sm.add_constant(X)
    ref = sm.OLS(y, D).fit() if w is None else sm.WLS(y, D, weights=w).fit()
    fit = tk.glm_fit("linear", X, y, w)
    assert_agrees(fit, ref, ref.bic)
    close(fit["rsquared"], ref.rsquared, 1e-8, 1)
    close(fit["ssr"], ref.ssr, 1e-8, 1)
    assert fit["df_resid"] == ref.df_resid


@pytest.mark.parametrize("kind", ["logistic", "linear"])
def test_a_start_changes_nothing_but_the_passes(kind):
    X, y, y_linear, w = design(5_000, 5, 6, True)
    target = y if kind == "logistic" else y_linear
    cold = tk.glm_fit(kind, X, target, w)
    start = np.r_[cold["params"][:-1], 0.0]  # the model without its last column, that column at 0
    warm = tk.glm_fit(kind, X, target, w, start=start)
    close(warm["params"], cold["params"], 1e-9, 1e-3)
    close(warm["bse"], cold["bse"], 1e-8, 1e-3)
    assert warm["llf"] == pytest.approx(cold["llf"], rel=1e-12)


def test_frequency_weights_count_rows_as_often_as_their_weight():
    X, y, _, _ = design(400, 3, 7, False)
    w = np.random.default_rng(7).integers(1, 4, len(y)).astype(float)
    repeated = tk.glm_fit("logistic", np.repeat(X, w.astype(int), axis=0), np.repeat(y, w.astype(int)))
    weighted = tk.glm_fit("logistic", X, y, w)
    close(weighted["params"], repeated["params"], 1e-9, 1e-3)
    close(weighted["bse"], repeated["bse"], 1e-9, 1e-3)
    assert weighted["llf"] == pytest.approx(repeated["llf"], rel=1e-12)


def test_a_start_far_from_the_optimum_is_walked_back():
    X, y, _, _ = design(2_000, 3, 8, False)
    fit = tk.glm_fit("logistic", X, y, start=np.array([30.0, -5.0, 5.0, -5.0]))
    ref = sm.Logit(y, sm.add_constant(X)).fit(disp=0)
    close(fit["params"], ref.params, 1e-6, 1e-3)


def singular_cases():
    rng = np.random.default_rng(9)
    x = np.round(rng.normal(size=300), 1)
    z = rng.normal(size=300)
    return {
        "identical columns": np.c_[x, z, x],
        "a sum of two others": np.c_[x, z, 0.5 * x - 2 * z],
        "a constant column": np.c_[x, np.full(300, 3.0)],
        "collinear with the constant": np.c_[x, 2 * x + 1, z][:, [0, 1]],
    }


@pytest.mark.parametrize("kind", ["logistic", "linear"])
@pytest.mark.parametrize("case", list(singular_cases()))
def test_linearly_dependent_columns_are_singular(case, kind):
    X = singular_cases()[case]
    y = (np.random.default_rng(10).random(len(X)) < 0.4).astype(float)
    assert tk.glm_singular(X)
    assert tk.glm_fit(kind, X, y)["status"] == "singular"


def test_dependence_is_judged_on_the_rows_that_carry_weight():
    rng = np.random.default_rng(11)
    x, z = rng.normal(size=(2, 200))
    z[:100] = x[:100]  # the columns differ only on the last hundred rows
    y = (rng.random(200) < 0.5).astype(float)
    w = np.r_[np.ones(100), np.zeros(100)]
    X = np.c_[x, z]
    assert not tk.glm_singular(X)
    assert tk.glm_singular(X, w)
    assert tk.glm_fit("logistic", X, y, w)["status"] == "singular"
    assert tk.glm_fit("logistic", X, y)["status"] == "ok"


def test_nearly_dependent_columns_are_not_singular():
    rng = np.random.default_rng(12)
    x = rng.normal(size=1_000)
    X = np.c_[x, x + 1e-3 * rng.normal(size=1_000)]
    y = (rng.random(1_000) < 1 / (1 + np.exp(-x))).astype(float)
    assert not tk.glm_singular(X)
    fit = tk.glm_fit("logistic", X, y)
    assert fit["status"] == "ok"
    close(fit["params"], sm.Logit(y, sm.add_constant(X)).fit(disp=0).params, 1e-6, 1e-3)


@pytest.mark.parametrize("case, status", [
    ("perfect separation", "not_converged"),
    ("no event", "not_converged"),
    ("missing value", "not_finite"),
    ("target 0.5", "not_finite"),
    ("negative weight", "not_finite"),
    ("no weight", "no_weight"),
])
def test_a_logistic_fit_without_an_optimum_says_why(case, status):
    x = np.arange(20.0)
    y = (x >= 10).astype(float)
    w = None
    if case == "no event":
        y = np.zeros(20)
    elif case == "missing value":
        y[0], x[3] = 1.0, np.nan
    elif case == "target 0.5":
        y[0] = 0.5
    elif case == "negative weight":
        y[0], w = 1.0, np.r_[-1.0, np.ones(19)]
    elif case == "no weight":
        w = np.zeros(20)
    assert tk.glm_fit("logistic", x[:, None], y, w)["status"] == status


def test_a_linear_fit_needs_more_rows_than_coefficients():
    X = np.arange(6.0).reshape(3, 2) ** 2
    assert tk.glm_fit("linear", X, np.array([1.0, 2.0, 4.0]))["status"] == "no_weight"


@pytest.mark.parametrize("z, df", [(0.0, 5), (0.5, 3), (2.0, 10), (-4.0, 1_000), (3.0, 600_000), (10.0, 50),
                                   (1e-3, 7), (45.0, 1e6), (2.5, 1)])
def test_two_sided_pvalue_of_students_t(z, df):
    expected = 2 * stats.t.sf(abs(z), df)
    assert abs(tk.two_sided_pvalue(z, df) - expected) <= 1e-9 * max(expected, 1e-6)


@pytest.mark.parametrize("z", [0.0, 1.0, -2.5, 6.0, 30.0, np.inf])
def test_two_sided_pvalue_of_the_normal(z):
    expected = 2 * stats.norm.sf(abs(z))
    assert abs(tk.two_sided_pvalue(z, 0) - expected) <= 1e-12 * max(expected, 1e-300)
