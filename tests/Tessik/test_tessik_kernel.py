"""The candidate fits on the fitting kernel: a search fitted by the kernel makes the choices, round records,
reasons and tables of the search whose every candidate statsmodels fits; the kernel is taken only while the
estimator's methods, the model services and the built-in scorer are the module's own, and a subclass's
override changes what the search does."""
import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm
from statsmodels.genmod.generalized_linear_model import GLM

from quorvex import Tessik
from quorvex.Glosset import Glosset
from tessik_data import assert_same_fits, linear_table, logistic_table, redundant_pair_table


class LogisticPlain(Tessik.LogisticReg):
    """The same estimator with a method of its own: every candidate goes to _regression and _check."""

    def _check(self, clf, in_vars, current_perf):
        return super()._check(clf, in_vars, current_perf)


class LinearPlain(Tessik.LinearReg):
    def _check(self, clf, in_vars, current_perf):
        return super()._check(clf, in_vars, current_perf)


def weights(n, seed=7):
    return pd.Series(np.random.default_rng(seed).uniform(0.05, 1.0, n))


def separated_and_singular():
    """A column that separates the target perfectly and an exact copy of another column."""
    X, y = logistic_table()
    return X.assign(sep=y + np.random.default_rng(0).uniform(0, 0.5, len(y)), copy=X["a"]), y


CASES = {
    "hmeq, aic": ("hmeq", {}),
    "weighted, bic": ("weighted", {"measure": "bic"}),
    "weighted auc of the top rows": ("logistic", {"measure": "roc_auc", "measure_frac": 0.5,
                                                  "measure_weight": weights(400, 3)}),
    "forced with exemptions": ("logistic", {"user_save_cols": ["noise", "a", "a2"], "vif_max": 1.3,
                                            "coef_sign": {"noise": "+"}, "iter_num": 4}),
    "removals": ("pairs", {"vif_max": None, "corr_max": None, "pvalue_max": None}),
    "separation and a singular pair": ("separated", {}),
    "linear, r2": ("linear", {}),
    "weighted linear, aic": ("linear weighted", {"measure": "aic"}),
}


def data_of(kind, hmeq_numeric):
    if kind == "hmeq":
        return hmeq_numeric
    if kind == "weighted":
        X, y = logistic_table()
        return X, y, {"fit_weight": weights(len(y))}
    if kind == "logistic":
        return logistic_table()
    if kind == "pairs":
        return redundant_pair_table()
    if kind == "separated":
        return separated_and_singular()
    if kind == "linear":
        return linear_table()
    X, y = linear_table()
    return X, y, {"fit_weight": weights(len(y))}


def search(cls, X, y, capsys, **settings):
    result = cls(X, y, n_core=1, **settings).fit()
    return result, capsys.readouterr().out


@pytest.mark.filterwarnings("ignore")
@pytest.mark.parametrize("case", CASES)
def test_the_kernel_search_equals_the_library_search(case, hmeq_numeric, capsys, library_fits):
    kind, settings = CASES[case]
    X, y, *extra = data_of(kind, hmeq_numeric)
    settings = {**settings, **(extra[0] if extra else {})}
    linear = kind.startswith("linear")
    fast = search(Tessik.LinearReg if linear else Tessik.LogisticReg, X, y, capsys, **settings)
    fast_fits, library_fits["fits"] = library_fits["fits"], 0
    assert_same_fits(fast, search(LinearPlain if linear else LogisticPlain, X, y, capsys, **settings))
    assert fast_fits < library_fits["fits"]
    if kind == "separated":
        reasons = fast[0][4]["a"]
        assert Glosset["0078"] % (np.inf, 3) in reasons and Glosset["0079"] % (1.0, 0.8) in reasons


@pytest.mark.parametrize("cls, settings", [
    (Tessik.LogisticReg, {}),
    (Tessik.LogisticReg, {"fit_weight": weights(400)}),
    (LogisticPlain, {}),
], ids=["kernel", "kernel, weighted", "plain calls"])
def test_the_final_logistic_fits_are_the_library_usual_fits(cls, settings, capsys):
    X, y = logistic_table()
    chosen, clf, _, coef, *_ = cls(X, y, n_core=1, **settings).fit()
    # From the library's own start its IRLS takes its usual steps; a start at the kernel's optimum
    # would stop after one, with standard errors a step away from the usual ones.
    design = sm.add_constant(X[chosen], has_constant="add")
    weighting = {"freq_weights": settings["fit_weight"]} if settings else {}
    plain = GLM(y, design, family=sm.families.Binomial(), **weighting).fit()
    assert clf.fit_history["iteration"] == plain.fit_history["iteration"] > 1
    np.testing.assert_allclose(clf.params, plain.params, rtol=1e-10)
    np.testing.assert_allclose(clf.bse, plain.bse, rtol=1e-10)
    stand = GLM(y, sm.add_constant((X[chosen] - X[chosen].mean()) / X[chosen].std(ddof=0), has_constant="add"),
                family=sm.families.Binomial(), **weighting).fit()
    np.testing.assert_allclose(coef["Standardized Coefficients"], np.around(stand.params, 4), atol=1e-4)


class Overriding:
    """Subclasses that override one method, calling the module's own."""

    @staticmethod
    def of(method):
        def override(self, *args, **kwargs):
            return getattr(super(type(self), self), method)(*args, **kwargs)

        return type("Overriding" + method, (Tessik.LogisticReg,), {method: override})


def counting_scorer(monkeypatch):
    own = Tessik.SCORERS["roc_auc"]
    monkeypatch.setitem(Tessik.SCORERS, "roc_auc", lambda *a, **k: own(*a, **k))


@pytest.mark.parametrize("change, settings, kernel", [
    (None, {}, True),
    (None, {"measure": "roc_auc"}, True),
    ("_regression", {}, False), ("_check", {}, False), ("_add_var", {}, False), ("_rm_var", {}, False),
    ("_del_reason", {}, False), ("_check on the estimator", {}, False),
    ("GLM", {}, False),
    ("logit", {}, False),
    ("SCORERS", {"measure": "roc_auc"}, False),
    (None, {"kw_algorithm_class_args": {"missing": "none"}}, False),
    (None, {"kw_algorithm_class_args": {}}, True),
], ids=["own parts", "built-in scorer", "_regression", "_check", "_add_var", "_rm_var", "_del_reason",
        "_check on the estimator", "GLM replaced", "link replaced", "scorer replaced", "further model arguments",
        "no further arguments"])
def test_the_kernel_only_while_the_module_own_parts_are_in_place(change, settings, kernel, monkeypatch, capsys,
                                                                  library_fits):
    X, y = logistic_table()
    LogisticPlain(X, y, n_core=1, iter_num=1, measure=settings.get("measure", "aic")).fit()
    plain = library_fits["fits"]
    cls = Tessik.LogisticReg
    if change and change.startswith("_"):
        cls = Overriding.of(change)
    elif change == "GLM":
        monkeypatch.setattr(Tessik, "GLM", type("GLM", (GLM,), {}))
    elif change == "logit":
        monkeypatch.setattr(Tessik, "logit", type("Logit", (sm.families.links.Logit,), {}))
    elif change == "SCORERS":
        counting_scorer(monkeypatch)
    library_fits["fits"] = 0
    est = cls(X, y, n_core=1, iter_num=1, **settings)
    if change == "_check on the estimator":
        est._check = lambda *args: Tessik.LogisticReg._check(est, *args)
    est.fit()
    capsys.readouterr()
    # one round: five entering candidates, one removal and four reasons, which the kernel fits
    assert plain - library_fits["fits"] == (10 if kernel else 0)


@pytest.mark.parametrize("change", [None, "OLS"])
def test_the_linear_kernel_only_while_statsmodels_least_squares_are_in_place(change, monkeypatch, capsys,
                                                                             library_fits):
    X, y = linear_table()
    LinearPlain(X, y, n_core=1, iter_num=1).fit()
    plain, library_fits["fits"] = library_fits["fits"], 0
    if change:
        monkeypatch.setattr(sm, "OLS", type("OLS", (sm.OLS,), {}))
    Tessik.LinearReg(X, y, n_core=1, iter_num=1).fit()
    capsys.readouterr()
    # one round: four entering candidates, one removal and three reasons, which the kernel fits
    assert plain - library_fits["fits"] == (8 if change is None else 0)


class Probit(Tessik.LogisticReg):
    """A probit model in place of the logit: every model of the search is the probit's."""

    def _regression(self, in_vars, standardized=False):
        design = sm.add_constant(self.X[in_vars], has_constant="add")
        clf = sm.GLM(self.y, design, family=sm.families.Binomial(link=sm.families.links.Probit())).fit()
        clf.intercept_, clf.coef_ = [clf.params["const"]], [clf.params.iloc[1:]]
        return clf


class WithoutA(Tessik.LogisticReg):
    """Refuses every model that holds the column a by its sign."""

    def _check(self, clf, in_vars, current_perf):
        result = list(super()._check(clf, in_vars, current_perf))
        result[0] = result[0] and "a" not in in_vars
        return tuple(result)


def test_a_subclass_override_changes_what_the_search_does(capsys):
    X, y = logistic_table()
    in_vars, clf, *_, step_proc = Probit(X, y, n_core=1, iter_num=2).fit()
    probit = sm.GLM(y, sm.add_constant(X[in_vars]), family=sm.families.Binomial(link=sm.families.links.Probit()))
    assert step_proc[Glosset["0099"]].iloc[-1] == "aic = %s" % (round(probit.fit().aic, 4),)
    assert clf.model.family.link.__class__.__name__ == "Probit"
    logit_vars, *_ = Tessik.LogisticReg(X, y, n_core=1).fit()
    refused, *_, reasons, _ = WithoutA(X, y, n_core=1).fit()
    capsys.readouterr()
    assert "a" in logit_vars and "a" not in refused
    assert Glosset["0081"] in reasons["a"]
