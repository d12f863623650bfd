"""The demo's instruction file: through step 8 the flow's model is a direct LogisticReg fit on the
same inputs, its files are written, and a restore rewrites nothing; steps 9 and 10 write the report;
step 11 runs reject inference on the rejected loans."""
import importlib.util
import os
import pathlib
import pickle

import openpyxl
import pandas as pd
import pytest

from quorvex import Wendrel
from quorvex.Brevant import ZireDuve
from quorvex.Glosset import Glosset

from flow_kit import mtimes

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


@pytest.fixture
def demo_run(tmp_path, monkeypatch, capsys):
    found = importlib.util.spec_from_file_location("demo", EXAMPLES / "demo.py")
    demo = importlib.util.module_from_spec(found)
    found.loader.exec_module(demo)
    monkeypatch.chdir(tmp_path)  # the instruction file's paths are relative to where it runs
    demo.write_data_folders(tmp_path / "work")
    flow = ZireDuve(str(EXAMPLES / "hmeq.ini"), no_cores=1)
    flow.start(end_step=8)
    capsys.readouterr()
    return flow


def test_the_demo_through_step_8_equals_a_direct_fit(demo_run, tmp_path, capsys):
    flow = demo_run
    with open(os.path.join(flow.work_space, "7_filter.pkl"), "rb") as f:
        removed = pickle.load(f)[1]
    assert flow.measure_data_name == "valid" and removed
    keep = [c for c in flow.woes["modelData"]["train"].columns if c not in removed]
    train, valid = flow.datas["modelData"]["train"], flow.datas["modelData"]["valid"]
    direct = Wendrel.LogisticReg(
        y_label=flow.y_label, user_save_cols=flow.user_save, user_set_cols=flow.user_set, measure=flow.measure_index,
        measure_frac=flow.measure_frac, pvalue_max=flow.pvalue_max, vif_max=flow.vif_max, corr_max=flow.corr_max,
        coef_sign=flow.coef_sign, default_coef_sign=flow.default_coef_sign, X_group_format=flow.X_group_format,
        cnt_in_group=flow.cnt_in_group, default_cnt_in_group=flow.default_cnt_in_group, fea_cnt=flow.fea_cnt,
        results_save=str(tmp_path / "direct.xlsx"),
    ).fit(flow.woes["modelData"]["train"].loc[train.index, keep], train["BAD"],
          X_val=flow.woes["modelData"]["valid"].loc[valid.index, keep], y_val=valid["BAD"])
    capsys.readouterr()
    clf = flow.clf
    assert clf.in_vars == direct.in_vars and len(clf.in_vars) >= 3
    pd.testing.assert_series_equal(clf.coef_, direct.coef_, rtol=0, atol=1e-10)
    assert clf.intercept_ == pytest.approx(direct.intercept_, abs=1e-10)
    # The model's verdict: every candidate it left out is removed, its variables are kept.
    assert set(clf.del_reasons.index) <= set(flow.filtered_cols) and set(clf.in_vars) <= set(flow.used_cols)
    for name in ["8_model.pkl", "8_reg_mstep.xlsx"]:
        assert os.path.isfile(os.path.join(flow.work_space, name))

    before = mtimes(flow.work_space)
    restored = ZireDuve(str(EXAMPLES / "hmeq.ini"), no_cores=1)
    restored.start(load_step=8)
    after = mtimes(flow.work_space)
    assert {f: t for f, t in after.items() if f != "0_insts.pkl"} == {
        f: t for f, t in before.items() if f != "0_insts.pkl"}
    assert restored.clf.in_vars == clf.in_vars and restored.filtered_cols == flow.filtered_cols
    assert restored.used_cols == flow.used_cols


def test_the_demo_through_step_10_writes_its_report(demo_run, capsys):
    flow = demo_run
    flow.start(start_step=9)
    report = os.path.join(flow.work_space, "hmeq_Report.xlsx")
    assert capsys.readouterr().out.splitlines()[-1] == Glosset["0138"] % (report,)
    bins = [f"{kind} {name}" for kind in ("Freq", "Opt") for name in ("train(modelData)", "valid(modelData)",
                                                                      "oot(ootData)", "rej(rejData)")]
    tail = ["Variable selection", "PSI", "Score card", "Model performance", "Model information", "Correlation",
            "VIF", *bins]
    assert openpyxl.load_workbook(report).sheetnames == ["Target statistics", "Suggested monotonicity", *tail]
    with open(os.path.join(flow.work_space, "10_preds.pkl"), "rb") as f:
        assert list(pickle.load(f)) == list(flow.preds) == ["train(modelData)", "valid(modelData)", "oot(ootData)",
                                                            "rej(rejData)"]

    plain = ZireDuve(str(EXAMPLES / "hmeq.ini"), no_cores=1, mono_suggest=False)
    plain.start(start_step=10)
    assert openpyxl.load_workbook(report).sheetnames == ["Target statistics", *tail]


def test_the_demo_through_step_11_writes_the_reject_report(demo_run, capsys):
    flow = ZireDuve(str(EXAMPLES / "hmeq.ini"), no_cores=1, rej_iter_num=1)
    flow.start(start_step=9, end_step=11)
    rej = flow.quillon
    report = os.path.join(flow.work_space, "hmeq_Report[REJECT].xlsx")
    assert capsys.readouterr().out.splitlines()[-1] == Glosset["0138"] % (report,)
    assert list(rej.preds) == ["train(modelData)", "valid(modelData)", "oot(ootData)", "rej(rejData)",
                               "__synData(rejData)"]
    rejected = flow.datas["rejData"]["rej"]
    assert "BAD" not in rejected and len(flow.datas["rejData"]["__synData"]) == len(
        flow.datas["modelData"]["train"]) + 2 * len(rejected)
