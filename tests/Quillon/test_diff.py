import types

import numpy as np
import pandas as pd
import pytest
from sklearn.linear_model import LogisticRegression

from quorvex import Quillon, Tool
from quorvex.Glosset import Glosset


class Result:
    """A fitted statsmodels-like result: params with "const", predict on a design with it."""

    def __init__(self, **params):
        self.params = pd.Series(params, dtype="float64")

    def predict(self, exog):
        return 1 / (1 + np.exp(-(exog[list(self.params.index)].to_numpy() @ self.params.to_numpy())))


def model(**params):
    return types.SimpleNamespace(estimator_=Result(**params))


def expit(v):
    return 1 / (1 + np.exp(-v))


def test_the_mean_distance_of_the_two_probabilities():
    a = pd.DataFrame({"a": [0.0, 1.0]})
    assert Quillon.diff(model(const=-1, a=1.0), model(const=-1, a=0.5), a, a) == pytest.approx(0.0612297, abs=1e-7)


def test_rows_pair_by_position_and_missing_variables_count_as_zero():
    Xr = pd.DataFrame({"a": [0.0, 1.0, 2.0]}, index=[5, 5, 6])
    Xl = pd.DataFrame({"a": [2.0, 0.0, 1.0]}, index=[0, 1, 2])
    got = Quillon.diff(model(const=0.5, a=1.0), model(const=0.0, a=0.5, b=3.0), Xr, Xl)
    expected = np.abs(expit(0.5 + np.array([0.0, 1.0, 2.0])) - expit(0.5 * np.array([2.0, 0.0, 1.0]))).mean()
    assert got == pytest.approx(expected, rel=1e-12)


def test_a_classifier_reads_its_own_variables():
    X = pd.DataFrame({"a": [0.0, 1.0, 2.0, 3.0], "b": [1.0, 0.0, 1.0, 0.0]})
    clf = LogisticRegression().fit(X, [0, 0, 1, 1])
    T = X[["a"]]
    expected = np.abs(clf.predict_proba(X.assign(b=0.0))[:, 1] - 0.5).mean()
    got = Quillon.diff(types.SimpleNamespace(estimator_=clf), model(const=0.0), T, T)
    assert got == pytest.approx(expected, rel=1e-12) and 0 <= got <= 1


def test_predict_proba_is_looked_up_when_called(monkeypatch):
    a = pd.DataFrame({"a": [0.0, 1.0]})
    monkeypatch.setattr(Quillon, "predict_proba", lambda m, T: pd.Series(0.25 if m.params["a"] else 0.75, T.index))
    assert Quillon.diff(model(a=1.0), model(a=0.0), a, a) == 0.5
    assert Quillon.predict_proba is not Tool.predict_proba


@pytest.mark.parametrize(
    "args, key, values",
    [
        ((model(a=1.0), model(a=1.0), pd.DataFrame({"a": [0.0]}), pd.DataFrame({"a": [0.0, 1.0]})), "3607", (1, 2)),
        ((model(a=1.0), model(a=1.0), [0.0], pd.DataFrame({"a": [0.0]})), "3606", ("Xr", "list")),
        ((object(), model(a=1.0), pd.DataFrame({"a": [0.0]}), pd.DataFrame({"a": [0.0]})), "3605", ("best", "object")),
    ],
)
def test_bad_arguments(args, key, values):
    with pytest.raises(ValueError) as err:
        Quillon.diff(*args)
    assert str(err.value) == Glosset[key] % values
