import numpy as np
import pandas as pd
import pytest
from extras import load_testkit

from quorvex import Cutter
from quorvex.Varnoth import DAGLP


@pytest.mark.parametrize(
    "distr, min_distr, expected",
    [
        ({1: 0.01, 2: 0.05, 3: 0.3, 4: 0.3, 5: 0.3, 6: 0.04}, 0.05, [3, 4, 5]),
        ({1: 0.3, 2: 0.3, 3: 0.4}, 0.25, [2, 3]),
        ({3: 0.4, 2: 0.3, 1: 0.3}, 0.25, [2, 1]),
        ({1: 0.3, 2: 0.3, 3: 0.4}, 0.0, [2, 3]),
        ({1: 0.3, 2: 0.3, 3: 0.4}, -1.0, [2, 3]),
        ({1: 0.5}, 0.1, []),
        ({}, 0.1, []),
        ({1: 0.01, 2: 0.02}, 0.05, []),
        ({1: 0.25, 2: 0.5, 3: 0.25}, 0.25, [2, 3]),  # running sums equal to min_distr pass
    ],
)
def test_trancate_by_distr(distr, min_distr, expected):
    s = pd.Series(distr, dtype=float)
    before = s.copy()
    assert Cutter.trancate_by_distr(s, min_distr) == expected
    pd.testing.assert_series_equal(s, before)


def test_connect_table_of_the_worked_example():
    distr = pd.Series({1: 0.3, 2: 0.3, 3: 0.4})
    legal = [2, 3]
    tables = Cutter.gen_connect_table(legal, distr, 0.5, 0.25)
    assert list(tables) == [(1, 2), (1, 3), (1, 3.0001), (2, 3), (2, 3.0001), (3, 3.0001)]
    assert list(tables.values()) == pytest.approx([-0.04, -0.01, -0.25, -0.04, -0.04, -0.01])
    assert legal == [2, 3]
    assert list(distr.index) == [1, 2, 3, 3.0001] and distr.iloc[-1] == 0
    assert DAGLP(tables).max_full_path == [1, 3, 3.0001]


def test_connect_table_descending_runs_from_high_to_low():
    distr = pd.Series({3: 0.4, 2: 0.3, 1: 0.3})
    tables = Cutter.gen_connect_table([2, 1], distr, 0.5, 0.25)
    assert list(tables) == [(3, 2), (3, 1), (3, 0.9999), (2, 1), (2, 0.9999), (1, 0.9999)]
    assert tables[(3, 1)] == pytest.approx(-0.04) and tables[(2, 0.9999)] == pytest.approx(-0.01)


@pytest.mark.parametrize("min_distr, has_edge", [(0.25, True), (0.2500001, False)])
def test_edge_holding_exactly_min_distr_is_entered(min_distr, has_edge):
    distr = pd.Series({1: 0.25, 2: 0.25, 3: 0.5})
    tables = Cutter.gen_connect_table([2, 3], distr, 0.5, min_distr)
    assert ((1, 2) in tables) is has_edge


def test_values_below_min_distr_give_an_empty_table():
    distr = pd.Series({1: 0.01, 2: 0.02})
    legal = Cutter.trancate_by_distr(distr, 0.05)
    assert Cutter.gen_connect_table(legal, distr, 0.1, 0.05) == {}
    assert DAGLP({}).done is False


@pytest.mark.parametrize("ascending", [True, False])
def test_end_marker_of_large_values_lies_beyond_them(ascending):
    values = [1.7e12, 1.7e12 + 1000.0, 1.7e12 + 2000.0]
    distr = pd.Series([0.25, 0.25, 0.5], index=values).sort_index(ascending=ascending)
    tables = Cutter.gen_connect_table([values[1]], distr, 0.5, 0.1)
    end = list(tables)[-1][1]
    assert (end > values[-1]) if ascending else (end < values[0])
    assert len(distr) == 4 and distr.loc[distr.index != end].sum() == 1.0
    assert DAGLP(tables).done


def test_time_limit_is_the_module_setting_read_at_call_time(monkeypatch):
    distr = pd.Series({1: 0.3, 2: 0.3, 3: 0.4})
    assert Cutter.sec == 60
    monkeypatch.setattr(Cutter, "sec", -1)
    assert Cutter.gen_connect_table([2, 3], distr.copy(), 0.5, 0.25) is None
    monkeypatch.setattr(Cutter, "sec", 0)
    assert Cutter.gen_connect_table([2, 3], distr.copy(), 0.5, 0.25)


@pytest.mark.parametrize("call", ["gen_connect_table", "freq_cut"])
def test_time_limit_that_is_not_a_number_is_refused(monkeypatch, call):
    monkeypatch.setattr(Cutter, "sec", "soon")
    with pytest.raises(ValueError, match="sec"):
        if call == "freq_cut":
            Cutter.freq_cut(pd.Series([1.0, 2.0, 3.0]), 0.5, 0.1)
        else:
            Cutter.gen_connect_table([2, 3], pd.Series({1: 0.3, 2: 0.3, 3: 0.4}), 0.5, 0.25)


def test_unknown_candidate_raises_key_error():
    with pytest.raises(KeyError):
        Cutter.gen_connect_table([7], pd.Series({1: 0.5, 2: 0.5}), 0.5, 0.1)


@pytest.mark.parametrize(
    "distr, ascendging, thv, expected",
    [
        ({1: 0.0004, 2: 0.0004, 3: 0.0004, 4: 0.2, 5: 0.0003}, True, 0.001, {3: 0.0012, 4: 0.2, 5: 0.0003}),
        ({5: 0.0003, 4: 0.2, 3: 0.0004, 2: 0.0004, 1: 0.0004}, False, 0.001, {4: 0.2003, 1: 0.0012}),
        ({1: 0.0004, 2: 0.0004, 3: 0.1}, True, 0.0, {1: 0.0004, 2: 0.0004, 3: 0.1}),
        ({1: 0.0004, 2: 0.0004, 3: 0.1}, True, -1.0, {1: 0.0004, 2: 0.0004, 3: 0.1}),
        # sorted against the named direction: the trailing run is kept, nothing is lost
        ({5: 0.2, 4: 0.0004, 3: 0.0004}, True, 0.001, {5: 0.2, 3: 0.0008}),
    ],
)
def test_shrink_distr(distr, ascendging, thv, expected):
    got = Cutter.shrink_distr(pd.Series(distr), ascendging, thv)
    assert got.name == "__weight"
    assert list(got.index) == list(expected)
    assert list(got) == pytest.approx(list(expected.values()))


def test_shrink_distr_group_totals_match_the_sum_of_their_values():
    rng = np.random.default_rng(3)
    shares = rng.random(400) / 400
    distr = pd.Series(shares, index=np.arange(400))
    got = Cutter.shrink_distr(distr, thv=0.01)
    assert got.sum() == pytest.approx(distr.sum())
    keys = list(got.index)
    starts = [0] + [k + 1 for k in keys[:-1]]
    for start, key, total in zip(starts, keys, got):
        assert total == distr.loc[start:key].sum()


@pytest.mark.parametrize("seed", range(40))
def test_envelope_search_of_large_graphs_finds_the_same_optimum(seed):
    tk = load_testkit()

    rng = np.random.default_rng(seed)
    n = int(rng.integers(1, 60))
    shares = rng.random(n) ** 3
    if seed % 4 == 0:
        shares = np.round(shares * 4) / 4  # equal shares, zero shares, ties
    shares = shares / max(shares.sum(), 1e-9) * rng.uniform(0.5, 1.0)
    min_share, target = float(rng.uniform(0.0, 0.3)), float(rng.uniform(0.02, 0.5))
    nodes = Cutter.trancate_by_distr(pd.Series(shares), min_share)

    done, path, weight = tk.best_graph_path(list(shares), nodes, target, min_share, False)
    done_env, path_env, weight_env = tk.best_graph_path(list(shares), nodes, target, min_share, True)
    assert done_env == done
    if not done:
        return
    assert weight_env == pytest.approx(weight, abs=1e-12)
    bins = [shares[a:b].sum() for a, b in zip(path_env[:-1], path_env[1:])]
    assert path_env[0] == 0 and path_env[-1] == n and set(path_env[1:-1]) <= set(nodes)
    assert all(b >= min_share - 1e-12 for b in bins)
    assert -sum((b - target) ** 2 for b in bins) == pytest.approx(weight, abs=1e-12)


def _walk_in_table_order(shares, nodes, target, min_share):
    """Every edge of the cut-point graph relaxed in table order, bin shares summed from their first value."""
    n = len(shares)
    best, prev = [None] * (n + 1), [0] * (n + 1)
    best[0] = 0.0
    froms = [0] + list(nodes)
    for k, frm in enumerate(froms):
        if best[frm] is None:
            continue
        s, q = 0.0, frm
        for to in list(nodes[k:]) + [n]:
            while q < to:
                s += shares[q]
                q += 1
            if s >= min_share:
                cand = best[frm] + -((s - target) * (s - target))
                if best[to] is None or cand > best[to]:
                    best[to], prev[to] = cand, frm
    if best[n] is None:
        return False, [], 0.0
    path, at = [n], n
    while at != 0:
        at = prev[at]
        path.append(at)
    return True, path[::-1], best[n]


@pytest.mark.parametrize("seed", range(24))
def test_graph_search_equals_the_walk_in_table_order(seed):
    tk = load_testkit()

    rng = np.random.default_rng(100 + seed)
    n = int(rng.integers(2, 400))
    shares = rng.random(n) ** 2
    if seed % 3 == 0:
        shares = np.round(shares * 3) / 3  # equal shares, zero shares, ties between ways
    shares = list(shares / shares.sum() * rng.uniform(0.6, 1.0))
    min_share, target = float(rng.uniform(0.0, 0.12)), float(rng.uniform(0.03, 0.3))
    nodes = Cutter.trancate_by_distr(pd.Series(shares), min_share)
    assert nodes == list(range(nodes[0], nodes[0] + len(nodes))) if nodes else True
    done, path, weight = tk.best_graph_path(shares, nodes, target, min_share, False)
    assert (done, path, weight) == _walk_in_table_order(shares, nodes, target, min_share)


@pytest.mark.parametrize(
    "kind, n, target, min_share",
    [
        ("even", 700, 0.1, 0.05),  # many equal ways: ties between near-best paths
        ("even", 640, 1 / 3, 0.0),
        ("fine", 600, 0.1, 0.05),  # a path near weight 0: almost every from-node is passed over
        ("fine", 500, 0.2, 0.01),
        ("lumps", 600, 0.1, 0.05),  # a few large values: the floor lies far below the ceilings
        ("steps", 650, 0.05, 0.02),  # shares of 1, 2 or 3 rows: exact ties on the best path
    ],
)
def test_large_graphs_skip_no_best_way(kind, n, target, min_share):
    tk = load_testkit()

    rng = np.random.default_rng(n)
    shares = {
        "even": np.ones(n),
        "fine": rng.random(n),
        "lumps": np.where(np.arange(n) % 150 == 7, n / 8.0, rng.random(n)),
        "steps": rng.integers(1, 4, n).astype(float),
    }[kind]
    shares = list(shares / shares.sum())
    nodes = Cutter.trancate_by_distr(pd.Series(shares), min_share)
    assert len(nodes) >= 64
    found = tk.best_graph_path(shares, nodes, target, min_share, False)
    assert found == _walk_in_table_order(shares, nodes, target, min_share)
