"""The synthetic modelling flow the flow benches share: a seeded credit table of
200,000 rows x 30 variables (the generator of _data.py: skewed amounts, counts,
a U shape, missing values, the special value -999 and three categorical
variables) written as the data folders of a work space (train and test under
the model data, oot under the out-of-time data, 60/20/20), its instruction
file, and the flow run through step 6 on it."""
import contextlib
import io
import os
import time

import numpy as np
import pandas as pd
from _data import CATEGORIES, SPECIAL, TARGET, _synthetic

from quorvex.Brevant import ZireDuve

ROWS, VARS, SEED = 200_000, 30, 31

INSTRUCTIONS = """\
[PROJECT INST]
work_space = {root}/ws
no_cores = {no_cores}

[DATA INST]
model_data_file_path = {root}/data/model
oot_data_file_path = {root}/data/oot
train_data_name = train
y = {target}

[CATE DATA INST]
unorder_cate_vars = {categories}

[BINS INST]
freqBin_cnt = 20
default_spec_value = ["{{{special}}}"]
default_mono = L
"""


def write_work_space(root, no_cores=2, rows=ROWS, extra=""):
    """The data folders and the instruction file under `root` (`rows` rows, `extra` sections added to the
    instructions); returns the file's path."""
    cols, y = _synthetic(rows, VARS, SEED)
    frame = pd.DataFrame(cols)
    for name in CATEGORIES:
        frame[name] = frame[name].replace("", None)
    frame[TARGET] = y
    part = np.random.default_rng(SEED).choice(3, size=rows, p=[0.6, 0.2, 0.2])
    for k, (name, folder) in enumerate([("train", "model"), ("test", "model"), ("oot", "oot")]):
        os.makedirs(os.path.join(root, "data", folder), exist_ok=True)
        frame[part == k].reset_index(drop=True).to_csv(os.path.join(root, "data", folder, f"{name}.csv"),
                                                       index=False)
    ini = os.path.join(root, "flow.ini")
    with open(ini, "w") as f:
        f.write(INSTRUCTIONS.format(root=root, no_cores=no_cores, target=TARGET, special=int(SPECIAL),
                                    categories={c: None for c in CATEGORIES}) + extra)
    return ini


def new_flow(ini, **settings):
    """A flow on the work space of `ini`, its console output swallowed."""
    with contextlib.redirect_stdout(io.StringIO()):
        return ZireDuve(ini, **settings)


def timed_class(base, steps):
    """A subclass of `base` whose methods `steps` each add the seconds of every run to
    times[step] (a list), and those times."""
    times = {}

    def wrap(step):
        def run(self):
            start = time.perf_counter()
            getattr(base, step)(self)
            times.setdefault(step, []).append(time.perf_counter() - start)
        return run

    return type("Timed", (base,), {s: wrap(s) for s in steps}), times


def quietly(fn, *args, **kwargs):
    with contextlib.redirect_stdout(io.StringIO()):
        return fn(*args, **kwargs)


def finished_flow(ini, **settings):
    """A flow that has run steps 1 to 6."""
    flow = new_flow(ini, **settings)
    quietly(flow.start, end_step=6)
    return flow
