import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm

from figures import assert_same_texts
from quorvex import Wendrel
from quorvex.Glosset import Glosset
from test_search import synthetic

SEPARATOR = " " * 8 + "." * 50


def lines(capsys):
    return capsys.readouterr().out.splitlines()


def test_a_round_that_adds_and_removes(capsys):
    X, y = synthetic(seed=15, n=300)
    est = Wendrel.LogisticReg(pvalue_max=0.3, measure_frac=0.5).fit(X, y)
    proc = est.step_proc
    # the removal column comes last: round 1 removed nothing
    assert list(proc.columns) == [Glosset[k] for k in ("0089", "0099", "0102", "Description of the round", "0091")]
    assert list(proc.index) == [1, 2, 3, 4] and proc.index.name == Glosset["Round"]
    row = proc.loc[3]
    assert (row[Glosset["0089"]], row[Glosset["0091"]]) == ("a_g1", "a2_g1")
    assert est.in_vars == ["b_g2", "a_g1"] and row[Glosset["0102"]] == "b_g2,a_g1"
    assert row[Glosset["Description of the round"]] == Glosset["0107"] % (3, 2)
    assert proc.loc[4].isna().tolist() == [True, True, True, False, True]
    assert proc.loc[4, Glosset["Description of the round"]] == Glosset["0098"] % (2,)
    out = lines(capsys)
    third = out.index(Glosset["0088"] % (3, "a_g1"))
    measure = proc.loc[3, Glosset["0099"]]
    assert out[third:third + 6] == [
        Glosset["0088"] % (3, "a_g1"), Glosset["0094"] % (3, "a2_g1"), Glosset["0100"] % (3, measure),
        Glosset["0101"] % (3, ["b_g2", "a_g1"]), Glosset["0107"] % (3, 2), SEPARATOR]
    assert out[-1] == Glosset["0097"] % (4, 2)


def test_measure_texts_show_the_criterion_itself():
    X, y = synthetic()
    est = Wendrel.LogisticReg(measure="aic", fea_cnt=1).fit(X, y)
    aic = sm.Logit(y, sm.add_constant(X[est.in_vars])).fit(disp=0).aic
    assert_same_texts(est.step_proc.loc[1, Glosset["0099"]], f"aic = {float(aic)!r}")
    est = Wendrel.LogisticReg(fea_cnt=1).fit(X, y)
    assert est.step_proc.loc[1, Glosset["0099"]] == "roc_auc = 0.7162"


@pytest.mark.parametrize("settings, cols, line, description, in_vars", [
    ({"fea_cnt": 0}, None, "0084", "0085", []),
    ({"fea_cnt": 2, "user_save_cols": ["c_g1", "a_g1", "noise"]}, None, "0084", "0085", ["c_g1", "a_g1", "noise"]),
    ({"user_save_cols": ["b_g2", "a_g1"]}, ["a_g1", "b_g2"], "0086", "0087", ["b_g2", "a_g1"]),
    ({"pvalue_max": 1e-12}, ["noise", "zero"], "0092", "0093", []),
])
def test_rounds_that_stop_at_once(capsys, settings, cols, line, description, in_vars):
    X, y = synthetic()
    X = X if cols is None else X[cols]
    est = Wendrel.LogisticReg(**settings).fit(X, y)
    count = len(in_vars)
    assert lines(capsys) == [Glosset[line] % (1, count)]
    assert est.step_proc.to_dict("index") == {1: {Glosset["Description of the round"]: Glosset[description] % (count,)}}
    assert est.in_vars == in_vars
    assert list(est.coef.index) == ["const", *in_vars]
    assert list(est.coef_.index) == in_vars and est.intercept_ == est.estimator_.params["const"]


def test_size_reached_at_the_end_of_round_one(capsys):
    X, y = synthetic()
    est = Wendrel.LogisticReg(fea_cnt=1).fit(X, y)
    measure = est.step_proc.loc[1, Glosset["0099"]]
    assert lines(capsys) == [Glosset["0088"] % (1, "a_g1"), Glosset["0100"] % (1, measure),
                             Glosset["0101"] % (1, ["a_g1"]), Glosset["0103"] % (1, 1)]
    assert est.step_proc.to_dict("index") == {1: {
        Glosset["0089"]: "a_g1", Glosset["0099"]: measure, Glosset["0102"]: "a_g1",
        Glosset["Description of the round"]: Glosset["0104"] % (1,)}}


def test_the_last_candidate_added_stops_by_its_own_rule(capsys):
    X, y = synthetic()
    est = Wendrel.LogisticReg().fit(X[["a_g1", "b_g2"]], y)
    assert est.in_vars == ["a_g1", "b_g2"] and len(est.step_proc) == 2
    assert est.step_proc.loc[2, Glosset["Description of the round"]] == Glosset["0106"] % (2,)
    assert lines(capsys)[-1] == Glosset["0105"] % (2, 2)


def symmetric_pair(n=200, seed=3):
    """u and v swap roles row pair by row pair: a model on u and one on v rank rows alike."""
    rng = np.random.default_rng(seed)
    u, v = rng.normal(size=(2, n))
    y = (rng.random(n) < 1 / (1 + np.exp(-u - v))).astype(int)
    X = pd.DataFrame({"u": np.r_[u, v], "v": np.r_[v, u]})
    return X, pd.Series(np.r_[y, y])


def test_ties_go_to_the_rightmost_candidate_and_the_latest_entry(prepared):
    X, y = symmetric_pair()
    clf = prepared(cols=X.columns, pvalue_max=None, vif_max=None, corr_max=None)
    args = (y, None, {}, X, y, None, {})
    name, perf = clf._add_var(-np.inf, [], ["u", "v"], X, *args)
    assert name == "v" and perf == clf._add_one_var(-np.inf, X[["u"]], *args)
    assert clf._rm_var(-np.inf, X[["u", "v"]], *args)[0] == "v"
    assert clf._rm_var(-np.inf, X[["v", "u"]], *args)[0] == "u"


def test_steps_without_candidates_fit_nothing(prepared, monkeypatch):
    X, y = synthetic()
    monkeypatch.setattr(Wendrel, "Logit", None)
    clf = prepared(cols=X.columns, user_save_cols=["a_g1"])
    assert clf._add_var(-np.inf, ["a_g1"], [], X, y, None, {}, X, y, None, {}) == (None, None)
    assert clf._rm_var(-np.inf, X[["a_g1"]], y, None, {}, X, y, None, {}) == (None, None)
