"""The tree that shortens the candidate cut points is fitted on the distinct (value, target)
pairs weighted by their row counts: it must split where the tree on the rows splits."""
import numpy as np
import pandas as pd
import pytest
from sklearn.tree import DecisionTreeClassifier

from quorvex import Bins


def _data(kind, n=3_001, seed=9):
    rng = np.random.default_rng(seed)
    if kind == "amounts":  # many values, many of them repeated
        x = np.round(rng.lognormal(3.0, 1.0, n), 1)
    else:  # few whole values
        x = rng.integers(0, 40, n).astype(float)
    rate = 0.05 + 0.4 / (1.0 + np.exp(-(np.log1p(x) - 2.5) * 3.0))
    y = (rng.random(n) < rate).astype(np.int64)
    if kind == "three classes":
        y[rng.random(n) < 0.1] = 2
    return pd.Series(x, name="v"), pd.Series(y)


def _row_fit(b, cands, leaves, distr_min, weight=None):
    """The tree on the rows themselves, its thresholds snapped onto the candidates."""
    rows = b.x_ava.index
    tree = DecisionTreeClassifier(max_leaf_nodes=leaves, criterion="entropy", min_samples_leaf=distr_min,
                                  random_state=0)
    tree.fit(b.x_ava.to_frame(), b.y.loc[rows], sample_weight=None if weight is None else weight.loc[rows])
    cuts = sorted(t for t in tree.tree_.threshold if t != -2)
    at = np.searchsorted(cands, cuts, side="left")
    return [cands[i] if i < len(cands) else t for i, t in zip(at, cuts)]


@pytest.mark.parametrize("kind", ["amounts", "whole values", "three classes"])
@pytest.mark.parametrize("distr_min", [0.05, 0.037])  # 0.037 of 3,001 rows is not a whole number
def test_pairs_tree_splits_where_the_row_tree_splits(kind, distr_min):
    x, y = _data(kind)
    b = Bins._x1Bin(x, y, distr_min=distr_min)
    cands = sorted(b.x_ava.unique())  # every distinct value: the snapped list shows each split exactly
    for leaves in (2, 5, 16):
        assert b.shrink(cands, leaves) == _row_fit(b, cands, leaves, distr_min)


def test_user_weights_keep_the_row_fit():
    x, y = _data("amounts")
    w = pd.Series(np.random.default_rng(1).uniform(0.5, 3.0, len(x)))
    b = Bins._x1Bin(x, y, weight=w, distr_min=0.05)
    cands = sorted(b.x_ava.unique())
    assert b.shrink(cands, 6) == _row_fit(b, cands, 6, 0.05, weight=b.weight)


def test_shrink_moves_the_generator_as_the_row_permutation():
    x, y = _data("amounts")
    b = Bins._x1Bin(x, y, distr_min=0.05)
    np.random.seed(5)
    b.shrink(sorted(b.x_ava.unique()), 6)
    after = np.random.get_state()
    np.random.seed(5)
    np.random.permutation(len(b.x_ava))
    expected = np.random.get_state()
    assert np.array_equal(after[1], expected[1]) and after[2:] == expected[2:]


def test_zeros_of_both_signs_keep_the_fit_and_the_draw_of_the_row_permutation():
    # The pairs hold a zero once, shown with the sign of its first row in the
    # shuffled order: the rows are then shuffled by the very draw numpy makes.
    x, y = _data("whole values")
    x = x - 20.0
    x[x == 0.0] = np.where(np.arange((x == 0.0).sum()) % 2 == 0, -0.0, 0.0)
    assert np.signbit(x[x == 0.0]).any() and not np.signbit(x[x == 0.0]).all()
    b = Bins._x1Bin(x, y, distr_min=0.05)
    cands = sorted(b.x_ava.unique())
    np.random.seed(11)
    got = b.shrink(cands, 8)
    after = np.random.get_state()
    np.random.seed(11)
    np.random.permutation(len(b.x_ava))
    expected = np.random.get_state()
    assert np.array_equal(after[1], expected[1]) and after[2:] == expected[2:]
    assert got == _row_fit(b, cands, 8, 0.05)


def test_a_replaced_permutation_is_the_one_called(monkeypatch):
    x, y = _data("amounts")
    b = Bins._x1Bin(x, y, distr_min=0.05)
    cands = sorted(b.x_ava.unique())
    calls = []
    monkeypatch.setattr(np.random, "permutation", lambda n: calls.append(n) or np.arange(n)[::-1])
    assert b.shrink(cands, 6) == _row_fit(b, cands, 6, 0.05)
    assert calls == [len(b.x_ava)]
