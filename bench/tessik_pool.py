"""Pooled stepwise logistic regression (quorvex.Tessik.LogisticReg.fit) at
n_core 1, 2 and 4 next to the in-process search of quorvex.Wendrel.LogisticReg
with the same settings (measure "aic", pvalue_max 0.05, vif_max 3, corr_max
0.8, the same variable limit): wall times, each pool's time against n_core 1,
and a check that all choose the same variables.

The candidate models are fitted by the package's fitting kernel. The same
search with every candidate fitted by statsmodels (a subclass with a _check of
its own, which the kernel leaves alone) runs at n_core 1 and 4 on the large
table, to show what the kernel gains and how the pool scales either way.

1. hmeq: the rows complete in BAD and the ten numeric columns (3,515 rows),
   variable limit 20.
2. 50 variables x 100,000 rows of the seeded synthetic table of stepwise.py,
   variable limit 10 (a bounded run: every round fits every candidate).
3. The same at 500,000 rows (one run each), where the candidate fits, not the
   pools, take most of the time.

The rows go to results.json (task "tessik").

The machine's processor count bounds what a pool can gain: each phase opens
its pool (fork here, the platform's default), so every phase pays the start
and the end of its workers.
"""
import contextlib
import io
import json
import os

import pandas as pd

from quorvex import Tessik, Wendrel
from _timing import best_of
from compare import RESULTS, store
from stepwise import table

HMEQ_NUMERIC = ["LOAN", "MORTDUE", "VALUE", "YOJ", "DEROG", "DELINQ", "CLAGE", "NINQ", "CLNO", "DEBTINC"]
SETTINGS = {"pvalue_max": 0.05, "vif_max": 3, "corr_max": 0.8}


class LibraryFits(Tessik.LogisticReg):
    """The search whose every candidate statsmodels fits."""

    def _check(self, clf, in_vars, current_perf):
        return super()._check(clf, in_vars, current_perf)


def quiet(fn):
    """fn without its round lines."""
    def call():
        with contextlib.redirect_stdout(io.StringIO()):
            return fn()
    return call


def tessik(cls, X, y, limit, n_core, repeat):
    return best_of(quiet(lambda: cls(X, y, measure="aic", iter_num=limit, n_core=n_core, **SETTINGS).fit()), repeat)


def record(rows):
    """Keeps this run's rows in results.json (task "tessik"), in place of the previous run's."""
    with open(RESULTS) as f:
        results = json.load(f)
    results["rows"] = [r for r in results["rows"] if r.get("task") != "tessik"] + rows
    store(results)


def run(label, X, y, limit, repeat, library=False):
    print(f"{label}. {X.shape[1]} variables x {len(X):,} rows, variable limit {limit}, {os.cpu_count()} processors")
    t_w, ref = best_of(quiet(lambda: Wendrel.LogisticReg(measure="aic", fea_cnt=limit, **SETTINGS).fit(X, y)),
                       repeat)
    print(f"   Wendrel fit (in process):      {t_w:8.2f} s, {len(ref.in_vars)} variables")
    times, rows = {}, []
    data = f"{X.shape[1]}x{len(X)}"
    title = f"pooled stepwise logistic regression, {X.shape[1]} variables x {len(X):,} rows, variable limit {limit}"
    rows.append({"data": data, "task": "tessik", "title": title, "tool": "quorvex Wendrel (in process)",
                 "time": t_w, "runs": repeat, "processors": os.cpu_count()})
    for n_core in (1, 2, 4):
        t, got = tessik(Tessik.LogisticReg, X, y, limit, n_core, repeat)
        times[n_core] = t
        same = "same variables" if got[0] == ref.in_vars else f"OTHER variables {got[0]}"
        print(f"   Tessik fit, n_core {n_core}:        {t:8.2f} s   {t / times[1]:5.2f}x n_core 1   "
              f"vs Wendrel {t_w / t:5.2f}   {same}")
        rows.append({"data": data, "task": "tessik", "title": title, "tool": f"quorvex Tessik n_core {n_core}",
                     "time": t, "ratio_to_n_core_1": round(t / times[1], 3), "same_variables": got[0] == ref.in_vars,
                     "runs": repeat, "processors": os.cpu_count()})
    if not library:
        return rows
    for n_core in (1, 4):
        t, got = tessik(LibraryFits, X, y, limit, n_core, 1)
        same = "same variables" if got[0] == ref.in_vars else f"OTHER variables {got[0]}"
        print(f"   statsmodels candidates, n_core {n_core}: {t:8.2f} s   the kernel's fit {t / times[n_core]:6.1f}x "
              f"faster   {same}")
        rows.append({"data": data, "task": "tessik", "title": title,
                     "tool": f"quorvex Tessik n_core {n_core}, statsmodels candidates", "time": t,
                     "same_variables": got[0] == ref.in_vars, "runs": 1, "processors": os.cpu_count()})
    return rows


if __name__ == "__main__":
    hmeq = pd.read_csv(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "data",
                                    "hmeq.csv"))
    complete = hmeq[["BAD"] + HMEQ_NUMERIC].dropna()
    rows = run(1, complete[HMEQ_NUMERIC], complete["BAD"], 20, 3)
    X, y = table(100_000, p=50)
    rows += run(2, X, y, 10, 3, library=True)
    X, y = table(500_000, p=50)
    record(rows + run(3, X, y, 10, 1))
