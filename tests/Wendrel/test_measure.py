import math
import types

import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm
from scipy import stats
from sklearn.metrics import r2_score, roc_auc_score

from quorvex import Index, Wendrel
from quorvex.Glosset import Glosset


@pytest.fixture
def seen(monkeypatch):
    """A scorer that records what it is handed and returns 0.123456."""
    calls = []

    def scorer(y_true, y_score, sample_weight=None, **kw):
        calls.append((np.asarray(y_true), np.asarray(y_score),
                      None if sample_weight is None else np.asarray(sample_weight), kw))
        return 0.123456

    monkeypatch.setitem(Index.SCORERS, "seen", scorer)
    return calls


def rising(values):
    """A model whose prediction rises with x, and the validation frame of `values`."""
    params = pd.Series([0.0, 1.0], index=["const", "x"])
    model = types.SimpleNamespace(params=params, predict=lambda exog: 1 / (1 + np.exp(-(exog @ params))))
    X = pd.DataFrame({"x": values}, index=[f"r{i}" for i in range(len(values))])
    return model, X


ORDER14 = [3, 11, 0, 7, 13, 5, 9, 1, 12, 6, 2, 10, 4, 8]
ORDER10 = [3, 0, 7, 5, 9, 1, 6, 2, 4, 8]


@pytest.mark.parametrize("frac, order, kept", [
    (None, ORDER10, ORDER10),
    (1, ORDER10, ORDER10),
    (1.0, ORDER10, ORDER10),
    (0.25, ORDER10, [9, 8]),                 # 2.5 rounds half to even: 2
    (0.25, ORDER14, [13, 12, 11, 10]),       # 3.5 rounds to 4
    (-0.25, ORDER10, [1, 0]),
    (-1, ORDER10, [0]),
    (0.04, ORDER10, []),
    (5, ORDER10, [9, 8, 7, 6, 5]),
    (-5, ORDER10, [4, 3, 2, 1, 0]),
    (1000, ORDER10, [9, 8, 7, 6, 5, 4, 3, 2, 1, 0]),
])
def test_rows_the_scorer_sees(prepared, seen, frac, order, kept):
    model, X = rising([float(v) for v in order])
    y = pd.Series([v % 2 for v in order], index=X.index)
    w = pd.Series([10.0 + v for v in order], index=X.index)
    perf = prepared(measure="seen", measure_frac=frac)._perf(model, X, y, w, {"extra": 1})
    assert perf == 0.1235
    y_true, score, weight, kw = seen[-1]
    np.testing.assert_array_equal(score, 1 / (1 + np.exp(-np.array(kept, dtype=float))))
    np.testing.assert_array_equal(y_true, [v % 2 for v in kept])
    np.testing.assert_array_equal(weight, [10.0 + v for v in kept])
    assert kw == {"extra": 1}


@pytest.mark.parametrize("values, frac, kept", [
    ([1.0, 0.0, 1.0, 1.0, 0.0], 2, [0, 2]),          # equal predictions keep their row order
    ([1.0, 0.0, 1.0, 1.0, 0.0], -3, [3, 1, 4]),
    ([0.5, np.nan, 2.0], -1, [1]),                    # a missing prediction sorts last
    ([0.5, np.nan, 2.0], 2, [2, 0]),
])
def test_stable_cut_with_ties_and_missing(prepared, seen, values, frac, kept):
    model, X = rising(values)
    y = pd.Series(range(len(values)), index=X.index, dtype=float)
    prepared(measure="seen", measure_frac=frac)._perf(model, X, y, None, {})
    np.testing.assert_array_equal(seen[-1][0], kept)
    assert seen[-1][2] is None


@pytest.mark.parametrize("frac", [2.0, 7.5, "all", float("nan")])
def test_a_count_must_be_a_whole_number(prepared, frac):
    model, X = rising([0.0, 1.0, 2.0])
    with pytest.raises(TypeError, match="measure_frac"):
        prepared(measure_frac=frac)._perf(model, X, pd.Series([0, 1, 1], index=X.index), None, {})


def test_no_row_kept_gives_nan(prepared):
    model, X = rising([float(v) for v in ORDER10])
    y = pd.Series([v % 2 for v in ORDER10], index=X.index)
    assert math.isnan(prepared(measure_frac=0.04)._perf(model, X, y, None, {}))


@pytest.mark.parametrize("measure", ["aic", "bic"])
def test_criteria_are_negated_exactly(prepared, table, measure):
    X, y = table
    model = sm.Logit(y, sm.add_constant(X)).fit(disp=0)
    assert prepared(measure=measure, measure_frac=0.3)._perf(model, None, None, None, None) == -getattr(model, measure)


@pytest.mark.parametrize("frac", [1, 0.5, -40])
def test_auc_equals_scikit_learn_with_weights_and_ties(prepared, table, frac):
    X, y = table
    X = X.round(0)  # few distinct values: many equal predictions
    w = pd.Series(np.random.default_rng(3).uniform(0.2, 3.0, len(y)))
    model = sm.Logit(y, sm.add_constant(X)).fit(disp=0)
    pred = model.predict(sm.add_constant(X))
    order = np.argsort(-pred.to_numpy(), kind="stable")
    if frac != 1:
        n = int(np.around(len(y) * frac)) if abs(frac) < 1 else frac
        order = order[:n] if n >= 0 else order[n:]
    expected = roc_auc_score(y.iloc[order], pred.iloc[order], sample_weight=w.iloc[order])
    assert prepared(measure_frac=frac)._perf(model, X, y, w, {}) == np.around(expected, 4)


def test_validation_rows_pair_by_label(prepared, table):
    X, y = table
    model = sm.Logit(y, sm.add_constant(X)).fit(disp=0)
    w = pd.Series(np.linspace(1, 2, len(y)))
    part = X.iloc[::-3]
    expected = roc_auc_score(y.loc[part.index], model.predict(sm.add_constant(part)), sample_weight=w.loc[part.index])
    assert prepared()._perf(model, part, y, w, {}) == np.around(expected, 4)


@pytest.mark.parametrize("rows", [slice(0, 1), slice(None)])
def test_one_row_or_a_constant_column_measures(prepared, table, rows):
    X, y = table
    model = sm.Logit(y, sm.add_constant(X)).fit(disp=0)
    X_val = X.iloc[rows].assign(c=1.0)
    perf = prepared()._perf(model, X_val, y, None, {})
    assert math.isnan(perf) if len(X_val) == 1 else 0.5 < perf < 1


@pytest.mark.parametrize("val_args, error", [(None, TypeError), ({"sample_weight": None}, TypeError)])
def test_bad_measure_arguments(prepared, table, val_args, error):
    X, y = table
    model = sm.Logit(y, sm.add_constant(X)).fit(disp=0)
    with pytest.raises(error):
        prepared()._perf(model, X, y, None, val_args)
    with pytest.raises(KeyError):
        prepared(measure="gini")._perf(model, X, y, None, {})


class Probit(Wendrel.LogisticReg):
    """An estimator whose models are probits: another link than the logistic one."""

    def _fit(self, X, y, sample_weight=None, fit_args={}, standardized=False):
        if standardized:
            X = X.apply(stats.zscore)
        return sm.Probit(y, sm.add_constant(X)).fit(disp=False)


def test_the_measure_is_the_model_s_own_prediction(capsys):
    rng = np.random.default_rng(0)
    X = pd.DataFrame(rng.normal(size=(2000, 3)), columns=["a", "b", "c"])
    y = pd.Series((X["a"] + 0.5 * X["b"] + rng.normal(size=2000) > 0).astype(int))
    clf = Probit(measure="r2").fit(X, y)
    capsys.readouterr()
    assert clf.in_vars == ["a", "b"]
    # Round 2 measures the final model; its coefficients through the logistic link would give 0.3683.
    expected = np.around(r2_score(y, clf.estimator_.predict(sm.add_constant(X[["a", "b"]]))), 4)
    assert clf.step_proc.loc[2, Glosset["0099"]] == f"r2 = {expected}" == "r2 = 0.3979"
    assert clf._perf(clf.estimator_, X[["a", "b"]], y, None, {}) == expected


@pytest.mark.parametrize("scale", [1e160, 1e-300])
def test_a_search_measured_by_auc_chooses_alike_at_any_scale_of_the_measure_weights(table, scale, capsys):
    X, y = table
    w = pd.Series(np.random.default_rng(3).uniform(0.2, 2.0, len(y)), index=y.index)

    def search(weights):
        return Wendrel.LogisticReg(measure="roc_auc").fit(X, y, X_val=X, y_val=y, sample_weight_val=weights)

    plain, scaled = search(w), search(w * scale)
    assert plain.in_vars == ["a", "b", "c"]
    assert scaled.in_vars == plain.in_vars
    pd.testing.assert_frame_equal(scaled.step_proc, plain.step_proc)  # the measure of every round too
    capsys.readouterr()
