"""Pooled stepwise logistic regression (quorvex.Tessik.LogisticReg.fit) at
n_core 1, 2 and 4 next to the in-process search of quorvex.Wendrel.LogisticReg
with the same settings (measure "aic", pvalue_max 0.05, vif_max 3, corr_max
0.8, the same variable limit): wall times, the speed-up of each pool over
n_core 1, and a check that all choose the same variables.

1. hmeq: the rows complete in BAD and the ten numeric columns (3,515 rows),
   variable limit 20.
2. 50 variables x 100,000 rows of the seeded synthetic table of stepwise.py,
   variable limit 10 (a bounded run: every round fits every candidate).

The machine's processor count bounds what a pool can gain: each phase opens
its pool (fork here, the platform's default), so small data sets pay the
start-up of the workers in every round.
"""
import contextlib
import io
import os

import pandas as pd

from quorvex import Tessik, Wendrel
from _timing import best_of
from stepwise import table

HMEQ_NUMERIC = ["LOAN", "MORTDUE", "VALUE", "YOJ", "DEROG", "DELINQ", "CLAGE", "NINQ", "CLNO", "DEBTINC"]
SETTINGS = {"pvalue_max": 0.05, "vif_max": 3, "corr_max": 0.8}


def quiet(fn):
    """fn without its round lines."""
    def call():
        with contextlib.redirect_stdout(io.StringIO()):
            return fn()
    return call


def run(label, X, y, limit, repeat):
    print(f"{label}. {X.shape[1]} variables x {len(X):,} rows, variable limit {limit}, {os.cpu_count()} processors")
    t_w, ref = best_of(quiet(lambda: Wendrel.LogisticReg(measure="aic", fea_cnt=limit, **SETTINGS).fit(X, y)),
                       repeat)
    print(f"   Wendrel fit (in process):  {t_w:8.2f} s, {len(ref.in_vars)} variables")
    base = None
    for n_core in (1, 2, 4):
        t, got = best_of(quiet(lambda: Tessik.LogisticReg(X, y, measure="aic", iter_num=limit, n_core=n_core,
                                                           **SETTINGS).fit()), repeat)
        base = base or t
        same = "same variables" if got[0] == ref.in_vars else f"OTHER variables {got[0]}"
        print(f"   Tessik fit, n_core {n_core}:    {t:8.2f} s   speed-up {base / t:5.2f}   "
              f"vs Wendrel {t_w / t:5.2f}   {same}")


if __name__ == "__main__":
    hmeq = pd.read_csv(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "data",
                                    "hmeq.csv"))
    complete = hmeq[["BAD"] + HMEQ_NUMERIC].dropna()
    run(1, complete[HMEQ_NUMERIC], complete["BAD"], 20, 3)
    X, y = table(100_000, p=50)
    run(2, X, y, 10, 1)
