"""Stratified split: quorvex.Sampling.split_cls next to scikit-learn's
train_test_split(stratify=y).

split_cls fits one random forest per group (200 trees of depth 4 on every
processor) and scores the rows with it; that forest is scikit-learn's own
work. The figures below take the forest's fit and scoring apart from the
rest (score and weight bands, strata, sampling, row placement, gathering the
parts) and show the event-rate gap between the two parts of each split.

Data: hmeq (5,960 loans; its text columns REASON and JOB as groups, or
dropped), and 1,000,000 rows x 20 variables with a weight column and two
grouping columns of two values each (four groups).
"""

import pathlib
import time
import warnings

import numpy as np
import pandas as pd
from sklearn.ensemble import RandomForestClassifier
from sklearn.model_selection import train_test_split

from quorvex import Sampling
from _timing import best_of

DATA = pathlib.Path(__file__).resolve().parent.parent / "examples" / "data" / "hmeq.csv"


class TimedForest(RandomForestClassifier):
    """The forest split_cls builds, timing its fit and its scoring."""

    spent = 0.0

    def fit(self, X, y, sample_weight=None):
        start = time.perf_counter()
        try:
            return super().fit(X, y, sample_weight=sample_weight)
        finally:
            TimedForest.spent += time.perf_counter() - start

    def predict_proba(self, X):
        start = time.perf_counter()
        try:
            return super().predict_proba(X)
        finally:
            TimedForest.spent += time.perf_counter() - start


def rate(part, y, w):
    return np.average(part[y], weights=None if w is None else part[w])


def run(title, dat, y, w=None, groups=(), repeat=3):
    Sampling.RandomForestClassifier = TimedForest
    total, forest, parts = float("inf"), 0.0, None
    for _ in range(repeat):
        TimedForest.spent = 0.0
        np.random.seed(0)
        start = time.perf_counter()
        parts = Sampling.split_cls(dat, y=y, w=w, groups=list(groups))
        spent = time.perf_counter() - start
        if spent < total:
            total, forest = spent, TimedForest.spent
    Sampling.RandomForestClassifier = RandomForestClassifier
    train, test = parts
    plain_time, plain = best_of(lambda: train_test_split(dat, test_size=0.3, stratify=dat[y], random_state=0),
                                repeat)
    print(f"{title}: {len(dat):,} rows (best of {repeat})")
    print(f"  split_cls total:              {total * 1000:10.1f} ms")
    print(f"    forest fit and scoring:     {forest * 1000:10.1f} ms")
    print(f"    everything else:            {(total - forest) * 1000:10.1f} ms")
    print(f"  train_test_split(stratify=y): {plain_time * 1000:10.1f} ms")
    print(f"  ratio outside the forest / train_test_split: {(total - forest) / plain_time:.2f}")
    print(f"  test share: split_cls {len(test) / len(dat):.4f}, train_test_split {len(plain[1]) / len(dat):.4f}")
    print(f"  event-rate gap |train - test|: split_cls {abs(rate(train, y, w) - rate(test, y, w)):.5f}, "
          f"train_test_split {abs(rate(plain[0], y, w) - rate(plain[1], y, w)):.5f}"
          + (" (weighted rates)" if w else ""))


def large(n=1_000_000, k=20):
    rng = np.random.default_rng(5)
    X = rng.normal(size=(n, k))
    logit = X[:, :5] @ np.array([0.8, -0.6, 0.5, 0.3, -0.2]) - 1.5
    dat = pd.DataFrame(X, columns=[f"x{i}" for i in range(k)])
    dat["y"] = (rng.uniform(size=n) < 1 / (1 + np.exp(-logit))).astype(int)
    dat["w"] = rng.choice([1.0, 2.0, 5.0], n) * rng.uniform(0.5, 1.5, n)
    dat["g1"] = rng.choice(["north", "south"], n)
    dat["g2"] = rng.integers(0, 2, n)
    return dat


def main():
    # Groups of a handful of rows make the forest warn about its bootstrap size.
    warnings.filterwarnings("ignore", message="Using the fractional value max_samples")
    hmeq = pd.read_csv(DATA)
    run("hmeq, REASON and JOB dropped", hmeq.drop(columns=["REASON", "JOB"]), "BAD")
    run("hmeq, REASON and JOB as groups", hmeq, "BAD", groups=("REASON", "JOB"))
    run("1,000,000 x 20, weights, two grouping columns", large(), "y", w="w", groups=("g1", "g2"), repeat=1)


if __name__ == "__main__":
    main()
