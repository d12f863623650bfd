"""Our tree that shortens the candidate list must split exactly where scikit-learn's
DecisionTreeClassifier(criterion="entropy", max_leaf_nodes=L, min_weight_fraction_leaf=d) splits
when fitted on the same rows: the same thresholds, to the last bit."""
import numpy as np
import pytest
from sklearn.tree import DecisionTreeClassifier
from extras import load_testkit

tk = load_testkit()


def _sklearn_thresholds(x, y, w, share, leaves):
    tree = DecisionTreeClassifier(max_leaf_nodes=leaves, criterion="entropy", min_weight_fraction_leaf=share,
                                  random_state=0)
    tree.fit(x.reshape(-1, 1), y, sample_weight=w)
    return np.sort(tree.tree_.threshold[tree.tree_.feature >= 0])


def _column(kind, seed):
    rng = np.random.default_rng(seed)
    n = 4_000
    w = None
    if kind == "continuous":
        x = rng.lognormal(3.0, 1.5, n)
    elif kind == "heavy ties":
        x = np.round(rng.lognormal(1.0, 0.7, n), 1)
    elif kind == "few values":
        x = rng.integers(0, 5, n).astype(float)
    elif kind == "within the tie margin":  # neighbours 2e-8 apart read as one value
        x = rng.integers(0, 3, n) + rng.integers(0, 40, n) * 2e-8
    elif kind == "float32 collisions":  # distinct doubles that share a float32
        x = 1_000_000.0 + rng.integers(0, 3_000, n) * 1e-3
    elif kind == "negative and zero":
        x = np.round(rng.normal(0.0, 2.0, n), 2)
        x[rng.random(n) < 0.2] = 0.0
    elif kind == "whole weights":
        x = np.round(rng.gamma(2.0, 10.0, n), 0)
        w = rng.integers(1, 6, n).astype(float)
    else:
        raise ValueError(kind)
    rate = 0.08 + 0.5 / (1.0 + np.exp(-(x - np.median(x)) / (np.std(x) + 1e-12)))
    y = (rng.random(n) < rate).astype(np.int64)
    return x, y, w


@pytest.mark.parametrize("kind", ["continuous", "heavy ties", "few values", "within the tie margin",
                                  "float32 collisions", "negative and zero", "whole weights"])
@pytest.mark.parametrize("share, leaves", [(0.05, 20), (0.05, 3), (0.0004, 60), (0.3, 8), (0.5, 4)])
def test_thresholds_equal_sklearn(kind, share, leaves):
    for seed in (1, 2):
        x, y, w = _column(kind, seed)
        got = tk.class_tree_thresholds(x, y.astype(float), w, share, leaves)
        want = _sklearn_thresholds(x, y, w, share, leaves)
        assert got is not None
        assert np.array_equal(np.sort(got), want), (kind, seed)


def test_three_classes():
    x, y, _ = _column("heavy ties", 3)
    y[np.random.default_rng(3).random(len(y)) < 0.15] = 7
    got = tk.class_tree_thresholds(x, y.astype(float), None, 0.02, 12)
    assert np.array_equal(np.sort(got), _sklearn_thresholds(x, y, None, 0.02, 12))


def test_equal_improvements_are_taken_in_the_same_order():
    # Four blocks of values alternating between the classes: the two halves of
    # the root split are mirror images with equal improvements, and with a
    # budget of three leaves only one of them is split.
    x = np.repeat(np.arange(16.0), 25)
    y = ((np.arange(16) // 4) % 2).repeat(25)
    for leaves in (2, 3, 4, 5, 6):
        got = tk.class_tree_thresholds(x, y.astype(float), None, 0.01, leaves)
        assert np.array_equal(np.sort(got), _sklearn_thresholds(x, y, None, 0.01, leaves)), leaves


@pytest.mark.parametrize("x, y", [
    ([1.0, 1.0, 2.0, 2.0, 3.0], [0, 1, 0, 1, 0]),  # no split lowers the entropy enough to differ
    ([5.0, 5.0, 5.0, 5.0], [0, 1, 0, 1]),  # one value: nothing to split
    ([1.0, 2.0, 3.0, 4.0], [1, 1, 1, 1]),  # one class: pure from the start
    (np.r_[np.zeros(70), np.arange(1.0, 31.0)], np.r_[np.zeros(35), np.ones(65)]),  # one value holds 70 %
])
def test_columns_without_a_split(x, y):
    x, y = np.asarray(x, float), np.asarray(y, np.int64)
    got = tk.class_tree_thresholds(x, y.astype(float), None, 0.35, 6)
    assert np.array_equal(np.sort(got), _sklearn_thresholds(x, y, None, 0.35, 6))
    if len(x) == 100:
        assert len(got) == 0  # a leaf of 35 % cannot sit on either side of the zeros


@pytest.mark.parametrize("x, y, w, share, leaves", [
    ([1.0, 2.0, 3.0], [0, 1, 0], [1.0, 0.5, 2.0], 0.1, 4),  # a weight with a fraction
    ([1.0, 2.0, 3.0], [0.0, 0.5, 1.0], None, 0.1, 4),  # a target that is not a class number
    ([1.0, 2.0, 1e39], [0, 1, 0], None, 0.1, 4),  # a value beyond float32
    ([1.0, 2.0, 3.0], [0, 1, 0], None, 0.6, 4),  # a share the tree does not take
    ([1.0, 2.0, 3.0], [0, 1, 0], None, 0.1, 1),  # fewer than two leaves
])
def test_unsuited_columns_are_declined(x, y, w, share, leaves):
    got = tk.class_tree_thresholds(np.asarray(x, float), np.asarray(y, float), w, share, leaves)
    assert got is None
