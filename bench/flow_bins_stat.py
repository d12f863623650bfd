"""The flow's statistics over every data set: gen_bins_stat on three data sets
of 1,000,000 rows x 50 variables, next to three get_bins_stats calls on the
same tables (what the flow adds: slicing and looping over the data sets)."""
import contextlib
import io
import tempfile

import numpy as np
import pandas as pd
from _timing import best_of

from quorvex import Bins, Brevant

ROWS, VARS, BINS = 1_000_000, 50, 10


def make_table(seed):
    rng = np.random.default_rng(seed)
    X = pd.DataFrame({f"v{k}": rng.normal(size=ROWS) for k in range(VARS)})
    for k in range(0, VARS, 4):
        X.iloc[rng.integers(0, ROWS, ROWS // 50), k] = np.nan
    X["y"] = (rng.random(ROWS) < 1 / (1 + np.exp(-X["v1"].fillna(0)))).astype(int)
    X["w"] = rng.uniform(0.5, 1.5, ROWS)
    return X


def main():
    edges = np.linspace(-2.5, 2.5, BINS + 1)
    labels = [f"[{a},{b})" for a, b in zip(edges[:-2], edges[1:-1])] + [f"[{edges[-2]},{edges[-1]}]", "{None}"]
    tables = {"train": make_table(0), "test": make_table(1), "oot": make_table(2)}
    with tempfile.TemporaryDirectory() as work, contextlib.redirect_stdout(io.StringIO()):
        flow = Brevant.ZireDuve(work_space=work, no_cores=1, y="y", sample_weight_col="w", fit_weight_col=None,
                                measure_weight_col=None, y_stat_group_cols=None, exclude_cols=None,
                                model_data_file_path=None, performance_data_file_path=None, psi_data_file_path=None,
                                oot_data_file_path=None, reject_data_file_path=None, y_label=None,
                                order_cate_vars={}, unorder_cate_vars={})
    flow.datas = {"modelData": {"train": tables["train"], "test": tables["test"]}, "ootData": {"oot": tables["oot"]}}
    bins = {f"v{k}": list(labels) for k in range(VARS)}
    flow._ext_bins(bins)
    t_flow, stats = best_of(lambda: flow.gen_bins_stat(bins))

    def direct():
        X_cols = [f"v{k}" for k in range(VARS)]
        return [Bins.get_bins_stats(t[X_cols], t["y"], bins, t["w"]) for t in tables.values()]

    t_direct, _ = best_of(direct)
    t_widen, _ = best_of(lambda: flow._ext_bins(bins))
    print(f"3 data sets x {VARS} variables x {ROWS:,} rows, {BINS} bins + missing")
    print(f"  gen_bins_stat               {t_flow:7.2f} s")
    print(f"  3 x get_bins_stats          {t_direct:7.2f} s")
    print(f"  _ext_bins (widening)        {t_widen:7.2f} s")
    print(f"  ratio gen_bins_stat / direct  {t_flow / t_direct:5.2f}")
    assert sum(len(s) for use in stats.values() for s in use.values()) == 3 * VARS


if __name__ == "__main__":
    main()
