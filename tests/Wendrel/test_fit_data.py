import copy

import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm

from figures import assert_same_reasons, assert_same_table
from quorvex import Wendrel
from quorvex.Glosset import Glosset
from test_search import synthetic

RESULTS = ["step_proc", "estimator_", "in_vars", "del_reasons", "perf", "coef", "intercept_", "coef_"]


def same_selection(a, b):
    assert a.in_vars == b.in_vars
    assert_same_table(a.step_proc, b.step_proc)
    assert_same_reasons(a.del_reasons, b.del_reasons)


@pytest.mark.parametrize("y_label, recode", [
    ({"unevent": 1, "event": 0}, {0: 1, 1: 0}),
    ({"unevent": "good", "event": "bad"}, {0: "good", 1: "bad"}),
])
@pytest.mark.parametrize("with_val", [False, True])
def test_recoded_labels_select_what_the_coded_target_selects(y_label, recode, with_val):
    X, y = synthetic()
    val = dict(X_val=X.iloc[::2], y_val=y) if with_val else {}
    coded = Wendrel.LogisticReg().fit(X, y, **val)
    if with_val:
        val["y_val"] = y.map(recode)
    labelled = Wendrel.LogisticReg(y_label=y_label).fit(X, y.map(recode), **val)
    same_selection(coded, labelled)
    np.testing.assert_allclose(coded.coef_, labelled.coef_)


def test_validation_targets_and_weights_paired_with_the_validation_rows():
    X, y = synthetic()
    w = pd.Series(np.linspace(0.5, 2.0, len(y)))
    part = X.sample(frac=0.5, random_state=1)
    cut = Wendrel.LogisticReg(measure_frac=0.5).fit(X, y, X_val=part, y_val=y.loc[part.index],
                                                     sample_weight_val=w.loc[part.index])
    full = Wendrel.LogisticReg(measure_frac=0.5).fit(X, y, X_val=part, y_val=y, sample_weight_val=w)
    same_selection(cut, full)


def test_validation_weights_default_to_the_training_weights_on_the_training_rows():
    X, y = synthetic()
    w = pd.Series(np.random.default_rng(4).integers(1, 5, len(y)).astype(float))
    implicit = Wendrel.LogisticReg(measure_frac=0.4).fit(X, y, w, X_val=X.copy(), y_val=y)
    explicit = Wendrel.LogisticReg(measure_frac=0.4).fit(X, y, w, X_val=X, y_val=y, sample_weight_val=w)
    same_selection(implicit, explicit)
    other = X.set_axis(X.index + 5000)
    unweighted = Wendrel.LogisticReg(measure_frac=0.4).fit(X, y, w, X_val=other, y_val=y.set_axis(other.index))
    ones = Wendrel.LogisticReg(measure_frac=0.4).fit(X, y, w, X_val=other, y_val=y.set_axis(other.index),
                                                      sample_weight_val=pd.Series(1.0, index=other.index))
    same_selection(unweighted, ones)


def test_repeated_validation_labels_paired_by_label_are_refused():
    X, y = synthetic()
    X_val = pd.concat([X.iloc[:50], X.iloc[:50]])
    with pytest.raises(ValueError, match="repeats the row labels"):
        Wendrel.LogisticReg().fit(X, y, X_val=X_val, y_val=y)
    stacked = Wendrel.LogisticReg().fit(X, y, X_val=X_val, y_val=pd.concat([y.iloc[:50], y.iloc[:50]]))
    assert stacked.in_vars


@pytest.fixture
def fitted_columns(monkeypatch):
    """The column lists of every model the estimators fit."""
    seen = []
    for model in ("Logit", "GLM"):
        real = getattr(Wendrel, model)

        def counting(y, design, *args, _real=real, **kw):
            seen.append(list(design.columns))
            return _real(y, design, *args, **kw)

        monkeypatch.setattr(Wendrel, model, counting)
    return seen


@pytest.mark.parametrize("settings, weighted", [({}, False), ({"pvalue_max": None}, False), ({}, True)])
def test_a_one_bin_variable_never_enters_and_is_never_fitted(fitted_columns, settings, weighted):
    X, y = synthetic()
    X = X.drop(columns="zero")
    w, one_bin = None, pd.Series(0.0, index=X.index)
    if weighted:
        # spread only on rows of weight 0, which a weighted fit does not use
        w = pd.Series(np.random.default_rng(2).integers(1, 3, len(y)).astype(float))
        w.iloc[:5] = 0.0
        one_bin.iloc[:5] = 9.0
    without = Wendrel.LogisticReg(**copy.deepcopy(settings)).fit(X, y, w)
    fitted_columns.clear()
    X1 = X.iloc[:, :2].assign(one_bin=one_bin).join(X.iloc[:, 2:])
    with_it = Wendrel.LogisticReg(**copy.deepcopy(settings)).fit(X1, y, w)
    assert not any("one_bin" in cols for cols in fitted_columns)
    assert with_it.del_reasons["one_bin"] == [Glosset["3281"]]
    assert with_it.in_vars == without.in_vars
    assert_same_reasons(with_it.del_reasons.drop("one_bin"), without.del_reasons)
    # the rounds match; only a search that took every other column stops one round later
    rounds = len(without.step_proc) - 1
    assert_same_table(with_it.step_proc.iloc[:rounds], without.step_proc.iloc[:rounds])
    if len(with_it.step_proc) > len(without.step_proc):
        assert len(with_it.in_vars) == X.shape[1]


def failing_when(monkeypatch, condition):
    real = Wendrel.Logit

    def logit(y, design, *args, **kw):
        if condition(list(design.columns)[1:]):
            raise np.linalg.LinAlgError("Singular matrix")
        return real(y, design, *args, **kw)

    monkeypatch.setattr(Wendrel, "Logit", logit)


@pytest.mark.parametrize("condition, notes", [
    (lambda cols: cols == ["noise"], [("1111", (["noise"],)), ("1074", (["noise"], "noise"))]),
    (lambda cols: cols == [], [("1111", ([],)), ("1075", ([], "a_g1"))]),
])
def test_a_failing_candidate_ends_the_search_with_its_notes(monkeypatch, capsys, condition, notes):
    X, y = synthetic()
    failing_when(monkeypatch, condition)
    est = Wendrel.LogisticReg()
    with pytest.raises(np.linalg.LinAlgError) as info:
        est.fit(X, y)
    assert info.value.__notes__ == [Glosset[k] % v for k, v in notes]
    assert not any(hasattr(est, attr) for attr in RESULTS)


def test_a_failing_refit_names_the_variable_and_the_model(monkeypatch):
    X, y = synthetic()
    failing_when(monkeypatch, lambda cols: len(cols) > 1 and cols[0] == "noise")
    est = Wendrel.LogisticReg()
    with pytest.raises(np.linalg.LinAlgError) as info:
        est.fit(X, y)
    in_vars = ["a_g1", "b_g2", "c_g1"]
    assert info.value.__notes__ == [Glosset["1111"] % (["noise", *in_vars],), Glosset["0110"] % ("noise", in_vars)]
    assert est.in_vars == in_vars and not hasattr(est, "del_reasons")


@pytest.mark.parametrize("rows, cols", [(slice(0, 0), slice(None)), (slice(None), slice(0, 0))])
@pytest.mark.parametrize("fixed", [[], ["a_g1"]])
def test_no_rows_or_no_columns(capsys, written, tmp_path, rows, cols, fixed):
    X, y = synthetic()
    est = Wendrel.LogisticReg(user_set_cols=fixed, results_save=str(tmp_path / "never.xlsx"))
    assert est.fit(X.iloc[rows, cols], y) is None
    assert capsys.readouterr().out == Glosset["1178"] + "\n"
    assert not any(hasattr(est, attr) for attr in RESULTS) and written == []
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("settings, call, error, text", [
    ({"measure": "gini"}, {}, KeyError, "gini"),
    ({"measure_frac": 2.0}, {}, TypeError, "measure_frac"),
    ({"pvalue_max": "0.05"}, {}, ValueError, "pvalue_max"),
    ({"fea_cnt": None}, {}, ValueError, "fea_cnt"),
    ({"user_save_cols": "a_g1"}, {}, ValueError, "user_save_cols"),
    ({"user_save_cols": ["missing"]}, {}, KeyError, "missing"),
    ({"user_set_cols": ["missing"]}, {}, KeyError, "missing"),
    ({"coef_sign": ["a_g1"]}, {}, ValueError, "coef_sign"),
    ({}, {"fit_args": None}, TypeError, "fit_args"),
    ({}, {"X": "table"}, ValueError, "DataFrame"),
    ({}, {"y": pd.Series([np.nan, 1.0] * 300)}, ValueError, "missing"),
    ({"user_set_cols": ["a_g1"]}, {"y": pd.Series([np.nan, 1.0] * 300)}, ValueError,
     r"y has no target at row 0 \(300 missing in all\)"),
    ({"user_set_cols": ["a_g1"]}, {"y": None}, ValueError, "y holds 0 values but X has 600 rows"),
    ({}, {"y": np.zeros(7)}, ValueError, "7 values"),
    ({}, {"X_val": "X"}, ValueError, "y_val"),
    ({}, {"X_val": "narrow", "y_val": "y"}, KeyError, "zero"),
    ({}, {"X": "twice"}, ValueError, "unique"),
])
def test_input_checked_before_work(settings, call, error, text):
    X, y = synthetic()
    named = {"X": X, "y": y, "table": X.to_numpy(), "narrow": X.drop(columns="zero"),
             "twice": pd.concat([X, X["a_g1"]], axis=1)}
    args = {"X": X, "y": y, **{k: named.get(v, v) if isinstance(v, str) else v for k, v in call.items()}}
    with pytest.raises(error, match=text):
        Wendrel.LogisticReg(**settings).fit(**args)


def test_linear_search():
    X, _ = synthetic()
    y = 2 * X["a_g1"] - X["c_g1"] + np.random.default_rng(8).normal(size=len(X))
    est = Wendrel.LinearReg().fit(X, y)
    assert sorted(est.in_vars) == ["a_g1", "c_g1"]
    ref = sm.OLS(y, sm.add_constant(X[est.in_vars])).fit()
    np.testing.assert_allclose(est.coef_, ref.params.iloc[1:])
    assert est.step_proc.iloc[-2][Glosset["0099"]].startswith("r2 = ")
    assert "t P-Values" in est.coef
