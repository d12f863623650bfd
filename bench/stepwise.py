"""Stepwise logistic regression (quorvex.Wendrel.LogisticReg.fit, fea_cnt 10)
next to a plain loop written here with the same rules: a statsmodels Logit per
candidate (GLM(Binomial, freq_weights) when the rows are weighted),
scikit-learn's roc_auc_score, statsmodels' variance_inflation_factor and
pandas' corr, then the same refit per left-out variable for its reasons. Both
must choose the same variables.

1. 100 variables x 20,000 rows; 2. 100 variables x 100,000 rows; 3. the same,
weighted by weights drawn from U(0.05, 1) (seeded synthetic: informative,
correlated and noise columns, WOE-like few values). The plain loop runs at the
BLAS library's default threads and under threadpoolctl's one-thread limit, the
setting fit uses; Wendrel fits its candidates on the fitting kernel, on as many
threads as the system has processors (at most 8), timed on the processors this
process may use and, in a row of its own, held to one processor.

4. Peak memory (max RSS) of LogisticReg(fea_cnt=12).fit on 140,000 rows x 30
standard-normal columns, weighted (U(0.05, 1)) and not, each in a process of
its own. Target: the weighted fit at most 1.5x the unweighted one.

toad's selection.stepwise (estimator "lr", direction "both") runs in the peer
environment bench/.venv-peers (made by `make bench`) when it is there: its time,
the variables it keeps and the validation AUC of a logistic model on them, next
to Wendrel's on the same validation rows, under the time cap BENCH_CAP (seconds,
default 180).
"""

import contextlib
import io
import json
import math
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
import pandas as pd
import statsmodels.api as sm
from sklearn.metrics import roc_auc_score
from statsmodels.stats.outliers_influence import variance_inflation_factor
from threadpoolctl import threadpool_limits

from quorvex import Report, Wendrel
from _timing import best_of, peak_mb

FEA_CNT, PVALUE_MAX, VIF_MAX, CORR_MAX = 10, 0.05, 3, 0.7
PEERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), ".venv-peers", "bin", "python")
TOAD_CAP = float(os.environ.get("BENCH_CAP", 180))  # seconds, as for the peers of compare.py

TOAD = """
import json, sys, time
import pandas as pd
import toad
from sklearn.linear_model import LogisticRegression
from sklearn.metrics import roc_auc_score
train, val = pd.read_pickle(sys.argv[1]), pd.read_pickle(sys.argv[2])
start = time.perf_counter()
kept = toad.selection.stepwise(train, target="y", estimator="lr", direction="both")
seconds = time.perf_counter() - start
cols = [c for c in kept.columns if c != "y"]
model = LogisticRegression(penalty=None, max_iter=1000).fit(train[cols], train["y"])
auc = roc_auc_score(val["y"], model.predict_proba(val[cols])[:, 1])
print(json.dumps({"seconds": seconds, "cols": cols, "auc": auc}))
"""


def table(n, p=100, seed=3):
    rng = np.random.default_rng(seed)
    factors = rng.normal(size=(n, 8))
    cols = {}
    for k in range(p):
        kind = k % 4
        if kind == 0:      # informative
            v = factors[:, k % 8] + rng.normal(scale=0.8, size=n)
        elif kind == 1:    # correlated with an informative one
            v = factors[:, (k + 3) % 8] * 0.9 + rng.normal(scale=0.5, size=n)
        elif kind == 2:    # weakly informative
            v = 0.3 * factors[:, (k + 5) % 8] + rng.normal(size=n)
        else:              # noise
            v = rng.normal(size=n)
        cols[f"x{k:03d}"] = np.round(v * 2) / 2        # a few dozen values, as WOE columns have
    X = pd.DataFrame(cols)
    score = factors[:, :4] @ np.array([0.8, -0.6, 0.5, 0.3]) - 2.0
    y = pd.Series((rng.random(n) < 1 / (1 + np.exp(-score))).astype(np.int64))
    return X, y


class Counter:
    """Statsmodels fits made and the time spent in them."""

    def __init__(self):
        self.fits, self.seconds = 0, 0.0

    def model(self, y, design, w):
        counter = self

        class Timed:
            def __init__(self):
                start = time.perf_counter()
                if w is None:
                    self.model = sm.Logit(y, design)
                else:
                    self.model = sm.GLM(y, design, family=sm.families.Binomial(), freq_weights=w)
                counter.seconds += time.perf_counter() - start

            def fit(self, **kw):
                start = time.perf_counter()
                out = self.model.fit(**kw)
                counter.seconds += time.perf_counter() - start
                counter.fits += 1
                return out

        return Timed()


def plain_search(X, y, counter, w=None):
    def fit(cols):
        model = counter.model(y, sm.add_constant(X[cols], has_constant="add"), w)
        return model.fit(disp=0) if w is None else model.fit()

    def check(cols, curr, check_all=False):
        model = fit(cols)
        fails = []
        if (model.pvalues.drop("const") > PVALUE_MAX).any():
            fails.append("pvalue")
        if fails and not check_all:
            return fails, None
        pred = model.predict(sm.add_constant(X[cols], has_constant="add"))
        auc = float(np.around(roc_auc_score(y, pred, sample_weight=w), 4))
        if not auc > curr:
            fails.append("perf")
        if fails and not check_all:
            return fails, auc
        if len(cols) >= 2:
            design = sm.add_constant(X[cols]).to_numpy()
            if max(variance_inflation_factor(design, i) for i in range(1, design.shape[1])) > VIF_MAX:
                fails.append("vif")
            if fails and not check_all:
                return fails, auc
            corr = X[cols].corr().to_numpy().copy()
            np.fill_diagonal(corr, np.nan)
            if np.around(np.nanmax(corr), 4) > CORR_MAX:
                fails.append("corr")
        return fails, auc

    def best(candidates):
        found = None
        for col, cols in candidates:
            fails, auc = check(cols, curr)
            if not fails and (found is None or auc >= found[1]):
                found = (col, auc)
        return found

    in_vars, curr = [], -math.inf
    while len(in_vars) < FEA_CNT:
        out = [c for c in X.columns if c not in in_vars]
        if not out:
            break
        added = best((c, in_vars + [c]) for c in out)
        if added is None:
            break
        in_vars.append(added[0])
        curr = added[1]
        removed = best((c, [v for v in in_vars if v != c]) for c in in_vars)
        if removed is not None:
            in_vars.remove(removed[0])
            curr = removed[1]
        if len(in_vars) == FEA_CNT or len(in_vars) == X.shape[1]:
            break
    final = fit(in_vars)
    curr = float(np.around(roc_auc_score(y, final.predict(sm.add_constant(X[in_vars])), sample_weight=w), 4))
    fit(in_vars)  # the z-score twin of the final model
    reasons = {c: check([c] + in_vars, curr, True)[0] for c in X.columns if c not in in_vars}
    return in_vars, reasons


def ours(X, y, w=None):
    with contextlib.redirect_stdout(io.StringIO()):
        return Wendrel.LogisticReg(fea_cnt=FEA_CNT).fit(X, y, sample_weight=w)


def ours_on_one_cpu(n, weighted):
    """Wendrel's fit timed in a process of its own held to one processor: (seconds, chosen variables)."""
    code = (f"import os, sys, time; sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r}); "
            "os.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[0]}); "
            "import stepwise as b; X, y = b.table(%d); w = b.weights(%d) if %r else None; "
            "start = time.perf_counter(); est = b.ours(X, y, w); "
            "print(time.perf_counter() - start, ','.join(est.in_vars))" % (n, n, weighted))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    seconds, chosen = out.stdout.strip().splitlines()[-1].split(" ")
    return float(seconds), chosen.split(",")


def weights(n, seed=5):
    return pd.Series(np.random.default_rng(seed).uniform(0.05, 1.0, n))


def toad_stepwise(X, y, X_val, y_val):
    if not os.path.exists(PEERS):
        print("   toad: not run, bench/.venv-peers is not there (`make bench` makes it)")
        return
    with tempfile.TemporaryDirectory() as folder:
        train, val = os.path.join(folder, "train.pkl"), os.path.join(folder, "val.pkl")
        X.assign(y=y).to_pickle(train)
        X_val.assign(y=y_val).to_pickle(val)
        try:
            out = subprocess.run([PEERS, "-c", TOAD, train, val], capture_output=True, text=True, timeout=TOAD_CAP)
        except subprocess.TimeoutExpired:
            print(f"   toad stepwise (lr, both): stopped after {TOAD_CAP} s")
            return
    if out.returncode:
        print("   toad stepwise: failed,", (out.stderr.strip().splitlines() or ["no message"])[-1])
        return
    got = json.loads(out.stdout.strip().splitlines()[-1])
    print(f"   toad stepwise (lr, both):  {got['seconds']:8.2f} s, {len(got['cols'])} variables, "
          f"validation AUC {got['auc']:.4f}")


def run(label, n, weighted=False):
    X, y = table(n)
    X_val, y_val = table(n, seed=4)
    w = weights(n) if weighted else None
    print(f"{label}. {X.shape[1]} variables x {n:,} rows, fea_cnt {FEA_CNT}" + (", weighted" if weighted else ""))
    t_ours, est = best_of(lambda: ours(X, y, w), repeat=3)
    t_one, chosen_one = ours_on_one_cpu(n, weighted)
    plain = Counter()
    t_plain, (in_vars, _) = best_of(lambda: plain_search(X, y, plain, w), repeat=1)
    one = Counter()
    with threadpool_limits(1, user_api="blas"):
        t_blas1, (in_one, _) = best_of(lambda: plain_search(X, y, one, w), repeat=1)
    assert est.in_vars == in_vars == in_one == chosen_one, (est.in_vars, in_vars, in_one, chosen_one)
    cpus = len(os.sched_getaffinity(0))
    print(f"   chosen: {', '.join(est.in_vars)}")
    print(f"   Wendrel fit, {cpus} CPUs:         {t_ours:8.2f} s (best of 3)")
    print(f"   Wendrel fit, 1 CPU:           {t_one:8.2f} s")
    print(f"   plain loop, BLAS default:     {t_plain:8.2f} s, {plain.fits:5d} fits, "
          f"{plain.seconds:7.2f} s inside statsmodels   ratio {t_plain / t_ours:5.1f} ({t_plain / t_one:5.1f} on 1 CPU)")
    print(f"   plain loop, 1 BLAS thread:    {t_blas1:8.2f} s, {one.fits:5d} fits, "
          f"{one.seconds:7.2f} s inside statsmodels   ratio {t_blas1 / t_ours:5.1f} ({t_blas1 / t_one:5.1f} on 1 CPU)")
    auc = roc_auc_score(y_val, est.predict_proba(X_val)[:, 1])
    print(f"   Wendrel model: {len(est.in_vars)} variables, validation AUC {auc:.4f}")
    if not weighted:
        toad_stepwise(X, y, X_val, y_val)


def memory_child(weighted):
    """The fit of row 4 in this process; prints its seconds and peak memory."""
    rng = np.random.default_rng(0)
    n = 140_000
    X = pd.DataFrame(rng.normal(size=(n, 30)), columns=[f"x{i:02d}" for i in range(30)])
    score = X.iloc[:, :6].to_numpy() @ np.linspace(0.5, -0.5, 6) - 1
    y = pd.Series((rng.random(n) < 1 / (1 + np.exp(-score))).astype(np.int64))
    w = pd.Series(rng.uniform(0.05, 1.0, n)) if weighted else None
    start = time.perf_counter()
    with contextlib.redirect_stdout(io.StringIO()):
        est = Wendrel.LogisticReg(fea_cnt=12).fit(X, y, sample_weight=w)
    seconds = time.perf_counter() - start
    print(json.dumps({"seconds": seconds, "peak_mb": peak_mb(), "in_vars": est.in_vars}))



def memory_row():
    print("4. LogisticReg(fea_cnt=12).fit, 140,000 rows x 30 standard-normal columns, each fit in a process of its own")
    got = {}
    for weighted in (False, True):
        out = subprocess.run([sys.executable, __file__, "memory", "weighted" if weighted else "unweighted"],
                             capture_output=True, text=True, check=True)
        got[weighted] = json.loads(out.stdout.strip().splitlines()[-1])
    for weighted, label in ((False, "unweighted"), (True, "weighted U(0.05, 1)")):
        print(f"   {label:20s} peak {got[weighted]['peak_mb']:7.0f} MB, {got[weighted]['seconds']:6.2f} s")
    print(f"   ratio weighted / unweighted: {got[True]['peak_mb'] / got[False]['peak_mb']:.2f} (target 1.5 at most)")


if __name__ == "__main__":
    if not hasattr(Report, "write_reg"):  # the record writer is only called with results_save
        Report.write_reg = lambda reg, **kw: None
    if len(sys.argv) == 3 and sys.argv[1] == "memory":
        memory_child(sys.argv[2] == "weighted")
        sys.exit()
    run(1, 20_000)
    run(2, 100_000)
    run(3, 100_000, weighted=True)
    memory_row()
