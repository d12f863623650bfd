"""The gradient fit of the shape suggestion runs on rows merged by (value, target) and on
centred, scaled values; it must land on the optimum of the plain fit on the raw rows."""
import warnings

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
    """The library's Newton solver with an exact Hessian, run to a tight tolerance on the raw rows."""
    return LogisticRegression(solver="newton-cholesky", tol=1e-12, max_iter=1000).fit(x.to_frame(), y, sample_weight=w)


def _events(rng, z):
    return pd.Series((rng.random(len(z)) < 1.0 / (1.0 + np.exp(-z))).astype(np.int64))


def _column(kind, seed=4, n=5_000):
    """Columns whose fits take the solver down other paths: a strong trend (damped steps),
    classes that a threshold separates (only the penalty keeps the slope finite), few
    distinct values, rare events, no trend at all, tiny and huge scales."""
    rng = np.random.default_rng(seed)
    w = pd.Series(np.ones(n))
    if kind == "strong":
        x = pd.Series(np.round(rng.normal(5e4, 1e4, n)), name="v")
        y = _events(rng, (x - 5e4) / 2e3)
    elif kind == "separated":
        x = pd.Series(rng.normal(0.0, 1.0, n), name="v")
        y = pd.Series((x > 0.3).astype(np.int64))
    elif kind in ("counts", "weighted counts"):
        x = pd.Series(rng.poisson(2.0, n).astype(float), name="v")
        y = _events(rng, -1.0 + 0.4 * x)
        if kind == "weighted counts":
            w = pd.Series(rng.uniform(0.5, 2.0, n))
    elif kind == "rare":
        x = pd.Series(rng.lognormal(3.0, 1.0, n), name="v")
        y = _events(rng, -5.0 + 0.02 * x)
    elif kind == "no trend":
        x = pd.Series(np.round(rng.lognormal(9.0, 1.0, n), -1), name="v")
        y = _events(rng, np.full(n, -1.4))
    elif kind == "tiny":
        x = pd.Series(rng.normal(0.0, 1e-4, n), name="v")
        y = _events(rng, x * 1e4)
    elif kind == "huge":
        x = pd.Series(rng.normal(1e9, 1e8, n), name="v")
        y = _events(rng, (x - 1e9) / 1e8)
    else:  # weighted amounts with a falling trend
        x, y, w = _amounts(-1, True, seed=seed, n=n)
    return x, y, w


def _stationarity(x, y, w, coef, intercept):
    """The gradient of the plain objective (C = 1) at (coef, intercept), in extended precision,
    in the coordinates of the centred, scaled values, over the total weight."""
    x, y, w = (s.to_numpy(np.longdouble) for s in (x, y, w))
    m, s = x.mean(), x.std()
    a, b = np.longdouble(coef) * s, np.longdouble(intercept) + np.longdouble(coef) * m
    z = (x - m) / s
    r = w * (1 / (1 + np.exp(-(a * z + b))) - y)
    return float(abs((r * z).sum() + a / (s * s)) / w.sum()), float(abs(r.sum()) / w.sum())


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


@pytest.mark.parametrize(
    "kind", ["strong", "separated", "counts", "weighted counts", "rare", "no trend", "tiny", "falling"]
)
@pytest.mark.parametrize("seed", [4, 5])
def test_fit_lands_on_the_optimum_whatever_the_column(kind, seed):
    x, y, w = _column(kind, seed)
    coef, clf = Bins._get_gradient(x, y, w)
    ref = _tight(x, y, w)
    assert coef == pytest.approx(ref.coef_[0, 0], rel=1e-6)
    assert clf.intercept_[0] == pytest.approx(ref.intercept_[0], rel=1e-6, abs=1e-12)
    assert np.sign(coef) == np.sign(ref.coef_[0, 0])
    got = clf.predict_proba(x.to_frame())
    np.testing.assert_allclose(got, ref.predict_proba(x.to_frame()), rtol=0, atol=1e-6)
    assert max(_stationarity(x, y, w, coef, clf.intercept_[0])) < 1e-10


def test_fit_lands_on_the_optimum_where_the_plain_solvers_stall():
    # Values near 1e9 with a spread of 1e8: the library's solvers on the raw rows stop far
    # from the optimum; the fit must still make the gradient of the plain objective vanish.
    x, y, w = _column("huge")
    coef, clf = Bins._get_gradient(x, y, w)
    assert max(_stationarity(x, y, w, coef, clf.intercept_[0])) < 1e-10
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        stalled = _tight(x, y, w)
    assert max(_stationarity(x, y, w, stalled.coef_[0, 0], stalled.intercept_[0])) > 1e-6
    assert coef > 0


def _plain_model(table, y, w):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return LogisticRegression().fit(table, y, sample_weight=w)


@pytest.mark.parametrize(
    "name, target",
    [
        ("amount", "int64"),
        (None, "int64"),       # an unnamed column fits under the name 0: no feature names
        ("amount", "bool"),
        ("amount", "float64"),
        ("amount", "one-two"),  # classes 1 and 2: the event is the larger one
        ("amount", "uint8"),
    ],
)
def test_model_is_a_default_model_of_the_raw_column(name, target):
    x, y, w = _amounts(1, False)
    x = x.rename(name)
    y = y + 1 if target == "one-two" else y.astype(target)
    _, clf = Bins._get_gradient(x, y, w)
    assert clf.get_params() == LogisticRegression().get_params()
    table = x.to_frame() if name else x.to_frame(0)
    plain = _plain_model(table, y, w)
    # The fitted attributes a fit on the same table sets, of the same types and shapes.
    assert sorted(vars(clf)) == sorted(vars(plain))
    for key, value in vars(plain).items():
        got = getattr(clf, key)
        assert type(got) is type(value), key
        if isinstance(value, np.ndarray):
            assert (got.dtype, got.shape) == (value.dtype, value.shape), key
    np.testing.assert_array_equal(clf.classes_, plain.classes_)
    if name:
        assert list(clf.feature_names_in_) == ["amount"]
    # The model scores raw values as the suggestion gives them, and agrees with the plain fit.
    np.testing.assert_allclose(clf.predict_proba(table), plain.predict_proba(table), rtol=0, atol=1e-4)
    np.testing.assert_array_equal(clf.predict(table), plain.predict(table))


def _same_state(a, b):
    return np.array_equal(a[1], b[1]) and a[0] == b[0] and a[2:] == b[2:]


@pytest.mark.filterwarnings("ignore::sklearn.exceptions.ConvergenceWarning")
@pytest.mark.parametrize("case", ["plain", "weighted", "three classes", "single value"])
def test_generator_moves_as_the_row_shuffle_moves_it(case):
    x, y, w = _amounts(1, case == "weighted")
    if case == "three classes":
        y = y.where(x < x.quantile(0.9), 2)
    elif case == "single value":
        x = pd.Series(7.0, index=x.index, name="amount")
    np.random.seed(12)
    Bins._get_gradient(x, y, w)
    after_fit = np.random.get_state()
    np.random.seed(12)
    x.sample(frac=1)
    after_shuffle = np.random.get_state()
    assert _same_state(after_fit, after_shuffle)
    # The plain fit on the shuffled rows draws nothing more.
    np.random.seed(12)
    rows = x.sample(frac=1).index
    if case != "single value":
        _plain_model(x.loc[rows].to_frame(), y.loc[rows], w.loc[rows])
    assert _same_state(after_fit, np.random.get_state())


@pytest.mark.filterwarnings("ignore::sklearn.exceptions.ConvergenceWarning")
@pytest.mark.parametrize(
    "case", ["three classes", "three classes, repeated values", "zero weight", "text targets", "nullable targets"]
)
def test_rows_outside_the_merged_fit_get_the_plain_fit(case):
    x, y, w = _amounts(1, False, n=500)
    if case.startswith("three classes"):
        if case.endswith("repeated values"):
            x = x.round(-3)
        y = y.where(x < x.quantile(0.9), 2)
    elif case == "text targets":
        y = y.map({0: "good", 1: "bad"})
    elif case == "nullable targets":
        y = y.astype("Int64")
    else:
        w = w.where(x.index != 5, 0.0)
    np.random.seed(3)
    coef, clf = Bins._get_gradient(x, y, w)
    np.random.seed(3)
    rows = x.sample(frac=1).index  # the plain fit sees the rows in the same shuffled order
    plain = LogisticRegression().fit(x.loc[rows].to_frame(), y.loc[rows], sample_weight=w.loc[rows])
    assert coef == plain.coef_[0, 0]
    assert clf.coef_.shape == plain.coef_.shape


def test_fractional_targets_are_refused_as_the_plain_fit_refuses_them():
    x, y, w = _amounts(1, False, n=500)
    with pytest.raises(ValueError, match="continuous"):
        LogisticRegression().fit(x.to_frame(), y * 0.5 + 0.25)
    with pytest.raises(ValueError, match="continuous"):
        Bins._get_gradient(x, y * 0.5 + 0.25, w)


@pytest.mark.parametrize("case", ["range from 0", "range from 100", "other order", "label missing"])
def test_target_and_weights_are_taken_by_row_label(case):
    x, y, w = _amounts(1, True, n=2_000)
    x = x.iloc[::3]  # a subset of the rows, as after dropping special values
    if case == "range from 100":
        x.index, y.index, w.index = x.index + 100, y.index + 100, w.index + 100
    elif case == "other order":
        y, w = y.iloc[::-1], w.iloc[::-1]
    elif case == "label missing":
        x = pd.concat([x, pd.Series([5.0], index=[len(y)], name="amount")])
    if case == "label missing":
        with pytest.raises(KeyError):
            Bins._get_gradient(x, y, w)
        return
    coef, clf = Bins._get_gradient(x, y, w)
    ref = _tight(x, y.loc[x.index], w.loc[x.index])
    assert coef == pytest.approx(ref.coef_[0, 0], rel=1e-6)
    assert clf.intercept_[0] == pytest.approx(ref.intercept_[0], rel=1e-6)


@pytest.mark.parametrize("kind", ["strong", "separated", "rare", "tiny", "falling"])
def test_fit_on_many_rows_lands_on_the_optimum(kind):
    # Enough rows of distinct values for the fit to start from a sample of them, and a
    # count that leaves rows past the last full group of four.
    x, y, w = _column(kind, seed=6, n=150_003)
    coef, clf = Bins._get_gradient(x, y, w)
    ref = _tight(x, y, w)
    assert coef == pytest.approx(ref.coef_[0, 0], rel=1e-6)
    assert clf.intercept_[0] == pytest.approx(ref.intercept_[0], rel=1e-6, abs=1e-12)
    assert max(_stationarity(x, y, w, coef, clf.intercept_[0])) < 1e-10


def test_fit_on_many_rows_far_from_the_flat_model():
    # A tail of values dozens of spreads out and a steep trend: the first steps from the
    # sample's optimum or the flat model move some scores a long way.
    rng = np.random.default_rng(8)
    x = pd.Series(np.exp(rng.normal(0.0, 1.2, 200_001)), name="v")
    y = _events(rng, -4.0 + 1.5 * x.to_numpy())
    w = pd.Series(np.ones(len(x)))
    coef, clf = Bins._get_gradient(x, y, w)
    assert max(_stationarity(x, y, w, coef, clf.intercept_[0])) < 1e-10
    assert coef == pytest.approx(_tight(x, y, w).coef_[0, 0], rel=1e-6)


@pytest.mark.parametrize("n", [2, 623, 624, 625, 1_249, 70_001])
@pytest.mark.parametrize("drawn_before", [0, 1, 623, 700])
def test_generator_moves_as_the_shuffle_whatever_its_position(n, drawn_before):
    # The shuffle's draws cross the generator's blocks of 624 words at every place.
    rng = np.random.default_rng(n)
    x = pd.Series(np.round(rng.normal(size=n), 1), name="v")
    y = pd.Series((rng.random(n) < 0.5).astype(np.int64))
    y.iloc[:2] = [0, 1]
    for column in (x, pd.Series(1.5, index=x.index, name="v")):
        np.random.seed(n)
        np.random.random(drawn_before)
        Bins._get_gradient(column, y, None)
        after_fit = np.random.get_state()
        np.random.seed(n)
        np.random.random(drawn_before)
        column.sample(frac=1)
        assert _same_state(after_fit, np.random.get_state())


def test_generator_of_another_kind_moves_as_the_shuffle():
    x, y, w = _amounts(1, False, n=3_000)
    old = np.random.get_bit_generator()
    try:
        np.random.set_bit_generator(np.random.PCG64(21))
        Bins._get_gradient(x, y, w)
        after_fit = np.random.get_bit_generator().state
        np.random.set_bit_generator(np.random.PCG64(21))
        x.sample(frac=1)
        assert np.random.get_bit_generator().state == after_fit
    finally:
        np.random.set_bit_generator(old)


def test_a_replaced_choice_is_the_one_called(monkeypatch):
    x, y, w = _amounts(1, False, n=2_000)
    calls = []
    original = np.random.choice

    def choice(*args, **kwargs):
        calls.append(args)
        return original(*args, **kwargs)

    monkeypatch.setattr(np.random, "choice", choice)
    coef, _ = Bins._get_gradient(x, y, w)
    assert calls == [(len(x),)]
    assert coef == pytest.approx(_tight(x, y, w).coef_[0, 0], rel=1e-6)
