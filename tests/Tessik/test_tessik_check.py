"""_check: the sign, p-value, measure, VIF, correlation and exclusive-group rules of a candidate model,
each flag with the value behind it."""
import math
from types import SimpleNamespace

import numpy as np
import pandas as pd
import pytest
from sklearn.metrics import roc_auc_score

import statsmodels.api as sm
from scipy import stats
from sklearn.metrics import r2_score

from quorvex import Index, Tessik
from quorvex.Glosset import Glosset
from tessik_data import logistic_table


def fake(params, pvalues=None, aic=100.0, bic=110.0):
    """A fitted model as the check reads it (a logistic prediction)."""
    params = pd.Series({"const": 0.0, **params})
    pvalues = pd.Series({"const": 0.5, **(pvalues or {})}).reindex(params.index, fill_value=0.01)
    return SimpleNamespace(params=params, pvalues=pvalues, aic=aic, bic=bic,
                           predict=lambda exog: 1 / (1 + np.exp(-(exog[params.index] @ params))))


def estimator(X, y=None, **settings):
    settings = {"measure": "aic", "pvalue_max": None, "vif_max": None, "corr_max": None, "n_core": 1, **settings}
    exempt = {k: settings.pop(k) for k in ("given_large_vif_cols", "given_large_pvalue_cols", "coef_incorret_cols")
              if k in settings}
    est = Tessik.LogisticReg(X, pd.Series(np.arange(len(X)) % 2) if y is None else y, **settings)
    vars(est).update(exempt)
    return est


def flags(result):
    return tuple(result[k] for k in (0, 1, 2, 4, 6, 8))


AB = pd.DataFrame({"a": [0.0, 1.0, 2.0, 3.0], "b": [1.0, 3.0, 2.0, 0.0]})


@pytest.mark.parametrize("settings, params, pvalues, sign_ok, pvalue_ok", [
    ({"coef_sign": {"a": "+"}}, {"a": 0.0, "b": 1.0}, None, False, True),
    ({"coef_sign": {"a": "+", "b": "-"}}, {"a": 0.2, "b": -0.1}, None, True, True),
    ({"coef_sign": {"a": "+", "b": "-"}}, {"a": 0.2, "b": 0.1}, None, False, True),
    ({"coef_sign": {"const": "+"}}, {"a": 1.0, "b": 1.0}, None, False, True),
    ({"coef_sign": {"a": "+"}, "coef_incorret_cols": ["a"]}, {"a": -1.0, "b": 1.0}, None, True, True),
    ({"coef_sign": {"z": "+", "a": None, "b": "positive"}}, {"a": -1.0, "b": -1.0}, None, True, True),
    ({"pvalue_max": 0.05}, {"a": 1.0, "b": 1.0}, {"a": 0.05, "b": 0.01, "const": 0.9}, True, True),
    ({"pvalue_max": 0.05}, {"a": 1.0, "b": 1.0}, {"a": 0.0501}, True, False),
    ({"pvalue_max": 0.05}, {"a": 1.0, "b": 1.0}, {"b": math.nan}, True, False),
    ({"pvalue_max": 0.05, "given_large_pvalue_cols": ["a"]}, {"a": 1.0, "b": 1.0}, {"a": 0.9}, True, True),
], ids=["zero is not positive", "both signs hold", "minus broken", "the intercept when named", "exempt sign",
        "keys that constrain nothing", "p-value at the limit", "p-value above", "missing p-value", "exempt p-value"])
def test_sign_and_pvalue_rules(settings, params, pvalues, sign_ok, pvalue_ok):
    result = estimator(AB, **settings)._check(fake(params, pvalues), ["a", "b"], -math.inf)
    assert (result[0], result[1]) == (sign_ok, pvalue_ok)
    assert flags(result)[2:] == (True, True, True, True)


@pytest.mark.parametrize("measure, attr", [("aic", "aic"), ("bic", "bic")])
@pytest.mark.parametrize("criterion, current, better", [
    (-0.75124, 0.7512, False), (-0.75126, 0.7512, True), (1234.5, -math.inf, True), (1234.5, -1234.5, False),
])
def test_the_criterion_must_improve_after_rounding(measure, attr, criterion, current, better):
    model = fake({"a": 1.0}, **{attr: criterion})
    result = estimator(AB, measure=measure)._check(model, ["a"], current)
    assert result[2] is better
    assert result[3] == round(-criterion, 4)


MEASURE_ROWS = pd.DataFrame({"a": [3.0, 7.0, 1.0, 9.0, 0.0, 5.0, 8.0, 2.0, 6.0, 4.0]})
BY_SCORE = MEASURE_ROWS["a"].sort_values(ascending=False).index.tolist()


@pytest.mark.parametrize("measure_frac, kept", [
    (None, BY_SCORE), (0.25, BY_SCORE[:2]), (0.35, BY_SCORE[:4]), (-0.25, BY_SCORE[-2:]), (3, BY_SCORE[:3]),
    (-3, BY_SCORE[-3:]), (1, BY_SCORE[:1]), (0, []), (12, BY_SCORE),
])
def test_measure_rows_by_score(monkeypatch, measure_frac, kept):
    seen = {}

    def record(y_true, y_score, sample_weight=None, **kw):
        seen.update(y=list(y_true), score=list(y_score), w=list(sample_weight), kw=kw)
        return 0.123456

    monkeypatch.setitem(Tessik.SCORERS, "record", record)
    y = pd.Series([1, 0, 1, 1, 0, 0, 1, 0, 1, 0])
    w = pd.Series(np.arange(10.0) + 1)
    est = estimator(MEASURE_ROWS, y, measure="record", measure_frac=measure_frac, measure_weight=w,
                    kw_measure_args={"extra": 1})
    result = est._check(fake({"a": 1.0}), ["a"], 0.1)
    assert result[3] == 0.1235 and result[2] is True
    assert seen["y"] == y[kept].tolist() and seen["w"] == w[kept].tolist()
    np.testing.assert_allclose(seen["score"], 1 / (1 + np.exp(-MEASURE_ROWS["a"][kept])))
    assert seen["kw"] == {"extra": 1}


@pytest.mark.parametrize("measure_y, measure_frac, kept", [
    (pd.Series([1, 0, 1, 1, 0, 0, 1, 0, 1, 0], index=list("abcdefghij"), name="bad"), None, list(BY_SCORE)),
    (pd.Series([1, 0, 1, 1, 0, 0, 1, 0, 1, 0], index=list("abcdefghij"), name="bad"), -3, BY_SCORE[-3:]),
    (np.array([1, 0, 1, 1, 0, 0, 1, 0, 1, 0]), 0.25, BY_SCORE[:2]),
], ids=["labelled target", "lowest scores", "target without labels"])
def test_the_scorer_gets_series_on_the_measure_rows_labels(monkeypatch, measure_y, measure_frac, kept):
    seen = {}

    def by_label(y_true, y_score, sample_weight=None):
        seen.update(y_true=y_true, y_score=y_score)
        return float((y_true.loc[y_score.index] == (y_score > 0.9)).mean())

    monkeypatch.setitem(Tessik.SCORERS, "by_label", by_label)
    X = MEASURE_ROWS.set_index(pd.Index(list("abcdefghij")))
    est = estimator(X, pd.Series(np.asarray(measure_y), index=X.index), measure="by_label",
                    measure_frac=measure_frac, measure_y=measure_y)
    est._check(fake({"a": 1.0}), ["a"], 0.0)
    labels = X.index[kept]
    y_true, y_score = seen["y_true"], seen["y_score"]
    assert list(y_true.index) == list(labels) and list(y_score.index) == list(labels)
    assert y_score.name == "score" and y_true.name == getattr(measure_y, "name", None)
    assert y_true.tolist() == np.asarray(measure_y)[kept].tolist()
    np.testing.assert_allclose(y_score, 1 / (1 + np.exp(-X["a"][labels])))


def test_weighted_auc_of_the_kept_rows_equals_scikit_learn():
    X, y = logistic_table()
    w = pd.Series(np.random.default_rng(5).uniform(0.5, 2.0, len(y)))
    est = Tessik.LogisticReg(X, y, measure="roc_auc", measure_frac=0.4, measure_weight=w, n_core=1)
    clf = est._regression(["a", "b"])
    score = clf.predict(clf.model.exog)
    kept = np.argsort(-score, kind="stable")[:160]
    expected = roc_auc_score(y.iloc[kept], score[kept], sample_weight=w.iloc[kept])
    assert est._check(clf, ["a", "b"], 0.5)[3] == round(expected, 4)


def test_the_measure_ranks_the_event_of_recoded_labels():
    X, y = logistic_table()
    raw = y.map({1: "bad", 0: "good"})
    coded = Tessik.LogisticReg(X, raw, y_label={"unevent": "good", "event": "bad"}, measure="roc_auc", n_core=1)
    plain = Tessik.LogisticReg(X, y, measure="roc_auc", n_core=1)
    clf = plain._regression(["a"])
    assert coded._check(clf, ["a"], 0.0)[3] == plain._check(clf, ["a"], 0.0)[3] > 0.7


class Probit(Tessik.LogisticReg):
    """An estimator whose models are probits: another link than the logistic one."""

    def _regression(self, in_vars, standardized=False):
        X = self.X[list(in_vars)]
        if standardized:
            X = X.apply(stats.zscore)
        return sm.Probit(self.y, sm.add_constant(X, has_constant="add")).fit(disp=False)


def test_the_measure_is_the_model_s_own_prediction():
    rng = np.random.default_rng(0)
    X = pd.DataFrame(rng.normal(size=(2000, 3)), columns=["a", "b", "c"])
    y = pd.Series((X["a"] + 0.5 * X["b"] + rng.normal(size=2000) > 0).astype(int))
    est = Probit(X, y, measure="r2", n_core=1)
    clf = est._regression(["a", "b"])
    expected = np.around(r2_score(y, clf.predict(sm.add_constant(X[["a", "b"]]))), 4)
    assert est._check(clf, ["a", "b"], 0.0)[3] == expected == 0.3979


def test_measure_rows_pair_by_label_when_the_indexes_differ():
    X, y = logistic_table()
    shuffled = X.sample(frac=1.0, random_state=0)
    plain = Tessik.LogisticReg(X, y, measure="roc_auc", n_core=1)
    paired = Tessik.LogisticReg(X, y, measure="roc_auc", measure_X=shuffled, measure_y=y.iloc[::-1], n_core=1)
    clf = plain._regression(["a", "c"])
    assert paired._check(clf, ["a", "c"], 0.0)[3] == plain._check(clf, ["a", "c"], 0.0)[3]


def vif_table(seed=0, n=300):
    rng = np.random.default_rng(seed)
    x1, x2, e = rng.normal(size=(3, n))
    return pd.DataFrame({"x1": x1, "x2": x2, "x3": x2 + 0.5 * e})


@pytest.mark.parametrize("exempt", [[], ["x2"], ["x2", "x3"], ["x1", "x2", "x3"]])
def test_the_largest_factor_of_a_variable_not_exempt_is_judged(exempt):
    """The first variable's factor is the smallest: the rule looks past it."""
    X = vif_table()
    factors = Index.VIF(X)["VIF Factor"].drop(exempt)
    largest = factors.max() if len(factors) else 0
    model = fake({"x1": 0.1, "x2": 0.1, "x3": 0.1})
    est = estimator(X, vif_max=largest, given_large_vif_cols=exempt)
    result = est._check(model, ["x1", "x2", "x3"], -math.inf)
    assert result[5] == pytest.approx(largest, rel=1e-9) and result[4] is True
    est.vif_max = largest - 1e-6
    assert est._check(model, ["x1", "x2", "x3"], -math.inf)[4] is False


@pytest.mark.parametrize("exempt, judged, ok", [([], 4.0, False), (["x2"], 2.0, True), (["x1", "x2", "x3"], 0, True)])
def test_a_replaced_vif_is_obeyed_and_its_largest_factor_judged(monkeypatch, exempt, judged, ok):
    """The table lists the factors in column order: the first within the limit, the second above it."""
    frames = []

    def vif(frame):
        frames.append(list(frame.columns))
        return pd.DataFrame({"VIF Factor": [1.5, 4.0, 2.0]}, index=frame.columns)

    monkeypatch.setattr(Tessik, "VIF", vif)
    est = estimator(vif_table(), vif_max=3, given_large_vif_cols=exempt)
    result = est._check(fake({"x1": 0.1, "x2": 0.1, "x3": 0.1}), ["x1", "x2", "x3"], -math.inf)
    assert (result[4], result[5]) == (ok, judged)
    assert frames == [["x1", "x2", "x3"]]


def test_a_search_obeys_a_replaced_vif(monkeypatch, capsys):
    X, y = logistic_table()

    def inflating(frame):
        table = Index.VIF(frame)
        table.loc[table.index == "b", "VIF Factor"] = 50.0
        return table

    before = Tessik.LogisticReg(X, y, n_core=1).fit()
    monkeypatch.setattr(Tessik, "VIF", inflating)
    in_vars, *_, reasons, _ = Tessik.LogisticReg(X, y, n_core=1).fit()
    capsys.readouterr()
    assert "b" in before[0] and "b" not in in_vars
    assert Glosset["0078"] % (50.0, 3) in reasons["b"]


def test_a_single_variable_has_factor_and_correlation_zero():
    result = estimator(AB, vif_max=0, corr_max=0)._check(fake({"a": 1.0}), ["a"], -math.inf)
    assert (result[4], result[5], result[6], result[7]) == (True, 0, True, 0)


def corr_table(seed=0, n=400):
    rng = np.random.default_rng(seed)
    a, b, c = rng.normal(size=(3, n))
    return pd.DataFrame({"neg": a, "neg2": -a + 0.3 * b, "f1": b, "f2": b + 0.1 * c, "free": c})


@pytest.mark.parametrize("in_vars, forced, limit, ok", [
    (["neg", "neg2"], [], 0.8, True),
    (["f1", "f2", "free"], ["f1", "f2"], 0.8, True),
    (["f1", "f2"], ["f1", "f2"], 0.0, True),
    (["f1", "f2", "free"], [], 0.8, False),
])
def test_correlation_rule(in_vars, forced, limit, ok):
    X = corr_table()
    est = estimator(X, corr_max=limit, user_save_cols=forced)
    result = est._check(fake(dict.fromkeys(in_vars, 0.1)), in_vars, -math.inf)
    corr = X[in_vars].corr().to_numpy(copy=True)
    np.fill_diagonal(corr, np.nan)
    rows = [k for k, v in enumerate(in_vars) if v not in forced]
    expected = 0 if not rows else round(np.nanmax(corr[rows]), 4)
    assert result[7] == pytest.approx(expected, abs=1e-12) and result[6] is ok
    assert in_vars != ["neg", "neg2"] or result[7] < -0.9


GROUPED = pd.DataFrame(np.eye(6), columns=["A_x1", "B_x2", "A_x3", "x4", "x1_A_B", "A_x5"])


@pytest.mark.parametrize("exc_group, in_vars, forced, conflicts", [
    ("g_", ["A_x1", "B_x2", "A_x3", "x4"], [], {"A": ["A_x1", "A_x3"]}),
    ("g_", ["A_x3", "x4", "B_x2"], [], {}),
    ("_g", ["x1_A_B", "B_x2"], [], {}),
    ("_g", ["A_x1", "x1_A_B", "B_x2"], [], {}),
    ("g#", ["A_x1", "A_x3"], [], {}),
    ("g_", ["A_x1", "A_x3"], ["A_x1", "A_x3"], {}),
    ("g_", ["A_x5", "A_x1"], ["A_x1"], {"A": ["A_x5", "A_x1"]}),
    (None, ["A_x1", "A_x3"], [], None),
])
def test_exclusive_groups(exc_group, in_vars, forced, conflicts):
    est = estimator(GROUPED, exc_group=exc_group, user_save_cols=forced)
    result = est._check(fake(dict.fromkeys(in_vars, 0.1)), in_vars, -math.inf)
    assert result[9] == conflicts
    assert result[8] is (not conflicts)


def test_the_group_after_the_last_separator():
    X = pd.DataFrame(np.eye(3), columns=["x1_A_B", "y_B", "z_A"])
    result = estimator(X, exc_group="_g")._check(fake({"x1_A_B": 1, "y_B": 1, "z_A": 1}), ["x1_A_B", "y_B", "z_A"],
                                                  -math.inf)
    assert result[9] == {"B": ["x1_A_B", "y_B"]}


@pytest.mark.parametrize("exc_group", ["g", "ab", "g_g", 3])
def test_a_group_format_without_a_separator_beside_one_g_is_refused(exc_group):
    with pytest.raises(ValueError, match="exc_group"):
        estimator(GROUPED, exc_group=exc_group)._check(fake({"A_x1": 1}), ["A_x1"], -math.inf)


def test_every_rule_is_evaluated_when_one_fails():
    X = corr_table()
    est = estimator(X, coef_sign={"f1": "-"}, pvalue_max=0.01, vif_max=1.5, corr_max=0.5, exc_group="g_")
    model = fake({"f1": 0.5, "f2": 0.5}, {"f1": 0.2}, aic=50.0)
    result = est._check(model, ["f1", "f2"], 0.0)
    assert flags(result) == (False, False, False, False, False, True)
    assert result[5] > 50 and result[7] > 0.99 and result[9] == {}


def test_a_variable_missing_from_the_measure_data_is_a_lookup_error():
    with pytest.raises(KeyError):
        estimator(AB)._check(fake({"a": 1.0}), ["a", "zz"], -math.inf)
