import math
import types

import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm
from sklearn.linear_model import LogisticRegression
from sklearn.tree import DecisionTreeClassifier

from quorvex.Tool import mean_weight, parse_dict_col, predict_proba

# ---------------------------------------------------------------- mean_weight


@pytest.mark.parametrize("y, w, expected", [
    ([0, 1, 1, 0], None, 0.5),
    ([0, 1, 1], [1.0, 2.0, 5.0], 7 / 8),
    ([1, 0, np.nan, 1], [1.0, 1.0, 9.0, np.nan], 0.5),  # missing rows left out
    ([1, 0], [0.0, 0.0], math.nan),
    ([], None, math.nan),
])
def test_mean_weight(y, w, expected):
    got = mean_weight(y, w)
    assert math.isnan(got) if math.isnan(expected) else got == pytest.approx(expected)


def test_mean_weight_sums_left_to_right():
    rng = np.random.default_rng(0)
    y = rng.integers(0, 2, 1000).astype(float)
    w = rng.uniform(0, 1e3, 1000) * 10.0 ** rng.integers(-8, 8, 1000)
    num = den = 0.0
    for a, b in zip(y, w):
        num += a * b
        den += b
    assert mean_weight(pd.Series(y), pd.Series(w)) == num / den


def test_mean_weight_lines_up_weights_by_row_label():
    y = pd.Series([1, 0, 1], index=["a", "b", "c"])
    w = pd.Series([3.0, 1.0, 1.0], index=["b", "a", "c"])
    assert mean_weight(y, w) == pytest.approx((1 * 1 + 0 * 3 + 1 * 1) / 5)


def test_mean_weight_refuses_weights_of_another_length():
    with pytest.raises(ValueError, match="holds 2 values but x has 3 rows"):
        mean_weight([1, 0, 1], [1.0, 2.0])


# ---------------------------------------------------------------- parse_dict_col


@pytest.mark.parametrize("d", [{"b": 5, "a": 0.1}, {"depth": 3}, {"kind": "gbtree", "rate": 0.3}, {}])
def test_parse_dict_col_is_the_mappings_series(d):
    got = parse_dict_col(d)
    pd.testing.assert_series_equal(got, pd.Series(d, dtype=object))
    # every value keeps its type: an int beside a float stays an int
    assert [type(v) for v in got] == [type(v) for v in d.values()]


def test_parse_dict_col_takes_any_mapping():
    got = parse_dict_col(types.MappingProxyType({"x": 1, "y": 2}))
    assert got.index.tolist() == ["x", "y"] and got.tolist() == [1, 2]


def test_parse_dict_col_refuses_other_values():
    with pytest.raises(ValueError, match="parse_dict_col needs a mapping, got list"):
        parse_dict_col([("a", 1)])


# ---------------------------------------------------------------- predict_proba


@pytest.fixture(scope="module")
def xy():
    rng = np.random.default_rng(1)
    X = pd.DataFrame({"a": rng.normal(size=200), "b": rng.normal(size=200), "c": rng.normal(size=200)},
                     index=rng.permutation(200) + 1000)
    y = pd.Series((X["a"] - X["b"] + rng.normal(size=200) > 0).astype(int), index=X.index)
    return X, y


def test_classifier_gives_its_class_one_column(xy):
    X, y = xy
    model = LogisticRegression().fit(X, y)
    got = predict_proba(model, X)
    assert got.index.equals(X.index)
    np.testing.assert_allclose(got.to_numpy(), model.predict_proba(X)[:, 1])


def test_class_one_found_among_other_labels(xy):
    X, y = xy
    model = DecisionTreeClassifier(max_depth=2, random_state=0).fit(X, y.map({0: 7, 1: 1}))  # classes [1, 7]
    np.testing.assert_allclose(predict_proba(model, X).to_numpy(), model.predict_proba(X)[:, 0])


@pytest.mark.parametrize("label, expected", [(1, 1.0), (0, 0.0), (True, 1.0)])
def test_one_class_model(xy, label, expected):
    X, _ = xy
    model = DecisionTreeClassifier().fit(X, [label] * len(X))
    got = predict_proba(model, X)
    assert got.index.equals(X.index) and (got == expected).all()


def test_classifier_without_class_one(xy):
    X, y = xy
    model = DecisionTreeClassifier(max_depth=1).fit(X, y.map({0: "good", 1: "bad"}))
    with pytest.raises(ValueError, match="no class 1 among its classes"):
        predict_proba(model, X)


@pytest.mark.parametrize("cols", [["a", "b"], ["b", "a"]])
def test_statsmodels_result_predicts_from_its_variables(xy, cols):
    X, y = xy
    result = sm.Logit(y, sm.add_constant(X[cols])).fit(disp=0)
    got = predict_proba(result, X[["c", "b", "a"]])  # other columns, in another order
    expected = result.predict(sm.add_constant(X[cols], has_constant="add"))
    assert got.index.equals(X.index)
    np.testing.assert_allclose(got.to_numpy(), expected.to_numpy())


def test_statsmodels_result_without_constant(xy):
    X, y = xy
    result = sm.Logit(y, X[["a", "b"]]).fit(disp=0)
    np.testing.assert_allclose(predict_proba(result, X).to_numpy(), result.predict(X[["a", "b"]]).to_numpy())


@pytest.mark.parametrize("model, X, text", [
    (object(), pd.DataFrame({"a": [1.0]}), "predict_proba needs a fitted scikit-learn classifier"),
    (LogisticRegression(), np.zeros((2, 2)), "X must be a pandas DataFrame, got ndarray"),
])
def test_predict_proba_refuses(model, X, text):
    with pytest.raises(ValueError, match=text):
        predict_proba(model, X)
