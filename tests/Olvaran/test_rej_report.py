"""A whole run through step 11 on hmeq (train and test loans, a performance set D, and rejected
loans without their target), and the reject report it leaves, read back with openpyxl."""
import contextlib
import copy
import io
import os
import pickle

import numpy as np
import openpyxl
import pandas as pd
import pytest
from reject_case import write_reject_instructions

from quorvex import Brevant, Wendrel
from quorvex.Glosset import Glosset

SYN = "__synData"

def quietly(fn, *args, **kwargs):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        fn(*args, **kwargs)
    return out.getvalue()


def write_case(root, hmeq):
    rows = hmeq.sample(frac=1.0, random_state=3).reset_index(drop=True)
    parts = {"model/train.csv": rows.iloc[:1500], "model/test.csv": rows.iloc[1500:2000],
             "perf/D.csv": rows.iloc[2000:2400], "rej/rej.csv": rows.iloc[2400:3200].drop(columns="BAD")}
    for path, part in parts.items():
        os.makedirs(root / os.path.dirname(path), exist_ok=True)
        part.to_csv(root / path, index=False)
    return write_reject_instructions(root / "card.ini", root / "ws", root, {
        "DATA INST": {"performance_data_file_path": "{data}/perf"},
        "BINS INST": {"mono_suggest": "on", "default_mono": "A"},
        "FILTER INST": {"filters": '{"small_iv": 0.02}'}})


@pytest.fixture(scope="module")
def run(tmp_path_factory, hmeq):
    """The flow after start(end_step=11), its console output and its instruction file."""
    root = tmp_path_factory.mktemp("rejrun")
    ini = write_case(root, hmeq)
    np.random.seed(11)
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        flow = Brevant.ZireDuve(ini)
        flow.start(end_step=11)
    return flow, out.getvalue(), ini


def report_of(rej):
    return os.path.join(rej.work_space, f"{rej.model_name}_Report[REJECT].xlsx")


def test_step_11_runs_reject_inference(run):
    flow, out, _ = run
    rej = flow.quillon
    lines = out.splitlines()
    step_11 = lines.index(Glosset["0165"] % (11,))
    assert lines.index(Glosset["0032"] % (10,)) < step_11
    assert lines[-1] == Glosset["0138"] % (report_of(rej),)
    assert Glosset["0184"] % (1,) in lines[step_11:] and Glosset["0186"] in lines[step_11:]
    # The reject model is a fitted model of its own; the flow's data sets hold the synthetic set.
    assert isinstance(rej.clf, Wendrel.LogisticReg) and rej.clf is not flow.clf and rej.clf is rej.rej_clf
    assert list(flow.datas["rejData"]) == ["rej", SYN]
    syn = flow.datas["rejData"][SYN]
    assert len(syn) == 1500 + 2 * 800 and syn.index.is_unique
    # The object keeps its copy of the best iteration.
    assert rej.datas is not flow.datas
    assert sorted(f for f in os.listdir(rej.work_space) if f.startswith("rej_")) == sorted(
        ["rej_card.pkl", "rej_preds.pkl", "rej_freqbins.xlsx", "rej_optbins.xlsx", "rej_freqbins.pkl",
         "rej_fore_filter.pkl", "rej_mono_suggest.pkl", "rej_optbins.pkl", "rej_woe.pkl", "rej_filter.pkl",
         "rej_model.pkl", "rej_syn_data.pkl", "rej_reg_mstep.xlsx"])


def test_the_closing_writes_card_then_report_then_step_files(run):
    rej = run[0].quillon
    times = {f: os.stat(os.path.join(rej.work_space, f)).st_mtime_ns
             for f in ["rej_card.pkl", os.path.basename(report_of(rej)), "rej_preds.pkl", "rej_freqbins.xlsx",
                       "rej_syn_data.pkl"]}
    order = sorted(times, key=times.get)
    assert order[0] == "rej_card.pkl" and set(order[1:3]) == {os.path.basename(report_of(rej)), "rej_preds.pkl"}
    assert order[3:] == ["rej_freqbins.xlsx", "rej_syn_data.pkl"]


def test_the_report(run):
    rej = run[0].quillon
    path = report_of(rej)
    book = openpyxl.load_workbook(path)
    sets = [f"{name}({use})" for use, tables in rej.datas.items() for name in tables]
    assert sorted(sets) == sorted(["train(modelData)", "test(modelData)", "rej(rejData)", f"{SYN}(rejData)",
                                   "D(perfData)"])
    expected = [Glosset["0113"], Glosset["Suggested monotonicity"], Glosset["Selection of variables"],
                Glosset["Score card"], Glosset["Performance of the model"], Glosset["Model Info"],
                Glosset["Correlation coefficient"], "VIF"]
    expected += [f"{Glosset[p]} {s}"[:31] for p in ("Freq bins", "Optimal bins") for s in sets]
    assert book.sheetnames == expected

    # Predictions of every data set; the rejected set has no target.
    assert list(rej.preds) == sets
    with open(os.path.join(rej.work_space, "rej_preds.pkl"), "rb") as f:
        saved = pickle.load(f)
    assert list(saved) == sets and saved["rej(rejData)"][0] is None
    performance = " ".join(str(c.value) for row in book[Glosset["Performance of the model"]].iter_rows()
                           for c in row if c.value is not None)
    assert "D(perfData)" in performance and "rej(rejData)" not in performance

    # The statistics now cover every data set; the rejected set's carry three columns.
    assert [f"{n}({u})" for u, t in rej.optbins_stat.items() for n in t] == sets
    assert [f"{n}({u})" for u, t in rej.freqbins_stat.items() for n in t] == sets
    header = [c.value for c in next(book[f"{Glosset['Optimal bins']} rej(rejData)"].iter_rows())]
    assert header == [Glosset["Vars"], Glosset["SN"], Glosset["Bins"], Glosset["Quantity"], Glosset["Distribution"],
                      Glosset["In model or not"]]
    # "Y" marks the model's variables only.
    rows = list(book[f"{Glosset['Optimal bins']} {SYN}(rejData)"].values)
    marks = {}
    for row in rows[1:]:
        marks.setdefault(row[0], set()).add(row[-1])
    assert {v for v, m in marks.items() if m == {"Y"}} == set(rej.clf.in_vars)
    assert all(m == {None} for v, m in marks.items() if v not in rej.clf.in_vars)

    # Correlation of the model variables' WOE on the synthetic set, to 4 decimals; VIF without descriptions.
    frame = rej.woes["rejData"][SYN][rej.clf.in_vars]
    corr = [row for row in book[Glosset["Correlation coefficient"]].values]
    assert list(corr[0][1:]) == rej.clf.in_vars
    assert np.allclose([r[1:] for r in corr[1:]], frame.corr().round(4).to_numpy(), atol=0, rtol=0)
    assert [c.value for c in next(book["VIF"].iter_rows())][1:] == ["VIF Factor"]


def test_monotonicity_texts_and_a_second_report(run, tmp_path):
    rej = run[0].quillon
    var = rej.clf.in_vars[0]
    rej.mono_suggests = {**rej.mono_suggests, var: ("Uu", 1, 3.5)}
    rej.mono = {var: "A"}
    rej.default_mono = "L-"
    before = rej.preds
    quietly(rej.do_report)
    table = pd.read_excel(report_of(rej), sheet_name=Glosset["Suggested monotonicity"], header=None)
    rows = table.ffill().to_numpy().tolist()
    shown = {(r[0], r[1], r[2]) for r in rows if r[0] in rej.mono_suggests_eventproba}
    assert (var, "Uu[3.50]", Glosset["2016"]) in shown
    assert {r[2] for r in shown if r[0] != var} <= {"L-"}
    assert rej.preds is not before and list(rej.preds) == list(before)

    rej.mono_suggest = False
    with pd.option_context("io.excel.xlsx.writer", "openpyxl"):
        quietly(rej.do_report)
    names = openpyxl.load_workbook(report_of(rej)).sheetnames
    assert Glosset["Suggested monotonicity"] not in names and names[1] == Glosset["Selection of variables"]


@pytest.mark.parametrize("change", [{"score_interval_cnt": 0}, {"fine_score_interval_cnt": 0}, {"card": {}},
                                    {"model_name": "../hmeq"}])
def test_refused_before_the_workbook_opens(run, change):
    rej = copy.deepcopy(run[0].quillon)
    path = report_of(rej)
    with open(path, "rb") as f:
        before = f.read()
    preds = rej.preds
    for attr, value in change.items():
        setattr(rej, attr, value)
    with pytest.raises(ValueError):
        quietly(rej.do_report)
    with open(path, "rb") as f:
        assert f.read() == before
    assert rej.preds is preds


def test_load_step_11_restores_without_fitting(run, monkeypatch, capsys):
    flow, _, ini = run
    fits = []
    real_fit = Wendrel.LogisticReg.fit
    monkeypatch.setattr(Wendrel.LogisticReg, "fit", lambda *a, **k: fits.append(1) or real_fit(*a, **k))
    again = Brevant.ZireDuve(ini)
    capsys.readouterr()
    again.start(load_step=11)
    out = capsys.readouterr().out.splitlines()
    assert out[-1] == Glosset["0164"] % (11,) and fits == []
    rej = again.quillon
    assert rej.clf.in_vars == flow.quillon.clf.in_vars
    assert list(again.datas["rejData"]) == ["rej", SYN]
    assert not hasattr(rej, "card") and not hasattr(rej, "preds")
