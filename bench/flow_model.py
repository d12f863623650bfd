"""The modelling flow at scale: steps 1 to 10 of ZireDuve on _flow_data.py's
credit table at 1,000,000 rows x 30 variables (600,000 training rows), its
instruction file plus

    [FILTER INST] filters = {"small_iv": 0.02, "big_psi": 0.25}
    [MODEL INST]  fea_cnt = 12

with no_cores 4: seconds per step (step 8, do_model, is the stepwise model)
and the peak memory of the process. Next to it, in the peer environment
bench/.venv-peers: optbinning's BinningProcess(min_bin_size=0.05,
max_n_bins=6, special_codes=[-999], n_jobs=4) and Scorecard with scikit-learn's
LogisticRegression fitted on the same 600,000 training rows (reading the CSV
not counted). Targets: step 8 no slower than the peer's whole fit, steps 1 to
10 at most twice it.

Each side runs in a process of its own (BENCH_ROWS changes the row count).
"""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from _timing import peak_mb  # noqa: E402

ROWS = int(os.environ.get("BENCH_ROWS", 1_000_000))
CORES = 4
EXTRA = """
[FILTER INST]
filters = {"small_iv": 0.02, "big_psi": 0.25}

[MODEL INST]
fea_cnt = 12
"""
STEPS = ["do_load_datas", "do_freq_bins", "do_fore_filter", "do_mono_suggest", "do_optim_bins", "do_woe",
         "do_filter", "do_model", "do_card", "do_report"]
PEER = os.path.join(HERE, ".venv-peers", "bin", "python")

PEER_CODE = """
import json, sys, time
import pandas as pd
from optbinning import BinningProcess, Scorecard
from sklearn.linear_model import LogisticRegression
train = pd.read_csv(sys.argv[1])
target, categories = sys.argv[2], json.loads(sys.argv[3])
cols = [c for c in train.columns if c != target]
start = time.perf_counter()
process = BinningProcess(cols, categorical_variables=categories, min_bin_size=0.05, max_n_bins=6,
                         special_codes=[-999], n_jobs=4)
card = Scorecard(binning_process=process, estimator=LogisticRegression()).fit(train[cols], train[target])
print(json.dumps({"seconds": time.perf_counter() - start, "rows": len(train)}))
"""


def run_flow(ini):
    """Steps 1 to 10, each timed; prints the times and the peak memory."""
    from _flow_data import quietly, timed_class
    from quorvex.Brevant import ZireDuve

    Timed, times = timed_class(ZireDuve, STEPS)
    flow = quietly(Timed, ini)
    quietly(flow.start, end_step=10)
    print(json.dumps({"steps": {s: sum(t) for s, t in times.items()}, "peak_mb": peak_mb(),
                      "in_vars": flow.clf.in_vars, "train_rows": len(flow.datas["modelData"]["train"])}))


def main():
    from _data import CATEGORIES, TARGET
    from _flow_data import write_work_space

    with tempfile.TemporaryDirectory() as root:
        ini = write_work_space(root, no_cores=CORES, rows=ROWS, extra=EXTRA)
        done = subprocess.run([sys.executable, __file__, "flow", ini], capture_output=True, text=True, check=True)
        ours = json.loads(done.stdout.strip().splitlines()[-1])
        peer = None
        if os.path.exists(PEER):
            train = os.path.join(root, "data", "model", "train.csv")
            out = subprocess.run([PEER, "-c", PEER_CODE, train, TARGET, json.dumps(list(CATEGORIES))],
                                 capture_output=True, text=True)
            if out.returncode == 0:
                peer = json.loads(out.stdout.strip().splitlines()[-1])
            else:
                print("   optbinning: failed,", (out.stderr.strip().splitlines() or ["no message"])[-1])
    steps = ours["steps"]
    print(f"Flow steps 1-10, {ROWS:,} rows x 30 variables ({ours['train_rows']:,} training rows), no_cores {CORES}, "
          f"fea_cnt 12; {len(ours['in_vars'])} variables chosen; peak {ours['peak_mb']:,.0f} MB")
    for step in STEPS:
        print(f"   {step:18s} {steps.get(step, 0.0):8.2f} s")
    total = sum(steps.get(s, 0.0) for s in STEPS)
    print(f"   steps 1-10         {total:8.2f} s")
    if peer is None:
        print("   optbinning: not run, bench/.venv-peers is not there (`make bench` makes it)")
        return
    print(f"   optbinning BinningProcess(n_jobs=4) + Scorecard(LogisticRegression): {peer['seconds']:8.2f} s "
          f"on {peer['rows']:,} rows")
    print(f"   step 8 / peer: {steps['do_model'] / peer['seconds']:.2f} (target 1 at most); "
          f"steps 1-10 / peer: {total / peer['seconds']:.2f} (target 2 at most)")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "flow":
        run_flow(sys.argv[2])
    else:
        main()
