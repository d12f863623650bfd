"""The variable filter and the model step.

1. Filter.Filters (the five indicators iv, miss, homogeneity, psi and ivCoV, each
   over three data sets of 1,000,000 rows x 50 variables) against a pandas
   baseline computing the same five indicators from the same statistics tables
   and raw data.
2. do_model (the step around the fit: slicing, validation set, step file,
   reasons) against a direct LogisticReg fit on the same inputs; the difference
   is what the step adds and should be near 0."""
import contextlib
import io
import os
import tempfile

import numpy as np
import pandas as pd
from _timing import best_of

from quorvex import Bins, Brevant, Filter, Wendrel
from quorvex.Glosset import Glosset

ROWS, VARS, BINS = 1_000_000, 50, 10
SETS = [("modelData", "train"), ("modelData", "test"), ("ootData", "oot")]


def make_table(rows, variables, seed, shift=0.0):
    rng = np.random.default_rng(seed)
    X = pd.DataFrame({f"v{k}": rng.normal(loc=shift * (k % 3), size=rows) for k in range(variables)})
    for k in range(0, variables, 4):
        X.iloc[rng.integers(0, rows, rows // 50), k] = np.nan
    X["y"] = (rng.random(rows) < 1 / (1 + np.exp(1.5 - X["v1"].fillna(0) + 0.5 * X["v2"].fillna(0)))).astype(int)
    X["w"] = rng.uniform(0.5, 1.5, rows)
    return X


def make_flow(work, tables, variables, **settings):
    with contextlib.redirect_stdout(io.StringIO()):
        flow = Brevant.ZireDuve(work_space=work, no_cores=1, y="y", sample_weight_col="w", fit_weight_col=None,
                                measure_weight_col=None, y_stat_group_cols=None, exclude_cols=None,
                                model_data_file_path=None, performance_data_file_path=None, psi_data_file_path=None,
                                oot_data_file_path=None, reject_data_file_path=None, y_label=None,
                                order_cate_vars={}, unorder_cate_vars={}, train_data_name="train", **settings)
    flow.datas = {"modelData": {"train": tables["train"], "test": tables["test"]}, "ootData": {"oot": tables["oot"]}}
    edges = np.linspace(-2.5, 2.5, BINS + 1)
    labels = [f"[{a},{b})" for a, b in zip(edges[:-2], edges[1:-1])] + [f"[{edges[-2]},{edges[-1]}]"]
    flow.train_optbins = flow._ext_bins({f"v{k}": list(labels) for k in range(variables)})
    flow.optbins_stat = flow.gen_bins_stat(flow.train_optbins)
    return flow


def pandas_indicators(flow):
    """The five indicators with pandas, over the same data sets."""
    stats, bins, share = flow.optbins_stat, Glosset["Bins"], Glosset["Distribution"]
    train = stats["modelData"]["train"]
    variables = list(train)
    ivs = pd.DataFrame({f"{n}({u})": {v: t["IV"].iloc[0] for v, t in stats[u][n].items()} for u, n in SETS})
    miss = pd.DataFrame({f"{n}({u})": (lambda d: d[variables].isna().mul(d["w"], axis=0).sum() / d["w"].sum())(
        flow.datas[u][n]) for u, n in SETS})
    homogeneity = pd.DataFrame({f"{n}({u})": {v: t[share].max() for v, t in stats[u][n].items()} for u, n in SETS})
    psi = {}
    for u, n in SETS[1:]:
        column = {}
        for v in variables:
            e = train[v].assign(b=train[v][bins].astype(str)).set_index("b")[share]
            other = stats[u][n][v]
            a = other.assign(b=other[bins].astype(str)).set_index("b")[share]
            both = pd.concat([e, a], axis=1, keys=["e", "a"]).fillna(0).replace(0, 1e-6)
            column[v] = ((both["a"] - both["e"]) * np.log(both["a"] / both["e"])).sum()
        psi[f"{n}({u})"] = column
    psi = pd.DataFrame(psi)
    return {"iv": ivs.min(axis=1), "miss": miss.max(axis=1), "homogeneity": homogeneity.max(axis=1),
            "psi": psi.max(axis=1), "ivCoV": ivs.std(axis=1, ddof=0) / ivs.mean(axis=1)}


def bench_filters(work):
    tables = {"train": make_table(ROWS, VARS, 0), "test": make_table(ROWS, VARS, 1),
              "oot": make_table(ROWS, VARS, 2, shift=0.3)}
    names = [n for _, n in SETS]
    flow = make_flow(work, tables, VARS, filters={"small_iv": 0.02, "big_psi": 0.1}, filter_data_names={
        "small_iv": names, "big_miss": names, "big_homogeneity": names})
    t_filter, result = best_of(lambda: Filter.Filters(flow))
    t_pandas, baseline = best_of(lambda: pandas_indicators(flow))
    for name, values in baseline.items():
        assert np.allclose(result.col_indices[name].to_numpy(), values.to_numpy(), equal_nan=True), name
    print(f"Filters: 3 data sets x {VARS} variables x {ROWS:,} rows, {BINS} bins + missing")
    print(f"  Filter.Filters              {t_filter:7.2f} s")
    print(f"  pandas, same 5 indicators   {t_pandas:7.2f} s")
    print(f"  ratio pandas / Filters      {t_pandas / t_filter:7.2f}")


def bench_model(work, rows=200_000, variables=12):
    tables = {"train": make_table(rows, variables, 3), "test": make_table(rows // 2, variables, 4),
              "oot": make_table(rows // 2, variables, 5)}
    model = dict(user_save=[], user_set=[], measure_index="roc_auc", measure_frac=1, pvalue_max=0.05, vif_max=3,
                 corr_max=0.7, coef_sign={}, default_coef_sign=None, X_group_format=None, cnt_in_group={},
                 default_cnt_in_group=None, fea_cnt=15, measure_data_name="test")
    flow = make_flow(work, tables, variables, filters={}, filter_data_names={}, **model)
    train_stats = flow.optbins_stat["modelData"]["train"]
    flow.woes = {u: {n: Bins.trans_woe_value(t[list(train_stats)], train_stats, False) for n, t in by_name.items()}
                 for u, by_name in flow.datas.items()}
    flow.filtered_cols, flow.used_cols = {}, {}
    flow.start_step = flow.end_step = 8

    def step():
        flow.filtered_cols, flow.used_cols = {}, {}
        with contextlib.redirect_stdout(io.StringIO()):
            flow.do_model()

    def direct():
        train, test = tables["train"], tables["test"]
        reg = Wendrel.LogisticReg(y_label=None, user_save_cols=[], user_set_cols=[], measure="roc_auc",
                                  measure_frac=1, pvalue_max=0.05, vif_max=3, corr_max=0.7, coef_sign={},
                                  default_coef_sign=None, X_group_format=None, cnt_in_group={},
                                  default_cnt_in_group=None, fea_cnt=15,
                                  results_save=os.path.join(work, "direct_reg.xlsx"))
        with contextlib.redirect_stdout(io.StringIO()):
            return reg.fit(flow.woes["modelData"]["train"], train["y"], sample_weight=None,
                           X_val=flow.woes["modelData"]["test"], y_val=test["y"], sample_weight_val=None)

    t_step, _ = best_of(step)
    t_direct, reg = best_of(direct)
    assert flow.clf.in_vars == reg.in_vars
    print(f"do_model: {rows:,} training rows x {variables} variables, validated on {rows // 2:,} rows")
    print(f"  do_model                    {t_step:7.2f} s")
    print(f"  direct LogisticReg fit      {t_direct:7.2f} s")
    print(f"  do_model - direct fit       {t_step - t_direct:+7.2f} s")


def main():
    with tempfile.TemporaryDirectory() as work:
        bench_filters(work)
        bench_model(work)


if __name__ == "__main__":
    main()
