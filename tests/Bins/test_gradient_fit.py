"""The gradient fit of the shape suggestion runs on rows merged by (value, target) and on
centred, scaled values; it must land on the optimum of the plain fit on the raw rows."""
import numpy as np
import pandas as pd
import pytest
from sklearn.linear_model import LogisticRegression

from quorvex import Bins


def _amounts(sign, weighted, seed=4, n=5_000):
    """A weak trend on a badly scaled amount column with repeated values."""
    rng = np.random.default_rng(seed)
    x = pd.Series(np.round(rng.lognormal(9.0, 1.0, n), -1), name="amount")
    z = -2.0 + sign * 0.00002 * (x - x.mean())
    y = pd.Series((rng.random(n) < 1.0 / (1.0 + np.exp(-z))).astype(np.int64))
    w = pd.Series(rng.uniform(0.5, 2.0, n) if weighted else np.ones(n))
    return x, y, w


def _tight(x, y, w):
    return LogisticRegression(solver="newton-cg", tol=1e-12, max_iter=1000).fit(x.to_frame(), y, sample_weight=w)


@pytest.mark.parametrize("sign, weighted", [(1, False), (-1, False), (1, True)])
def test_fit_lands_on_the_plain_optimum(sign, weighted):
    x, y, w = _amounts(sign, weighted)
    coef, clf = Bins._get_gradient(x, y, w)
    ref = _tight(x, y, w)
    assert coef == pytest.approx(ref.coef_[0, 0], rel=1e-6)
    assert clf.intercept_[0] == pytest.approx(ref.intercept_[0], rel=1e-6)
    # The model predicts on the raw values, as the suggestion scores them.
    got = clf.predict_proba(x.to_frame())[:, 1]
    np.testing.assert_allclose(got, ref.predict_proba(x.to_frame())[:, 1], rtol=0, atol=1e-6)
    # The library's default fit, which stops early on such a column, agrees to its own tolerance.
    default = LogisticRegression().fit(x.to_frame(), y, sample_weight=w)
    assert coef == pytest.approx(default.coef_[0, 0], rel=1e-4)
    assert np.sign(coef) == np.sign(default.coef_[0, 0]) == sign


def test_model_is_a_default_model_of_the_raw_column():
    x, y, w = _amounts(1, False)
    _, clf = Bins._get_gradient(x, y, w)
    assert clf.get_params() == LogisticRegression().get_params()
    assert list(clf.classes_) == [0, 1] and clf.classes_.dtype == y.dtype
    assert list(clf.feature_names_in_) == ["amount"]


def test_generator_moves_as_the_row_shuffle_moves_it():
    x, y, w = _amounts(1, False)
    np.random.seed(12)
    Bins._get_gradient(x, y, w)
    after_fit = np.random.get_state()
    np.random.seed(12)
    x.sample(frac=1)
    after_shuffle = np.random.get_state()
    assert np.array_equal(after_fit[1], after_shuffle[1]) and after_fit[2:] == after_shuffle[2:]


@pytest.mark.filterwarnings("ignore::sklearn.exceptions.ConvergenceWarning")
@pytest.mark.parametrize("case", ["three classes", "zero weight"])
def test_rows_outside_the_merged_fit_get_the_plain_fit(case):
    x, y, w = _amounts(1, False, n=500)
    if case == "three classes":
        y = y.where(x < x.quantile(0.9), 2)
    else:
        w = w.where(x.index != 5, 0.0)
    np.random.seed(3)
    coef, clf = Bins._get_gradient(x, y, w)
    np.random.seed(3)
    rows = x.sample(frac=1).index  # the plain fit sees the rows in the same shuffled order
    plain = LogisticRegression().fit(x.loc[rows].to_frame(), y.loc[rows], sample_weight=w.loc[rows])
    assert coef == plain.coef_[0, 0]
    assert clf.coef_.shape == plain.coef_.shape
