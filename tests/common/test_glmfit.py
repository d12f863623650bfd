"""The fitting kernel of the stepwise estimators against statsmodels: Logit,
GLM(Binomial, freq_weights), OLS and WLS on a table of designs."""
import warnings

import numpy as np
import pytest
import statsmodels.api as sm
from scipy import stats
from extras import load_testkit

tk = load_testkit()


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


def statsmodels_fit(kind, X, y, w):
    """The statsmodels fit the kernel stands for, and its BIC as the estimators read it."""
    D = sm.add_constant(X)
    if kind == "linear":
        ref = sm.OLS(y, D).fit() if w is None else sm.WLS(y, D, weights=w).fit()
        return ref, ref.bic
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        if w is None:
            ref = sm.Logit(y, D).fit(disp=0)
            return ref, ref.bic
        # GLM stops once the deviance changes by less than 1e-8, which on a
        # few hundred rows leaves its standard errors some 1e-6 from its own
        # optimum: the reference is fitted to that optimum.
        ref = sm.GLM(y, D, family=sm.families.Binomial(), freq_weights=w).fit(tol=1e-13)
        return ref, ref.bic_llf


@pytest.mark.parametrize("kind", ["logistic", "linear"])
@pytest.mark.parametrize("weighted", [False, True], ids=["unweighted", "weighted"])
@pytest.mark.parametrize("case", DESIGNS, ids=list(DESIGNS))
def test_the_fit_agrees_with_statsmodels(case, weighted, kind):
    n, k, seed, strength = DESIGNS[case]
    X, y, y_linear, w = design(n, k, seed, weighted, strength)
    target = y if kind == "logistic" else y_linear
    ref, bic = statsmodels_fit(kind, X, target, w)
    fit = tk.glm_fit(kind, X, target, w)
    assert_agrees(fit, ref, bic)
    if kind == "logistic":
        assert fit["wnobs"] == pytest.approx(len(y) if w is None else w.sum())
        assert fit["deviance"] == pytest.approx(-2 * ref.llf, rel=1e-10)
    else:
        close(fit["rsquared"], ref.rsquared, 1e-8, 1)
        close(fit["ssr"], ref.ssr, 1e-8, 1)
        assert fit["df_resid"] == ref.df_resid


def test_weighted_logistic_fit_agrees_with_the_default_glm_fit_to_its_convergence():
    X, y, _, w = design(300, 4, 2, True)
    ref = sm.GLM(y, sm.add_constant(X), family=sm.families.Binomial(), freq_weights=w).fit()
    fit = tk.glm_fit("logistic", X, y, w)
    close(fit["params"], ref.params, 1e-6, 1e-3)
    close(fit["bse"], ref.bse, 1e-4, 1e-3)
    close(fit["llf"], ref.llf, 1e-8, 1)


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
    ("missing value", "invalid_data"),
    ("target 0.5", "invalid_data"),
    ("negative weight", "invalid_data"),
    ("no weight", "too_few_rows"),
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
    assert tk.glm_fit("linear", X, np.array([1.0, 2.0, 4.0]))["status"] == "too_few_rows"


@pytest.mark.parametrize("z, df", [(0.0, 5), (0.5, 3), (2.0, 10), (-4.0, 1_000), (3.0, 600_000), (10.0, 50),
                                   (1e-3, 7), (45.0, 1e6), (2.5, 1)])
def test_two_sided_pvalue_of_students_t(z, df):
    expected = 2 * stats.t.sf(abs(z), df)
    assert abs(tk.two_sided_pvalue(z, df) - expected) <= 1e-9 * max(expected, 1e-6)


@pytest.mark.parametrize("z", [0.0, 1.0, -2.5, 6.0, 30.0, np.inf])
def test_two_sided_pvalue_of_the_normal(z):
    expected = 2 * stats.norm.sf(abs(z))
    assert abs(tk.two_sided_pvalue(z, 0) - expected) <= 1e-12 * max(expected, 1e-300)


def woe_like(n=20_000, k=4, seed=13):
    """Columns of a few dozen values each (as WOE columns hold), a missing value and both zeros among them."""
    rng = np.random.default_rng(seed)
    X = np.round(rng.normal(size=(n, k)) * 4) / 4 + 0.1234
    X[:5, 0] = [0.0, -0.0, 0.0, -0.0, 1e-300]
    y = (rng.random(n) < 1 / (1 + np.exp(-X[:, 1] + X[:, 2]))).astype(float)
    return X, y


@pytest.mark.parametrize("kind", ["logistic", "linear"])
@pytest.mark.parametrize("weighted", [False, True], ids=["unweighted", "weighted"])
def test_coded_columns_fit_exactly_as_their_values(kind, weighted):
    X, y = woe_like()
    X = np.c_[X, np.random.default_rng(1).normal(size=len(X))]  # one column of many values stays as it is
    w = np.random.default_rng(2).uniform(0.05, 1, len(y)) if weighted else None
    plain, coded = tk.glm_fit(kind, X, y, w), tk.glm_fit(kind, X, y, w, coded=True)
    for figure in ("params", "bse", "pvalues", "llf"):
        np.testing.assert_array_equal(coded[figure], plain[figure])


@pytest.mark.parametrize("logistic", [False, True])
def test_predictions_on_coded_columns_equal_those_on_their_values(logistic):
    X, _ = woe_like()
    X[7, 3] = np.nan
    a, b = tk.predictions(X, np.array([0.3, -1.2, 0.7, 2.0]), -0.4, logistic)
    np.testing.assert_array_equal(a, b)


def test_a_column_is_coded_while_it_holds_256_values_at_most():
    x = np.r_[np.arange(256.0), [np.nan, -0.0, 0.0]][[0, 1, 256, 257, 258, 5, 255]]
    codes, table = tk.code_column(x)
    np.testing.assert_array_equal(table[codes], x)
    assert np.signbit(table[codes][3]) and not np.signbit(table[codes][4])
    assert tk.code_column(np.arange(256.0)) is not None
    assert tk.code_column(np.arange(257.0)) is None


def auc_cases():
    rng = np.random.default_rng(14)
    n = 20_000
    y = (rng.random(n) < 0.3).astype(float)
    eta = rng.normal(size=n)
    few = np.round(eta * 4) / 4
    return {
        "distinct": (y, eta),
        "few values, many ties": (y, few),
        "saturated: beyond 37 every prediction is 1": (y, np.where(y == 1, 40 + rng.random(n), eta)),
        "values a unit apart tie or not as their predictions do": (y, 30 + np.arange(n) * 3.6e-15),
        "tiny predictions": (y, -700 - rng.random(n)),
        "values spanning a subnormal width": (y, rng.integers(0, 1000, n) * 5e-324),
        "missing values": (np.where(rng.random(n) < 0.01, np.nan, y), np.where(rng.random(n) < 0.01, np.nan, eta)),
        "infinite values": (y, np.where(rng.random(n) < 0.01, np.inf, np.where(rng.random(n) < 0.01, -np.inf, few))),
        "both zeros": (y, np.where(few == 0, np.where(rng.random(n) < 0.5, -0.0, 0.0), few)),
        "one class": (np.zeros(n), eta),
    }


@pytest.mark.parametrize("weighted", [False, True], ids=["unweighted", "weighted"])
@pytest.mark.parametrize("case", list(auc_cases()))
def test_the_area_from_linear_predictors_equals_the_sorted_predictions_area(case, weighted):
    y, eta = auc_cases()[case]
    w = np.random.default_rng(15).uniform(0.05, 1, len(y)) if weighted else None
    fast, plain = tk.logistic_auc(y, eta, w)
    if np.isnan(plain):
        assert np.isnan(fast)
    else:
        assert fast == pytest.approx(plain, rel=1e-13, abs=0)


@pytest.mark.parametrize("events_power, unevents_power", [(-1070, -1070), (-1071, 0), (0, -1060), (-1030, -1050)])
def test_weights_down_to_the_smallest_numbers_give_the_area_of_whole_weights(events_power, unevents_power):
    # whole weights times a power of two are exact even where the class totals are subnormal
    y, eta = auc_cases()["few values, many ties"]
    w = np.random.default_rng(16).integers(1, 4, len(y)).astype(float)
    tiny = w * np.where(y == 1, 2.0 ** events_power, 2.0 ** unevents_power)
    assert tk.logistic_auc(y, eta, tiny) == tk.logistic_auc(y, eta, w)


@pytest.mark.parametrize("extra_first", [False, True], ids=["added last", "added first"])
@pytest.mark.parametrize("weighted", [False, True], ids=["unweighted", "weighted"])
def test_first_passes_made_together_give_each_fit_its_own(extra_first, weighted):
    X, y = woe_like(k=6)
    X = np.c_[X, np.random.default_rng(3).normal(size=len(X))]
    w = np.random.default_rng(4).uniform(0.05, 1, len(y)) if weighted else None
    base, extra = X[:, :3], X[:, 3:]
    start = tk.glm_fit("logistic", base, y, w)["params"]
    together, alone = tk.first_pass_fits(base, extra, y, w, start, extra_first)
    assert len(together) == extra.shape[1]
    for (p1, b1, l1), (p2, b2, l2) in zip(together, alone):
        close(p1, p2, 1e-12, 1e-3)
        close(b1, b2, 1e-10, 1e-3)
        assert l1 == pytest.approx(l2, rel=1e-13)
    ref = tk.glm_fit("logistic", np.c_[extra[:, :1], base] if extra_first else np.c_[base, extra[:, :1]], y, w)
    close(together[0][0], ref["params"], 1e-10, 1e-3)


@pytest.mark.parametrize("scale", [1e-12, 1e-9, 1e9, 1e12])
@pytest.mark.parametrize("weighted", [False, True], ids=["unweighted", "weighted"])
def test_a_column_in_other_units_fits_as_in_its_own(scale, weighted):
    """From the model of the constant and from the model without the column: its coefficient far above or
    below 1 is no sign of a fit that does not converge."""
    X, y, _, w = design(2_000, 3, 16, weighted)
    own = tk.glm_fit("logistic", X, y, w)
    other = X.copy()
    other[:, 2] *= scale
    units = np.r_[1.0, 1.0, 1.0, scale]
    without = tk.glm_fit("logistic", other[:, :2], y, w)["params"]
    for start in (None, np.r_[without, 0.0]):
        fit = tk.glm_fit("logistic", other, y, w, start=start, max_iterations=50)
        assert fit["status"] == "ok"
        close(fit["params"] * units, own["params"], 1e-9, 0)
        close(fit["bse"] * units, own["bse"], 1e-7, 0)
        close(fit["pvalues"], own["pvalues"], 1e-6, 0)
        assert fit["llf"] == pytest.approx(own["llf"], rel=1e-12)


def separated(case):
    """Designs whose likelihood has no finite optimum, and one that has (a single row keeps it finite)."""
    rng = np.random.default_rng(17)
    n = 2_000
    a, b = rng.normal(size=(2, n))
    y = (rng.random(n) < 1 / (1 + np.exp(-a))).astype(float)
    dummy = np.r_[np.ones(30), np.zeros(n - 30)]
    y_dummy = np.where(dummy == 1, 1.0, y)
    if case == "perfect":
        x = np.arange(20.0)
        return x[:, None], (x >= 10).astype(float), None
    if case == "a dummy of events only":
        return np.c_[a, b, dummy], y_dummy, None
    if case == "a dummy of events only, weighted":
        return np.c_[a, b, dummy], y_dummy, rng.uniform(0.05, 1, n)
    if case == "the dummy in small units":
        return np.c_[a, b, dummy * 1e-9], y_dummy, None
    if case == "a tail of events only":
        return np.c_[a, np.maximum(a - 1.5, 0)], np.where(a > 1.5, 1.0, y), None
    y_dummy[29] = 0.0
    return np.c_[a, b, dummy], y_dummy, None  # one non-event among the dummy's rows


@pytest.mark.parametrize("case", ["perfect", "a dummy of events only", "a dummy of events only, weighted",
                                  "the dummy in small units", "a tail of events only"])
def test_separation_is_found_in_a_few_passes(case):
    X, y, w = separated(case)
    fit = tk.glm_fit("logistic", X, y, w)
    assert fit["status"] == "not_converged"
    assert fit["iterations"] <= 25  # of a budget of 100


def test_a_single_row_against_the_separation_keeps_the_optimum_finite():
    X, y, _ = separated("one row against it")
    fit = tk.glm_fit("logistic", X, y)
    assert fit["status"] == "ok"
    assert_agrees(fit, *statsmodels_fit("logistic", X, y, None))


def test_p_values_leave_the_c_librarys_global_sign_alone():
    """Fits run on threads: the log-gamma of Student's t may not write the C library's global signgam."""
    import ctypes
    import ctypes.util

    try:
        signgam = ctypes.c_int.in_dll(ctypes.CDLL(ctypes.util.find_library("m")), "signgam")
    except (OSError, TypeError, ValueError):
        pytest.skip("no C math library with a global signgam")
    signgam.value = 7
    assert tk.two_sided_pvalue(2.0, 10.0) == pytest.approx(2 * stats.t.sf(2.0, 10.0), rel=1e-9)
    assert signgam.value == 7
