"""Small tables both stepwise estimators' tests fit."""
import numpy as np
import pandas as pd


def logistic_table(seed=0, n=400):
    """a and c raise the event, b lowers it; a2 follows a; noise is noise."""
    rng = np.random.default_rng(seed)
    a, b, c, noise = rng.normal(size=(4, n))
    X = pd.DataFrame({"a": a, "b": b, "c": c, "a2": 0.6 * a + 0.8 * rng.normal(size=n), "noise": noise})
    score = -0.4 + 1.1 * a - 0.8 * b + 0.5 * c
    y = pd.Series((rng.random(n) < 1 / (1 + np.exp(-score))).astype(np.int64))
    return X, y
