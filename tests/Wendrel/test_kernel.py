"""fit on the fitting kernel against the plain calls: the same choices, round
records and reasons; method overrides and replaced services take the plain
calls; singular candidates; errors in candidate order."""
import contextlib
import copy
import io
import warnings

import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm
import statsmodels.discrete.discrete_model as discrete
from sklearn.metrics import roc_auc_score

from figures import assert_same_reasons, assert_same_table, assert_same_texts
from quorvex import Index, Wendrel
from quorvex.Glosset import Glosset
from test_search import SETTINGS, synthetic


class Plain(Wendrel.LogisticReg):
    """The same estimator with one method overridden by itself: fit makes the plain calls."""

    def _check(self, *args, **kwargs):
        return super()._check(*args, **kwargs)


class PlainLinear(Wendrel.LinearReg):
    def _perf(self, *args, **kwargs):
        return super()._perf(*args, **kwargs)


def quiet_fit(est, *args, **kwargs):
    with contextlib.redirect_stdout(io.StringIO()) as out:
        est.fit(*args, **kwargs)
    return est, out.getvalue()


def assert_same_search(a, b):
    (a, out_a), (b, out_b) = a, b
    assert a.in_vars == b.in_vars
    assert_same_table(a.step_proc, b.step_proc)
    assert_same_reasons(a.del_reasons, b.del_reasons)
    pd.testing.assert_series_equal(a.coef_, b.coef_)
    assert_same_texts(out_a.splitlines(), out_b.splitlines())


@pytest.fixture
def statsmodels_fits(monkeypatch):
    """The column lists of the Logit and Binomial GLM fits statsmodels makes, the classes left in place."""
    seen = []
    for cls in (discrete.Logit, sm.GLM):
        real = cls.fit

        def counting(model, *args, _real=real, **kwargs):
            seen.append(list(model.exog_names))
            return _real(model, *args, **kwargs)

        monkeypatch.setattr(cls, "fit", counting)
    return seen


@pytest.mark.parametrize("settings", SETTINGS.values(), ids=SETTINGS.keys())
@pytest.mark.parametrize("weighted", [False, True], ids=["unweighted", "weighted"])
def test_the_kernel_chooses_what_the_plain_calls_choose(settings, weighted):
    X, y = synthetic()
    w = pd.Series(np.random.default_rng(3).uniform(0.05, 1, len(y))) if weighted else None
    kernel = quiet_fit(Wendrel.LogisticReg(**copy.deepcopy(settings)), X, y, w)
    plain = quiet_fit(Plain(**copy.deepcopy(settings)), X, y, w)
    assert_same_search(kernel, plain)


@pytest.mark.parametrize("settings", [{}, {"measure": "aic"}, {"measure_frac": 0.5, "pvalue_max": 0.2}])
def test_the_linear_kernel_chooses_what_the_plain_calls_choose(settings):
    X, _ = synthetic()
    rng = np.random.default_rng(8)
    y = 2 * X["a_g1"] - X["c_g1"] + 0.3 * X["b_g2"] + rng.normal(size=len(X))
    w = pd.Series(rng.uniform(0.5, 2.0, len(y)))
    kernel = quiet_fit(Wendrel.LinearReg(**settings), X, y, w)
    plain = quiet_fit(PlainLinear(**settings), X, y, w)
    assert_same_search(kernel, plain)


@pytest.mark.parametrize("weighted", [False, True], ids=["unweighted", "weighted"])
def test_a_separating_candidate_is_judged_as_the_plain_calls_judge_it(weighted):
    """The kernel finds no optimum for it: statsmodels fits it, as the plain calls do."""
    X, y = synthetic()
    X = X.assign(sep=y * 2.0 + np.random.default_rng(6).uniform(0, 0.5, len(y)))
    w = pd.Series(np.random.default_rng(7).uniform(0.05, 1, len(y))) if weighted else None
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        kernel = quiet_fit(Wendrel.LogisticReg(), X, y, w)
        plain = quiet_fit(Plain(), X, y, w)
    assert_same_search(kernel, plain)


def test_a_search_on_the_kernel_fits_only_the_final_models_with_statsmodels(statsmodels_fits):
    X, y = synthetic()
    est, _ = quiet_fit(Wendrel.LogisticReg(), X, y)
    # beside the model of the constant alone, which the summary table fits for its null likelihood
    assert [cols for cols in statsmodels_fits if cols != ["const"]] == [["const", *est.in_vars]] * 2
    statsmodels_fits.clear()
    quiet_fit(Plain(), X, y)
    assert len(statsmodels_fits) > 30


@pytest.mark.parametrize("replace", ["method on the instance", "Logit", "scorer", "fit_args"])
def test_replacements_take_the_plain_calls(monkeypatch, statsmodels_fits, replace):
    X, y = synthetic()
    est, fit_args = Wendrel.LogisticReg(), {}
    if replace == "method on the instance":
        est._perf = est._perf
    elif replace == "Logit":
        monkeypatch.setattr(Wendrel, "Logit", lambda *args, **kw: sm.Logit(*args, **kw))
    elif replace == "scorer":
        monkeypatch.setitem(Index.SCORERS, "roc_auc", Index._roc_auc)
        monkeypatch.setattr(Index, "AUC", lambda y, s, w=None: roc_auc_score(y, s, sample_weight=w))
    else:
        fit_args = {"maxiter": 50}
    quiet_fit(est, X, y, fit_args=fit_args)
    assert len(statsmodels_fits) > 30
    statsmodels_fits.clear()
    expected, _ = quiet_fit(Wendrel.LogisticReg(), X, y)
    assert est.in_vars == expected.in_vars


class Probit(Wendrel.LogisticReg):
    """A probit model in place of the logistic one."""

    def _fit(self, X, y, sample_weight=None, fit_args={}, standardized=False):
        if standardized:
            X = (X - X.mean()) / X.std(ddof=0)
        return sm.Probit(y, sm.add_constant(X, has_constant="add")).fit(disp=0)


class NoNoise(Wendrel.LogisticReg):
    """Every model holding the column noise fails the sign check."""

    def _check(self, curr_perf, estimator_, X, X_val, y_val, sample_weight_val, val_args, check_all=False):
        rec = super()._check(curr_perf, estimator_, X, X_val, y_val, sample_weight_val, val_args, check_all)
        if "noise" in X.columns:
            rec["check_sign"] = False
        return rec


def probit_search(X, y):
    """The first round of a probit search by hand: the best single variable by AUC with p <= 0.05."""
    best, best_auc = None, -np.inf
    for c in X.columns:
        if X[c].nunique() < 2:
            continue
        model = sm.Probit(y, sm.add_constant(X[[c]])).fit(disp=0)
        auc = round(roc_auc_score(y, model.predict(sm.add_constant(X[[c]]))), 4)
        if model.pvalues[c] <= 0.05 and auc >= best_auc:
            best, best_auc = c, auc
    return best, best_auc


def test_an_overridden_fit_makes_every_model():
    X, y = synthetic()
    est, _ = quiet_fit(Probit(), X, y)
    assert isinstance(est.estimator_.model, sm.Probit)
    ref = sm.Probit(y, sm.add_constant(X[est.in_vars])).fit(disp=0)
    np.testing.assert_allclose(est.coef_, ref.params.iloc[1:])
    first, auc = probit_search(X, y)
    assert est.step_proc.loc[1, Glosset["0089"]] == first
    assert est.step_proc.loc[1, Glosset["0099"]] == f"roc_auc = {auc}"


def test_an_overridden_check_decides_what_enters():
    X, y = synthetic(seed=4)
    X = X.assign(noise=y + np.random.default_rng(1).normal(size=len(X)))  # a strong variable
    plain, _ = quiet_fit(Wendrel.LogisticReg(corr_max=None, vif_max=None), X, y)
    assert "noise" in plain.in_vars
    est, _ = quiet_fit(NoNoise(corr_max=None, vif_max=None), X, y)
    assert "noise" not in est.in_vars
    assert Glosset["0081"] in est.del_reasons["noise"]


def test_a_scorer_reads_the_validation_rows_labels(monkeypatch):
    X, y = synthetic()
    X_val, y_val = synthetic(seed=2)
    X_val.index = [f"v{i}" for i in range(len(X_val))]
    y_val.index = X_val.index
    seen = []

    def scorer(y_true, y_score, sample_weight=None):
        assert isinstance(y_true, pd.Series) and isinstance(y_score, pd.Series)
        assert y_true.index.equals(y_score.index) and y_score.name is None
        assert y_true.index.isin(X_val.index).all()
        seen.append(len(y_true))
        return roc_auc_score(y_true.loc[y_true.index], y_score.loc[y_true.index], sample_weight=sample_weight)

    monkeypatch.setitem(Index.SCORERS, "labelled_auc", scorer)
    data = dict(X_val=X_val, y_val=y_val)
    est, _ = quiet_fit(Wendrel.LogisticReg(measure="labelled_auc", measure_frac=0.5), X, y, **data)
    expected, _ = quiet_fit(Wendrel.LogisticReg(measure_frac=0.5), X, y, **data)
    assert seen and set(seen) == {300}
    assert est.in_vars == expected.in_vars
    assert est.del_reasons.to_dict() == {k: [t.replace("roc_auc", "labelled_auc") for t in v]
                                         for k, v in expected.del_reasons.items()}


def collinear(X):
    """X after a copy of a_g1 and a blend of b_g2 and c_g1, which come first: among equal measures the
    columns further right win, the originals."""
    return pd.concat([pd.DataFrame({"twin": X["a_g1"], "blend": 0.5 * X["b_g2"] - 2 * X["c_g1"]}), X], axis=1)


@pytest.mark.parametrize("cls", [Wendrel.LogisticReg, Plain], ids=["kernel", "plain"])
@pytest.mark.parametrize("weighted", [False, True], ids=["unweighted", "weighted"])
def test_a_singular_candidate_is_never_admissible(cls, weighted):
    X, y = synthetic()
    w = pd.Series(np.random.default_rng(5).uniform(0.05, 1, len(y))) if weighted else None
    settings = {"vif_max": None, "corr_max": None, "pvalue_max": 0.5}
    expected, _ = quiet_fit(cls(**settings), X, y, w)
    est, _ = quiet_fit(cls(**settings), collinear(X), y, w)
    assert est.in_vars == expected.in_vars
    assert {"a_g1", "b_g2", "c_g1"} <= set(est.in_vars)
    assert est.del_reasons["twin"] == est.del_reasons["blend"] == [Glosset["3800"]]
    pd.testing.assert_series_equal(est.del_reasons.drop(["twin", "blend"]), expected.del_reasons)


@pytest.mark.parametrize("cls", [Wendrel.LogisticReg, Plain], ids=["kernel", "plain"])
def test_a_replaced_vif_is_obeyed(cls, monkeypatch):
    X, y = synthetic()
    frames = []

    def inflating(frame):
        frames.append(list(frame.columns))
        table = Index.VIF(frame)
        table.loc[table.index == "b_g2", "VIF Factor"] = 50.0
        return table

    before, _ = quiet_fit(cls(), X, y)
    monkeypatch.setattr(Wendrel, "VIF", inflating)
    est, _ = quiet_fit(cls(), X, y)
    assert "b_g2" in before.in_vars and "b_g2" not in est.in_vars
    assert Glosset["0078"] % (50.0, 3) in est.del_reasons["b_g2"]
    assert ["a_g1", "b_g2"] in frames
    forced, _ = quiet_fit(cls(user_save_cols=["b_g2", "a_g1"]), X, y)
    assert forced.given_large_vif_cols == ["b_g2"]


def test_missing_values_are_named_in_column_order():
    X, y = synthetic()
    X = X.assign(gap1=X["noise"], gap2=X["noise"] * 2)
    X.loc[3, "gap2"] = np.nan
    X.loc[5, "gap1"] = np.nan
    with pytest.raises(ValueError) as info:
        quiet_fit(Wendrel.LogisticReg(), X, y)
    assert str(info.value) == Glosset["4408"] % ("X['gap1']", "nan", "5")


@pytest.mark.parametrize("measure", ["aic", "roc_auc"])
@pytest.mark.parametrize("weighted", [False, True], ids=["unweighted", "weighted"])
@pytest.mark.parametrize("scale", [1e-9, 1e9])
def test_a_column_in_other_units_is_chosen_as_in_its_own(measure, weighted, scale):
    """Its coefficient far from 1 is no sign of a fit that does not converge; where the statistics
    library's own iterations stop short on it, its fit goes on from the kernel's optimum."""
    X, y = synthetic()
    w = pd.Series(np.random.default_rng(3).uniform(0.05, 1, len(y))) if weighted else None
    own, _ = quiet_fit(Wendrel.LogisticReg(measure=measure), X, y, w)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the library's iterations that stop short say so
        other, _ = quiet_fit(Wendrel.LogisticReg(measure=measure), X.assign(c_g1=X["c_g1"] * scale), y, w)
    assert "c_g1" in own.in_vars
    assert other.in_vars == own.in_vars
    units = pd.Series(1.0, index=own.estimator_.params.index)
    units["c_g1"] = scale
    np.testing.assert_allclose(other.estimator_.params * units, own.estimator_.params, rtol=1e-6)
    columns = [Glosset["0089"], Glosset["0102"], Glosset["Description of the round"]]
    pd.testing.assert_frame_equal(other.step_proc[columns], own.step_proc[columns])
    assert list(other.del_reasons.index) == list(own.del_reasons.index)


def test_a_winner_the_library_finds_no_better_is_not_admitted(monkeypatch):
    """The kernel's criterion favours c_g1, but the statistics library's fit of any model with it stops at
    its start: it never enters (as when every candidate is the library's), and the search ends."""
    real = discrete.Logit.fit
    tries = []

    def stalled(model, *args, **kwargs):
        if "c_g1" in model.exog_names:
            tries.append(1)
            assert len(tries) < 200, "the search keeps taking the same winner"
            kwargs.update(start_params=np.zeros(len(model.exog_names)), maxiter=0)
        return real(model, *args, **kwargs)

    monkeypatch.setattr(discrete.Logit, "fit", stalled)
    X, y = synthetic()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        kernel, _ = quiet_fit(Wendrel.LogisticReg(measure="aic"), X, y)
        plain, _ = quiet_fit(Plain(measure="aic"), X, y)
    assert "c_g1" not in kernel.in_vars
    assert kernel.in_vars == plain.in_vars
    assert_same_table(kernel.step_proc, plain.step_proc)
