import itertools

import numpy as np
import pandas as pd
import pytest

from quorvex import Cutter
from quorvex.Varnoth import DAGLP


def all_full_paths(tables):
    """Every path from the first entry's from-node to the last entry's to-node, with its weight."""
    start, end = next(iter(tables))[0], list(tables)[-1][1]
    out = []

    def walk(node, path, weight):
        if node == end:
            out.append((path, weight))
            return
        for (a, b), w in tables.items():
            if a == node:
                walk(b, path + [b], weight + w)

    walk(start, [start], 0.0)
    return out


def path_weight(tables, path):
    return sum(tables[(a, b)] for a, b in itertools.pairwise(path))


@pytest.mark.parametrize("seed", range(12))
def test_path_is_a_maximum_weight_path_of_the_edge_table(seed):
    rng = np.random.default_rng(seed)
    n = int(rng.integers(1, 9))
    values = np.sort(rng.choice(np.arange(100), size=n, replace=False)).astype(float)
    shares = rng.random(n)
    shares = shares / shares.sum() * rng.uniform(0.5, 1.0)
    if seed % 2:
        values, shares = values[::-1], shares[::-1]
    distr = pd.Series(shares, index=values)
    min_distr = float(rng.uniform(0.0, 0.3))
    threshold = float(rng.uniform(0.1, 0.6))
    legal = Cutter.trancate_by_distr(distr, min_distr)
    tables = Cutter.gen_connect_table(legal, distr.copy(), threshold, min_distr)
    found = DAGLP(tables)
    paths = all_full_paths(tables) if tables else []
    assert found.done == bool(paths)
    if not paths:
        assert found.max_full_path is None
        return
    best = max(w for _, w in paths)
    path = found.max_full_path
    assert path[0] == values[0] and path[-1] == list(tables)[-1][1]
    assert path_weight(tables, path) == pytest.approx(best, abs=1e-15)


def test_graph_from_the_worked_example():
    tables = {(1, 2): -0.04, (1, 3): -0.01, (1, 3.0001): -0.25, (2, 3): -0.04, (2, 3.0001): -0.04, (3, 3.0001): -0.01}
    found = DAGLP(tables)
    assert found.done is True
    assert found.max_full_path == [1, 3, 3.0001]


@pytest.mark.parametrize(
    "tables",
    [
        {},
        {(1, 2): -1.0, (3, 4): -1.0},  # the end cannot be reached from the start
    ],
)
def test_no_complete_path(tables):
    found = DAGLP(tables)
    assert found.done is False and found.max_full_path is None


def test_search_runs_from_first_entry_to_last_entry_and_order_of_nodes_does_not_matter():
    # entries are not grouped by from-node and node 5 appears as a from-node late
    tables = {("a", 5): -1.0, (5, "z"): -1.0, ("a", "b"): -0.5, ("b", 5): -0.25, ("a", "z"): -3.0}
    assert DAGLP(tables).max_full_path == ["a", "b", 5, "z"]


@pytest.mark.parametrize(
    "tables, error",
    [
        ({(1, 2): -1.0, (2, 1): -1.0}, ValueError),
        ({(1, 1): 0.0}, ValueError),
        ({1: -1.0}, ValueError),
        ({(1, 2, 3): -1.0}, ValueError),
        ([((1, 2), -1.0)], ValueError),
        ({(1, 2): "heavy"}, TypeError),
    ],
)
def test_bad_tables_raise(tables, error):
    with pytest.raises(error):
        DAGLP(tables)


def test_result_is_a_plain_python_object():
    import copy
    import pickle

    found = DAGLP({(1, 2): -1.0})
    again = pickle.loads(pickle.dumps(found))
    assert again.__dict__ == found.__dict__ == copy.deepcopy(found).__dict__
