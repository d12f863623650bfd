"""Small tables for the pooled stepwise estimators, and the comparison of two searches."""
import numpy as np
import pandas as pd
from regression_tables import logistic_table

HMEQ_NUMERIC = ["LOAN", "MORTDUE", "VALUE", "YOJ", "DEROG", "DELINQ", "CLAGE", "NINQ", "CLNO", "DEBTINC"]


def linear_table(seed=0, n=300):
    rng = np.random.default_rng(seed)
    X = pd.DataFrame(rng.normal(size=(n, 4)), columns=["a", "b", "c", "noise"])
    y = 1.0 + 2.0 * X["a"] - 1.0 * X["b"] + 0.3 * X["c"] + rng.normal(size=n)
    return X, y


def redundant_pair_table(seed=3, n=2000):
    """A and C are noisy copies of the signal s; B - D is s itself. A and C enter first, then B and D,
    after which A and C are both redundant: one leaves in the round D enters, the other in the next
    round, in which nothing enters."""
    rng = np.random.default_rng(seed)
    s, u1, u2, noise = rng.normal(size=(4, n))
    X = pd.DataFrame({"A": s + 0.8 * u1, "C": s + 0.8 * u2, "B": s + 1.5 * noise, "D": 1.5 * noise})
    y = pd.Series((rng.random(n) < 1 / (1 + np.exp(-1.5 * s))).astype(np.int64))
    return X, y


def assert_same_fits(first, second, rtol=0.0):
    """Two searches, each (the six results of fit, the printed lines), chose and printed the same;
    the final models' coefficients agree within rtol (0: to the last bit)."""
    (one, one_lines), (two, two_lines) = first, second
    assert two[0] == one[0]
    np.testing.assert_allclose(two[1].params, one[1].params, rtol=rtol, atol=0)
    pd.testing.assert_frame_equal(two[3], one[3])
    assert two[4].to_dict() == one[4].to_dict()
    pd.testing.assert_frame_equal(two[5], one[5])
    assert two_lines == one_lines
