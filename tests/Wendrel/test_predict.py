import pickle
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm

from quorvex import Wendrel
from quorvex.Glosset import Glosset
from test_search import synthetic


@pytest.fixture
def fitted():
    X, y = synthetic()
    return Wendrel.LogisticReg(y_label={"unevent": "good", "event": "bad"}).fit(X, y.map({0: "good", 1: "bad"})), X, y


def test_rows_of_non_event_and_event_probabilities(fitted):
    est, X, y = fitted
    proba = est.predict_proba(X)
    expected = sm.Logit(y, sm.add_constant(X[est.in_vars])).fit(disp=0).predict(sm.add_constant(X[est.in_vars]))
    assert isinstance(proba, np.ndarray) and proba.shape == (len(X), 2)
    np.testing.assert_allclose(proba[:, 1], expected, rtol=1e-8)
    np.testing.assert_allclose(proba[:, 0], 1 - proba[:, 1])


def test_other_and_reordered_columns_and_one_row(fitted):
    est, X, _ = fitted
    exact = est.predict_proba(X[est.in_vars])
    shuffled = X[X.columns[::-1]].assign(extra="text").set_axis(X.index + 7)
    np.testing.assert_array_equal(est.predict_proba(shuffled), exact)
    np.testing.assert_array_equal(est.predict_proba(X.iloc[[4]]), exact[[4]])


def test_linear_prediction():
    X, _ = synthetic()
    y = X["a_g1"] * 3 + np.random.default_rng(0).normal(size=len(X))
    est = Wendrel.LinearReg(user_set_cols=["a_g1", "noise"]).fit(X, y)
    pred = est.predict(X)
    assert pred.shape == (len(X),)
    np.testing.assert_allclose(pred, sm.OLS(y, sm.add_constant(X[["a_g1", "noise"]])).fit().fittedvalues)
    assert not hasattr(est, "predict_proba") and not hasattr(Wendrel.LogisticReg, "predict")


@pytest.mark.parametrize("cls, method", [(Wendrel.LogisticReg, "predict_proba"), (Wendrel.LinearReg, "predict")])
def test_an_unfitted_estimator_cannot_predict(cls, method):
    with pytest.raises(AttributeError, match="fit"):
        getattr(cls(), method)(synthetic()[0])


def test_a_fitted_estimator_pickles_whole(fitted, tmp_path):
    est, X, _ = fitted
    path = tmp_path / "model.pkl"
    path.write_bytes(pickle.dumps(est))
    X.to_pickle(tmp_path / "X.pkl")
    code = ("import pickle, sys, pandas as pd, numpy as np; d = sys.argv[1]; "
            "est = pickle.load(open(d + '/model.pkl', 'rb')); "
            "np.save(d + '/p.npy', est.predict_proba(pd.read_pickle(d + '/X.pkl'))); print(est.in_vars)")
    out = subprocess.run([sys.executable, "-c", code, str(tmp_path)], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == str(est.in_vars)
    np.testing.assert_array_equal(np.load(tmp_path / "p.npy"), est.predict_proba(X))
    again = pickle.loads(path.read_bytes())
    pd.testing.assert_frame_equal(again.coef, est.coef)
    assert again.__dict__.keys() == est.__dict__.keys()


def test_the_record_is_written_when_a_path_is_set(written, tmp_path):
    X, y = synthetic()
    path = tmp_path / "record.xlsx"
    est = Wendrel.LogisticReg(results_save=str(path)).fit(X, y)
    Wendrel.LogisticReg().fit(X, y)
    assert [(reg, kw) for reg, kw in written if kw.get("filePath")] == [(est, {"filePath": str(path)})]
    sheet = pd.read_excel(path, header=None)
    cells = set(sheet.stack().astype(str))
    assert {*est.in_vars, Glosset["0109"], Glosset["Description of the round"]} <= cells
    assert all(name in cells for name in est.del_reasons.index)
