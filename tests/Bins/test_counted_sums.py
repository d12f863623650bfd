"""With every weight 1 the search takes its sums from the value counts of the state rather than
from the rows (the candidate tree's pairs, the bins' sums when special values are merged). A
uniform weight of 2 makes every share and rate the same numbers while the rows are counted one by
one, so both ways must give the same bins, merges included."""
import numpy as np
import pandas as pd
import pytest

from quorvex import Bins


def _data(n=6_000, seed=3):
    rng = np.random.default_rng(seed)
    x = np.round(rng.gamma(2.0, 30.0, n), 1)
    y = (rng.random(n) < 0.1 + 0.5 * (x > 60)).astype(np.int64)
    x[rng.random(n) < 0.015] = -999.0  # a small special group: below its share minimum
    x[rng.random(n) < 0.01] = np.nan
    return pd.Series(x, name="v"), pd.Series(y)


@pytest.mark.parametrize("policy", ["N", "A", "B", "S", "F", "L", "M", "a", "m"])
@pytest.mark.parametrize("mono", ["L+", "N"])
def test_unit_and_uniform_weights_give_the_same_bins(policy, mono):
    x, y = _data()
    common = dict(mono=mono, distr_min=0.05, bin_cnt_max=6, spec_value=["{-999}"], spec_distr_min=0.03,
                  spec_comb_policy=policy, default_spec_comb_policy=policy)
    np.random.seed(0)
    plain = Bins._x1Bin(x, y, **common).bins
    state = np.random.get_state()
    np.random.seed(0)
    doubled = Bins._x1Bin(x, y, weight=pd.Series(2.0, index=x.index), **common).bins
    assert plain == doubled
    assert np.array_equal(state[1], np.random.get_state()[1])
    if policy != "N":
        assert any(isinstance(b, list) for b in plain)  # the small group was merged somewhere
