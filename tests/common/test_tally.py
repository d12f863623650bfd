"""The weighted tally of a column's distinct values, by hashing and by sorting, against a plain count."""
import math

import numpy as np
import pytest
from extras import load_testkit

tk = load_testkit()


def _reference(x, w):
    """Groups in first-row order (a dict keeps the first key: -0.0 and 0.0 are one), sums in row order."""
    groups, missing, has_missing, total = {}, 0.0, False, 0.0
    for i, v in enumerate(x):
        wi = 1.0 if w is None else float(w[i])
        if math.isnan(wi):
            continue
        total += wi
        if math.isnan(v):
            has_missing, missing = True, missing + wi
            continue
        if v in groups:
            groups[v][1] += wi
        else:
            groups[v] = [float(v), wi]
    ordered = sorted(groups.values(), key=lambda g: g[0])
    return [g[0] for g in ordered], [g[1] for g in ordered], has_missing, missing, total


def _column(kind):
    rng = np.random.default_rng(7)
    if kind == "few with weights":
        return rng.integers(-3, 4, 5000).astype(float), rng.random(5000)
    if kind == "many, repeated":  # more distinct values than the hash table takes
        x = np.round(rng.lognormal(8, 2, 150_000), 1)
        return np.r_[x, x[:20_000]], None
    if kind == "signed zeros":
        return np.array([-0.0, 3.0, 0.0, -0.0, -2.5, 0.0]), np.array([1.0, 2.0, 3.0, 4.0, 5.0, 6.0])
    if kind == "zero before minus zero, many":
        x = rng.normal(size=100_000)
        x[[10, 500, 90_000]] = [0.0, -0.0, 0.0]
        return x, rng.random(100_000)
    if kind == "minus zero first, many, unweighted":
        x = np.round(rng.normal(size=120_000), 3)
        zeros = np.flatnonzero(x == 0.0)
        x[zeros] = 0.0
        x[zeros[0]] = -0.0
        return x, None
    if kind == "unit weights, many, minus zero first":  # weights of 1 count as none
        x = np.round(rng.lognormal(8, 2, 100_000), 2)
        x[[3, 7, 11]] = [-0.0, 0.0, -0.0]
        return x, np.ones(100_000)
    if kind == "zero first, unweighted":
        return np.array([0.0, -0.0, 2.0, -0.0, -1.0]), None
    if kind == "extremes":
        x = np.array([np.inf, -np.inf, 5e-324, -5e-324, 1e308, -1e308, 2.0**-1022, 1.0, -1.0, np.inf, 5e-324])
        return x, None
    if kind == "whole numbers, minus zero first, missing":  # counted in an array over their range
        x = rng.integers(-3000, 3000, 50_000).astype(float)
        x[rng.random(50_000) < 0.03] = np.nan
        zeros = np.flatnonzero(x == 0.0)
        x[zeros[0]] = -0.0
        return x, None
    if kind == "whole numbers, wide apart":  # a range too wide for an array
        return np.r_[np.arange(-500, 500) * 1e9, [0.0, -0.0, 7.0]], None
    if kind == "extremes among many":  # enough groups for the hash tally to order them by key
        x = np.r_[rng.normal(size=3000) * 1e-300, [np.inf, -np.inf, 5e-324, -5e-324, 1e308, -1e308, -0.0, 0.0]]
        return rng.permutation(np.r_[x, x[:500]]), None
    if kind == "missing values and weights":
        x = rng.integers(0, 100, 200_000).astype(float) + rng.random(200_000).round(2)
        x[rng.random(200_000) < 0.05] = np.nan
        w = rng.random(200_000)
        w[rng.random(200_000) < 0.05] = np.nan
        return x, w
    if kind == "all missing":
        return np.full(10, np.nan), None
    return np.array([], dtype=float), None


KINDS = ["few with weights", "many, repeated", "signed zeros", "zero before minus zero, many",
         "minus zero first, many, unweighted", "zero first, unweighted", "unit weights, many, minus zero first",
         "extremes", "extremes among many", "whole numbers, minus zero first, missing", "whole numbers, wide apart",
         "missing values and weights", "all missing", "empty"]


@pytest.mark.parametrize("way", ["auto", "hashing", "sorting"])
@pytest.mark.parametrize("kind", KINDS)
def test_tally_matches_a_plain_count(kind, way):
    x, w = _column(kind)
    values, sums, has_missing, missing, total = tk.tally(x, w, way)
    ref_values, ref_sums, ref_has, ref_missing, ref_total = _reference(x.tolist(), None if w is None else w.tolist())
    assert values.tolist() == ref_values
    # the group's value is its first row's: the sign of a zero shows it
    assert np.signbit(values).tolist() == np.signbit(np.array(ref_values, dtype=float)).tolist()
    assert sums.tolist() == ref_sums  # exactly: added in row order
    assert (has_missing, missing, total) == (ref_has, ref_missing, ref_total)


# ------------------------------------------------------------------ (value, target) pairs


def _pair_reference(x, y, w, max_classes):
    """Pairs in (value, target) order; each pair and each target shown by its first row
    (a dict keeps the first key: -0.0 and 0.0 are one); sums in row order."""
    classes = {}
    for t in y:
        classes.setdefault(t, float(t))
    if len(classes) > max_classes:
        return None
    pairs = {}
    for i, (v, t) in enumerate(zip(x, y)):
        wi = 1.0 if w is None else float(w[i])
        if math.isnan(wi):
            continue
        if (v, t) in pairs:
            pairs[(v, t)][2] += wi
        else:
            pairs[(v, t)] = [float(v), classes[t], wi]
    ordered = sorted(pairs.values(), key=lambda p: (p[0], p[1]))
    return [p[0] for p in ordered], [p[1] for p in ordered], [p[2] for p in ordered]


def _pairs(kind):
    rng = np.random.default_rng(11)
    if kind == "few, weighted":
        n = 4_001
        return rng.integers(-3, 9, n).astype(float), (rng.random(n) < 0.2).astype(float), rng.random(n)
    if kind == "signed zeros":
        x = np.array([-0.0, 1.0, 0.0, -0.0, 0.0, 1.0, -0.0, 0.0])
        y = np.array([1.0, -0.0, 1.0, 0.0, -0.0, 1.0, 0.0, 1.0])
        return x, y, np.array([1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0])
    if kind == "many pairs":  # more distinct pairs than the hash table takes
        x = np.round(rng.lognormal(8, 2, 160_000), 1)
        x[[5, 50, 500]] = [0.0, -0.0, 0.0]
        return x, (rng.random(160_000) < 0.3).astype(float), None
    if kind == "many pairs, missing weights":
        x = np.round(rng.normal(0, 100, 150_000), 2)
        w = rng.random(150_000)
        w[rng.random(150_000) < 0.05] = np.nan
        return x, (rng.random(150_000) < 0.5).astype(float), w
    if kind == "a pair of missing weights only":
        return np.array([1.0, 2.0, 2.0, 3.0]), np.array([0.0, 1.0, 0.0, 1.0]), np.array([1.0, np.nan, 2.0, 3.0])
    if kind == "unit weights":
        x = np.round(rng.normal(size=3_000), 1)
        return x, (rng.random(3_000) < 0.4).astype(float), np.ones(3_000)
    if kind == "64 classes":
        return rng.integers(0, 30, 20_000).astype(float), rng.integers(0, 64, 20_000).astype(float), None
    if kind == "three classes":
        return rng.integers(0, 5, 300).astype(float), rng.integers(0, 3, 300).astype(float), None
    return np.array([], dtype=float), np.array([], dtype=float), None


PAIR_KINDS = ["few, weighted", "signed zeros", "many pairs", "many pairs, missing weights",
              "a pair of missing weights only", "unit weights", "64 classes", "three classes", "empty"]


@pytest.mark.parametrize("way", ["auto", "hashing", "sorting"])
@pytest.mark.parametrize("kind", PAIR_KINDS)
def test_pair_tally_matches_a_plain_count(kind, way):
    x, y, w = _pairs(kind)
    most = 64 if kind == "64 classes" else 2
    got = tk.pair_tally(x, y, w, most, way)
    ref = _pair_reference(x.tolist(), y.tolist(), None if w is None else w.tolist(), most)
    if ref is None:
        assert got is None
        return
    values, targets, sums = got
    assert values.tolist() == ref[0]
    assert np.signbit(values).tolist() == np.signbit(np.array(ref[0], dtype=float)).tolist()
    assert targets.tolist() == ref[1]
    assert np.signbit(targets).tolist() == np.signbit(np.array(ref[1], dtype=float)).tolist()
    assert sums.tolist() == ref[2]  # exactly: added in row order
