"""The modelling flow on the home-equity loans of examples/data/hmeq.csv, from
the instruction file examples/hmeq.ini through step 11 (the points table, the
model report and reject inference).

The data are first split with a seeded draw into the data folders of the work
space examples/work/: "train" and "valid" (the validation set candidate models
are measured on) under the model data, "oot" under the out-of-time data, and
"rej" under the rejected data, loans without their target as rejected
applications come."""
import os
import pathlib
import time

import numpy as np
import pandas as pd

from quorvex.Brevant import ZireDuve

HERE = pathlib.Path(__file__).resolve().parent


def write_data_folders(work):
    data = pd.read_csv(HERE / "data" / "hmeq.csv")
    part = np.random.default_rng(2024).choice(["train", "valid", "oot", "rej"], size=len(data),
                                              p=[0.5, 0.2, 0.15, 0.15])
    for name, folder in [("train", "model"), ("valid", "model"), ("oot", "oot"), ("rej", "rej")]:
        (work / "data" / folder).mkdir(parents=True, exist_ok=True)
        rows = data[part == name].reset_index(drop=True)
        if name == "rej":
            rows = rows.drop(columns="BAD")
        rows.to_csv(work / "data" / folder / f"{name}.csv", index=False)
        print(f"{name}: {int((part == name).sum())} loans")


def main():
    os.chdir(HERE)  # the instruction file's paths are relative to examples/
    started = time.perf_counter()
    write_data_folders(HERE / "work")

    flow = ZireDuve("hmeq.ini")
    flow.start(end_step=11)  # steps 1 to 11

    print("\nremoved by the pre-filter:")
    for var, reasons in (flow.fore_filtered_cols or {}).items():
        print(f"  {var}: {reasons}")
    print("suggested shapes:", {v: s[0] if s else None for v, s in flow.mono_suggests.items()})
    print("optimal bins of DEBTINC:", flow.train_optbins.get("DEBTINC"))
    woe = flow.woes["ootData"]["oot"]
    print(f"WOE table of oot(ootData): {woe.shape[0]} rows x {woe.shape[1]} variables")

    print("\nremoved by the filters and the model:")
    for var, reasons in flow.filtered_cols.items():
        print(f"  {var}: {reasons.replace(chr(10), '; ')}")
    print("largest PSI:", flow.col_indices["psi"].nlargest(3).round(4).to_dict())
    print("model variables:", flow.clf.in_vars)
    print("coefficients:", flow.clf.coef_.round(4).to_dict(), "intercept:", round(flow.clf.intercept_, 4))

    print("\npoints of DEBTINC:")
    print(flow.card["DEBTINC"].to_string(index=False) if "DEBTINC" in flow.card else "  not in the model")
    for key, (y, score, _) in flow.preds.items():
        print(f"score of {key}: mean {score.mean():.1f}, {len(score)} rows" + ("" if y is None else ", with target"))

    work = HERE / "work"
    print("\nworkbooks:")
    for name in ["2_freqbins.xlsx", "4_mono_suggest.xlsx", "5_optbins.xlsx", "8_reg_mstep.xlsx"]:
        print(f"  {work / name}")
    print(f"report: {work / (flow.model_name + '_Report.xlsx')}")

    rej = flow.quillon
    print("\nreject inference, model variables:", rej.clf.in_vars)
    print("coefficients:", rej.clf.coef_.round(4).to_dict(), "intercept:", round(rej.clf.intercept_, 4))
    print(f"synthetic training set: {len(flow.datas['rejData']['__synData'])} rows")
    print(f"reject report: {work / (rej.model_name + '_Report[REJECT].xlsx')}")
    print(f"done in {time.perf_counter() - started:.1f} s")


if __name__ == "__main__":
    main()
