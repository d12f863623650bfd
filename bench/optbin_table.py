"""Optimal bins of a whole table: OptBin in one process against OptBin_mp with
2 and 4 worker processes, on the same data.

1. 50 variables of 100,000 rows: skewed amounts, rounded floats, small counts,
   missing and special values, two categorical variables (one ordered).
2. examples/data/hmeq.csv: the ten numeric columns and REASON, JOB, where a
   table call costs little more than the pool's start-up.
"""

import contextlib
import io
import pathlib

import numpy as np
import pandas as pd

from quorvex import Bins
from _timing import best_of

HMEQ = pathlib.Path(__file__).resolve().parent.parent / "examples" / "data" / "hmeq.csv"


def synthetic_table():
    rng = np.random.default_rng(13)
    n = 100_000
    score = rng.normal(0, 1, n)
    y = pd.Series((rng.random(n) < 1 / (1 + np.exp(2.5 - score))).astype(np.int64), name="bad")
    cols = {}
    for k in range(48):
        noise = rng.normal(0, 1 + k % 4, n)
        kind = k % 4
        if kind == 0:
            v = np.round(np.exp(score + noise / 2) * 100, 0)        # skewed amounts
        elif kind == 1:
            v = np.round(score + noise, 2)                           # rounded floats
        elif kind == 2:
            v = rng.poisson(2 + (score > 0.5), n).astype(float)      # small counts
        else:
            v = np.round((score + noise) * 1000, 0)                  # thousands of distinct values
        v[rng.random(n) < 0.05] = np.nan
        v[rng.random(n) < 0.02] = -999
        cols[f"v{k}"] = v
    grades = np.array(list("ABCDEFG"))
    cols["grade"] = grades[np.clip(np.round(score + 3 + rng.normal(0, 1, n)), 0, 6).astype(int)]
    jobs = np.array(["office", "sales", "self", "mgr", "other", "retired", "student"], dtype=object)
    job = jobs[rng.integers(0, len(jobs), n)]
    job[rng.random(n) < 0.03] = None
    cols["job"] = job
    X = pd.DataFrame(cols)
    X["job"] = X["job"].astype(object)
    settings = dict(default_spec_value=["{-999}"], default_spec_distr_min=0.03, default_spec_comb_policy="A",
                    order_cate_vars={"grade": list("ABCDEFG")}, unorder_cate_vars={"job": 0.02},
                    default_bin_cnt_max=8)
    return X, y, settings


def hmeq_table():
    data = pd.read_csv(HMEQ)
    settings = dict(unorder_cate_vars={"REASON": None, "JOB": None}, default_distr_min=0.05, default_bin_cnt_max=6)
    return data.drop(columns="BAD"), data["BAD"], settings


def compare(title, X, y, settings, repeat):
    def run(fn, **kw):
        np.random.seed(0)
        with contextlib.redirect_stdout(io.StringIO()):   # the progress line
            return fn(X, y, **settings, **kw)

    t1, single = best_of(lambda: run(Bins.OptBin), repeat)
    print(f"{title}")
    print(f"   OptBin               {t1:7.2f} s")
    for cores in (2, 4):
        t, pooled = best_of(lambda: run(Bins.OptBin_mp, cores=cores), repeat)
        same = "same bins" if pooled == single else "DIFFERENT bins"
        print(f"   OptBin_mp, {cores} workers {t:7.2f} s   ratio to OptBin {t / t1:5.2f}   ({same})")


if __name__ == "__main__":
    X, y, settings = synthetic_table()
    compare(f"1. {X.shape[1]} variables x {len(X):,} rows", X, y, settings, repeat=1)
    X, y, settings = hmeq_table()
    compare(f"2. hmeq.csv, {X.shape[1]} variables x {len(X):,} rows (best of 3)", X, y, settings, repeat=3)
