"""The exact cut-point search against a brute-force walk over every path."""
import math

import numpy as np
import pytest
from extras import load_testkit

tk = load_testkit()

# Values 1..5, weight 20 each, events 2, 4, 6, 10, 16.
WORKED = dict(values=[1, 2, 3, 4, 5], share=[0.2] * 5, count=[20.0] * 5, event=[2, 4, 6, 10, 16.0],
              all_event=38.0, all_unevent=62.0, nodes=[2, 3, 4, 5, 5.0001], distr_min=0.2, rate_gain_min=0.001)


@pytest.mark.parametrize("extra, path, sum_iv", [
    ({}, [1, 2, 3, 4, 5, 5.0001], 1.2858941656681258),
    ({"bin_cnt_max": 2}, [1, 4, 5.0001], 0.9192530794092544),
    ({"shape": "L", "gradient": -1.0}, [1, 5.0001], 0.0),
])
def test_worked_example(extra, path, sum_iv):
    assert tk.cut_search(**WORKED, **extra) == (path, sum_iv)


def test_worked_example_two_bins_by_cut():
    # The best single cut of each position, as the plain search sums them.
    _, _, complete = tk.cut_search_brute(**WORKED, bin_cnt_max=2)
    two_bins = {p[1]: s for p, s in complete if len(p) == 3}
    assert two_bins == {2: 0.474562892126264, 3: 0.7294914482901607,
                        4: 0.9192530794092544, 5: 0.8398912272405411}


def _random_problem(rng, shape, bin_cnt_max):
    n = int(rng.integers(1, 14))
    scale = rng.choice([1.0, 0.37, 1e12])
    values = np.unique(np.round(rng.uniform(-50, 50, n) * 4) / 4 * scale)
    n = len(values)
    if rng.random() < 0.5:
        count = rng.integers(1, 30, n).astype(float)
        event = np.floor(count * rng.choice([0.0, 0.1, 0.3, 0.5, 1.0], n) * rng.random(n) + 0.5)
    else:
        count = rng.uniform(0.1, 9, n)
        event = count * rng.choice([0.0, 0.05, 0.2, 0.6, 1.0], n)
    special = count.sum() * rng.choice([0.0, 0.1, 0.3])
    total = count.sum() + special
    share = count / total
    all_event = event.sum() + special * 0.3
    all_unevent = total - all_event
    # Candidates: a random share of the values above the smallest, sometimes
    # a point between two values, and the end node past the largest value.
    cands = [v for v in values[1:] if rng.random() < 0.85]
    if n > 2 and rng.random() < 0.3:
        k = int(rng.integers(0, n - 1))
        cands.append((values[k] + values[k + 1]) / 2)
    cands = sorted(set(cands))[:12]
    nodes = cands + [values[-1] + 0.0001 if scale < 1e12 else np.nextafter(values[-1], np.inf)]
    kw = dict(values=values.tolist(), share=share.tolist(), count=count.tolist(), event=event.tolist(),
              all_event=float(all_event), all_unevent=float(all_unevent), nodes=[float(x) for x in nodes],
              distr_min=float(rng.choice([0.0, 0.02, 0.05, 0.1, 0.2])),
              rate_gain_min=rng.choice([None, 0.0, 0.001, 0.02, 0.1]), bin_cnt_max=bin_cnt_max)
    if shape[0] == "L":
        kw.update(shape="L", gradient={"L+": 1.0, "L-": -0.7, "L0": 0.0}[shape])
    elif shape[0] == "U":
        kw.update(shape="U", a_derict=1.0 if shape == "Uu" else -2.0,
                  opt_point=float(rng.choice(list(values) + [float(np.mean(values))])))
    return kw


@pytest.mark.parametrize("bin_cnt_max", [None, 0, 1, 2, 3, 5])
@pytest.mark.parametrize("shape", ["N", "L+", "L-", "L0", "Uu", "Un"])
def test_engine_matches_brute_force(shape, bin_cnt_max):
    rng = np.random.default_rng([ord(c) for c in shape] + [bin_cnt_max or 0])
    for _ in range(12):
        kw = _random_problem(rng, shape, bin_cnt_max)
        path, sum_iv = tk.cut_search(**kw)
        best_path, best_sum, complete = tk.cut_search_brute(**kw)
        assert sum_iv == best_sum, kw
        if len(best_path) == 1:
            assert path == best_path, kw
        else:
            assert (path, sum_iv) in complete, kw
            if bin_cnt_max is not None:
                assert len(path) - 1 <= max(bin_cnt_max, 1)


def test_engine_without_values_or_events():
    path, sum_iv = tk.cut_search([], [], [], [], 2.0, 3.0, [], 0.02, 0.001)
    assert len(path) == 1 and math.isnan(path[0]) and sum_iv == 0.0
    # No events among the non-special values: no bin qualifies.
    assert tk.cut_search([1, 2, 3], [0.3] * 3, [3.0] * 3, [0.0] * 3, 1.0, 9.0, [2, 3, 3.0001], 0.02, None) \
        == ([1.0], 0.0)
    # One value holding both classes: the single bin up to the end node.
    assert tk.cut_search([7], [1.0], [4.0], [1.0], 1.0, 3.0, [7.0001], 0.02, 0.001) == ([7.0, 7.0001], 0.0)


def test_exact_search_fits_hundreds_of_candidates():
    assert tk.cut_search_fits(501)
    assert tk.cut_search_fits(501, bin_cnt_max=8)
    assert not tk.cut_search_fits(20_001)
