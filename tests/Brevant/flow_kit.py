"""What several flow tests read back: the step messages printed, the step files rewritten, and the
IV of a variable by hand."""
import os

import numpy as np
import pandas as pd

from quorvex.Glosset import Glosset

RUN = {1: "0003", 2: "0008", 3: "0036", 4: "0011", 5: "0012", 6: "0019", 7: "0021", 8: "0024", 9: "0031",
       10: "0032"}
RESTORE = {1: "0121", 2: "0122", 3: "0123", 4: "0124", 5: "0125", 6: "0126", 7: "0127", 8: "0128", 9: "0129",
           10: "0161"}


def messages(out, steps=RUN):
    """(action, step) of every run or restore message of `steps` printed."""
    found = []
    for line in out.splitlines():
        for step in steps:
            if line == Glosset[RUN[step]] % (step,):
                found.append(("run", step))
            if line == Glosset[RESTORE[step]] % (step,):
                found.append(("restore", step))
    return found


def mtimes(work_space):
    return {f: os.stat(os.path.join(work_space, f)).st_mtime_ns for f in os.listdir(work_space)}


def iv(events, nonevents):
    """The IV of bins with these event and non-event counts."""
    e, n = np.array(events) / sum(events), np.array(nonevents) / sum(nonevents)
    return float(np.sum((e - n) * np.log(e / n)))


def two_binned_sets(make_flow, bins_attr, stat_attr):
    """A flow on a weighted training set and an unweighted out-of-time set, both binned with the
    training bins x: [1, 2), [2, 3] (and missing), z: [5, 5.5), [5.5, 6] stored under bins_attr and
    their statistics under stat_attr."""
    flow = make_flow(sample_weight_col="w", oot_data_file_path="o")
    train = pd.DataFrame({"x": [1.0, 1, 1, 1, 2, 2, 2, 2, None, None], "z": [5.0] * 8 + [6.0] * 2,
                          "y": [0, 0, 0, 1, 0, 1, 1, 1, 0, 1], "w": [1.0] * 8 + [2.0] * 2})
    oot = pd.DataFrame({"x": [1.0, 1, 2, 2, 2, None, None], "z": [5.0] * 7, "y": [0, 1, 0, 1, 1, 0, 1]})
    flow.datas = {"modelData": {"train": train}, "ootData": {"oot": oot}}
    setattr(flow, bins_attr, flow._ext_bins({"x": ["[1.0,2.0)", "[2.0,3.0]"], "z": ["[5.0,5.5)", "[5.5,6.0]"]}))
    setattr(flow, stat_attr, flow.gen_bins_stat(getattr(flow, bins_attr)))
    return flow


def construction_settings(work_space, **changes):
    """Every setting construction reads, with a model-data folder only."""
    settings = dict(
        no_cores=1, work_space=str(work_space), y="y", sample_weight_col=None, fit_weight_col=None,
        measure_weight_col=None, y_stat_group_cols=None, exclude_cols=None, model_data_file_path=None,
        performance_data_file_path=None, psi_data_file_path=None, oot_data_file_path=None,
        reject_data_file_path=None, train_data_name="train", y_label=None, order_cate_vars={},
        unorder_cate_vars={},
    )
    settings.update(changes)
    return settings


def write_hmeq_folders(root, hmeq):
    """hmeq cut into three data sets under root: train and test under the model data, oot under the
    out-of-time data; and the instruction file root/card.ini naming them, its work space root/ws."""
    model, oot = root / "model", root / "oot"
    model.mkdir()
    oot.mkdir()
    rows = hmeq.sample(frac=1.0, random_state=7).reset_index(drop=True)
    rows.iloc[:1200].to_csv(model / "train.csv", index=False)
    rows.iloc[1200:1700].to_csv(model / "test.csv", index=False)
    rows.iloc[1700:2200].to_csv(oot / "oot.csv", index=False)
    (root / "card.ini").write_text(
        "[PROJECT INST]\nwork_space = ${DATA INST:model_data_file_path}/../ws\nno_cores = 1\n"
        "[DATA INST]\nmodel_data_file_path = %s\noot_data_file_path = %s\ntrain_data_name = train\ny = BAD\n"
        "[CATE DATA INST]\nunorder_cate_vars = {'REASON': None, 'JOB': None}\n"
        "[BINS INST]\nfreqBin_cnt = 5\nspec_value = {'DEROG': ['{0.0}']}\n"
        % (model, oot)
    )
    return root
