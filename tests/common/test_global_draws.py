"""Draws made on numpy's global generator from C++ step its MT19937 state in place: the generator
must end exactly where numpy's own permutation leaves it, and the permutation must be numpy's."""
import numpy as np
import pytest
from extras import load_testkit

tk = load_testkit()


def _states_equal(a, b):
    return a[0] == b[0] and np.array_equal(a[1], b[1]) and a[2:] == b[2:]


@pytest.mark.parametrize("n", [0, 1, 2, 3, 623, 624, 625, 1_249, 5_000, 100_003])
@pytest.mark.parametrize("seed, before", [(0, 0), (7, 5), (123, 623)])  # draws made first: a state mid-block
def test_draws_match_numpy_permutation(n, seed, before):
    np.random.seed(seed)
    np.random.randint(0, 2**31, size=before)
    assert tk.global_shuffle_draws(n)
    ours = np.random.get_state()
    got = tk.global_permutation(n)
    ours_after_permutation = np.random.get_state()

    np.random.seed(seed)
    np.random.randint(0, 2**31, size=before)
    np.random.permutation(n)
    theirs = np.random.get_state()
    want = np.random.permutation(n)
    assert _states_equal(ours, theirs)
    assert np.array_equal(got, want)
    assert _states_equal(ours_after_permutation, np.random.get_state())
