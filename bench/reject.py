"""Reject inference against the modelling flow's own steps, on the demo's loans
(with a rejected file: loans of hmeq.csv without their target) and on a seeded
credit table of 200,000 accepted and 100,000 rejected rows x 30 variables:

- CardRej.start with rej_iter_num 3: seconds per iteration, split by step, and
  the peak memory of the process;
- the flow's steps 2 to 8 trained on the synthetic set itself (A + 2R rows, its
  three weight columns configured as sample_weight_col, fit_weight_col and
  measure_weight_col, so that both bin alike and fit the same weighted model),
  with the same variables and no_cores. Target: an iteration takes at most 1.2x
  the flow's steps.

Every measurement runs in a process of its own, so that its peak memory is its own.
"""
import contextlib
import io
import json
import os
import pickle
import subprocess
import sys
import tempfile
import time

import numpy as np
import pandas as pd

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from _timing import peak_mb  # noqa: E402

CORES = 2
ITERATIONS = 3
STEPS = ["_syn_reject_train", "do_freq_bins", "do_fore_filter", "do_mono_suggest", "do_optim_bins", "do_woe",
         "do_filter", "do_model"]
CLOSING = ["do_card", "do_report", "do_dump"]

INSTRUCTIONS = """\
[PROJECT INST]
work_space = {root}/ws
no_cores = {cores}

[DATA INST]
model_data_file_path = {root}/data/model
reject_data_file_path = {root}/data/rej
train_data_name = train
y = {target}

[CATE DATA INST]
unorder_cate_vars = {categories}

[BINS INST]
freqBin_cnt = 20
default_spec_value = {special}
mono_suggest = on
default_mono = A

[FILTER INST]
fore_filters = {{"small_iv": 0.01, "big_miss": 0.9}}
filters = {{"small_iv": 0.02, "big_miss": 0.5}}

[REJECT INFER INST]
reject_train_data_name = rej
rej_iter_num = {iterations}
"""


def quietly(fn, *args, **kwargs):
    with contextlib.redirect_stdout(io.StringIO()):
        return fn(*args, **kwargs)


def write_case(case, root):
    """The data folders of `case` under root (train and test accepted, rej rejected) and its
    instruction file; returns the file's path."""
    if case == "demo":
        data = pd.read_csv(os.path.join(HERE, "..", "examples", "data", "hmeq.csv"))
        target, categories, special = "BAD", {"REASON": None, "JOB": None}, []
        part = np.random.default_rng(2024).choice(3, size=len(data), p=[0.5, 0.2, 0.3])
    else:
        from _data import CATEGORIES, SPECIAL, TARGET, _synthetic

        cols, y = _synthetic(300_000, 30, 41)
        data = pd.DataFrame(cols)
        for name in CATEGORIES:
            data[name] = data[name].replace("", None)
        data[TARGET] = y
        target, categories, special = TARGET, {c: None for c in CATEGORIES}, ["{%d}" % int(SPECIAL)]
        part = np.r_[np.random.default_rng(41).choice(2, size=200_000, p=[0.75, 0.25]), np.full(100_000, 2)]
    for k, (name, folder) in enumerate([("train", "model"), ("test", "model"), ("rej", "rej")]):
        os.makedirs(os.path.join(root, "data", folder), exist_ok=True)
        rows = data[part == k].reset_index(drop=True)
        if name == "rej":
            rows = rows.drop(columns=target)
        rows.to_csv(os.path.join(root, "data", folder, f"{name}.csv"), index=False)
    ini = os.path.join(root, "rej.ini")
    with open(ini, "w") as f:
        f.write(INSTRUCTIONS.format(root=root, cores=CORES, target=target, categories=categories,
                                    special=json.dumps(special), iterations=ITERATIONS))
    return ini


def run_reject(ini):
    """The accepted flow through step 8 (not timed), then CardRej.start timed."""
    from quorvex.Brevant import ZireDuve

    flow = quietly(ZireDuve, ini)
    quietly(flow.start, end_step=8)
    from _flow_data import timed_class
    from quorvex.Olvaran import CardRej

    Timed, times = timed_class(CardRej, STEPS + CLOSING)
    rej = Timed(flow.clf, flow.optbins_stat["modelData"]["train"], flow.datas, **flow.insts)
    start = time.perf_counter()
    quietly(rej.start)
    total = time.perf_counter() - start
    iterations = len(times["_syn_reject_train"])
    closing = sum(sum(times[s]) for s in CLOSING)
    per_step = {s: sum(times[s]) / iterations for s in STEPS}
    per_iteration = (total - closing) / iterations
    per_step["the measure (WOE of the pooled rows, diff)"] = per_iteration - sum(per_step.values())
    syn = flow.datas["rejData"]["__synData"]
    with open(os.path.join(os.path.dirname(ini), "syn.pkl"), "wb") as f:
        pickle.dump(syn, f)
    return {"iterations": iterations, "per_iteration": per_iteration, "steps": per_step, "closing": closing,
            "rows": len(syn), "variables": len(rej.train_freqbins)}


def run_flow(ini):
    """The flow's steps 2 to 8 on the last synthetic set as its training set."""
    from quorvex.Brevant import ZireDuve

    with open(os.path.join(os.path.dirname(ini), "syn.pkl"), "rb") as f:
        syn = pickle.load(f)
    flow = quietly(ZireDuve, ini, work_space=os.path.join(os.path.dirname(ini), "ws_flow"),
                   sample_weight_col="__synSampleWeight", fit_weight_col="__synFitWeight",
                   measure_weight_col="__synMeasureWeight")
    flow.datas = {"modelData": {"train": syn}}
    flow.start_step, flow.end_step = 2, 8
    start = time.perf_counter()
    for step in ["do_freq_bins", "do_fore_filter", "do_mono_suggest", "do_optim_bins", "do_woe", "do_filter",
                 "do_model"]:
        quietly(getattr(flow, step))
    return {"seconds": time.perf_counter() - start}


def child(part, ini):
    out = run_reject(ini) if part == "reject" else run_flow(ini)
    out["peak_mb"] = peak_mb()
    print(json.dumps(out))


def measure(part, ini):
    done = subprocess.run([sys.executable, __file__, part, ini], capture_output=True, text=True, check=True)
    return json.loads(done.stdout.strip().splitlines()[-1])


def main():
    for case, label in [("demo", "demo (hmeq: train, test and rejected loans)"),
                        ("syn", "200,000 accepted + 100,000 rejected rows x 30 variables")]:
        with tempfile.TemporaryDirectory() as root:
            ini = write_case(case, root)
            rej = measure("reject", ini)
            flow = measure("flow", ini)
        ratio = rej["per_iteration"] / flow["seconds"]
        print(f"{label}; no_cores={CORES}, {rej['iterations']} iterations, synthetic set of {rej['rows']:,} rows, "
              f"{rej['variables']} variables")
        print(f"  reject inference: {rej['per_iteration']:7.2f} s per iteration (peak {rej['peak_mb']:,.0f} MB), "
              f"closing {rej['closing']:.2f} s")
        print(f"  flow steps 2-8 on the synthetic set: {flow['seconds']:7.2f} s (peak {flow['peak_mb']:,.0f} MB)")
        print(f"  ratio {ratio:.2f} (target 1.2 at most)")
        for step, seconds in rej["steps"].items():
            print(f"    {step:44s} {seconds:7.2f} s")


if __name__ == "__main__":
    if len(sys.argv) == 3:
        child(sys.argv[1], sys.argv[2])
    else:
        main()
