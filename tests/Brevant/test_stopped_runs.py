"""Runs killed part-way through step 10 or step 11 (SIGKILL, in a process of their own, at a named
moment of their file writes) and what a later run makes of the work space they leave: a step file
marks its step whole, and the files of reject inference are restored only as the set of one run."""
import os
import pickle
import shutil
import signal
import subprocess
import sys

import numpy as np
import openpyxl
import pytest
from reject_case import write_reject_instructions
from report_kit import quietly

from quorvex import Brevant
from quorvex.Glosset import Glosset

CHILD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "kill_child.py")
STEP_FILES = ["1_datas.pkl", "2_freqbins.pkl", "3_fore_filter.pkl", "4_mono_suggest.pkl", "5_optbins.pkl",
              "6_woe.pkl", "7_filter.pkl", "8_model.pkl", "9_card.pkl", "10_preds.pkl"]

def instructions(case, data):
    """The instruction file of a run in case/ws on the data sets under data."""
    case.mkdir(exist_ok=True)
    return write_reject_instructions(case / "card.ini", case / "ws", data)


@pytest.fixture(scope="module")
def finished(tmp_path_factory, hmeq):
    """Data sets, and a work space of a whole run through reject inference (step 11)."""
    data = tmp_path_factory.mktemp("stopped")
    rows = hmeq.sample(frac=1.0, random_state=3).reset_index(drop=True)
    for folder, name, part in [("model", "train", rows.iloc[:1200]), ("model", "test", rows.iloc[1200:1600]),
                               ("rej", "rej", rows.iloc[1600:2200].drop(columns="BAD"))]:
        (data / folder).mkdir(exist_ok=True)
        part.to_csv(data / folder / f"{name}.csv", index=False)
    np.random.seed(5)
    flow = quietly(Brevant.ZireDuve, instructions(data / "done", data))
    quietly(flow.start, end_step=11)
    return data


@pytest.fixture
def copy_of(finished, tmp_path):
    """A work space of its own holding the finished run's files; returns (instruction file, work space)."""
    case = tmp_path / "case"
    ini = instructions(case, finished)
    shutil.copytree(finished / "done" / "ws", case / "ws")
    return ini, str(case / "ws")


def killed_at(ini, start_step, end_step, moment, name):
    """Runs start(start_step, end_step) in a child process killed at the moment; checks that it was."""
    child = subprocess.run([sys.executable, CHILD, ini, str(start_step), str(end_step), moment, name],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    assert child.returncode == -signal.SIGKILL, child.stderr


def first_to_do(ws):
    """The step a resumed run starts at: the first whose step file is missing (11 when none is)."""
    return next((k for k, f in enumerate(STEP_FILES, 1) if not os.path.exists(os.path.join(ws, f))), 11)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sheets(path):
    return openpyxl.load_workbook(path).sheetnames


def assert_one_run(report, preds, earlier_preds):
    """The step file of step 10 stands only beside the report of the same run: the earlier one
    (which has a sheet "earlier") beside the earlier step file, a new one beside a new one."""
    if not os.path.exists(preds):
        return
    assert Glosset["Score card"] in sheets(report)
    assert ("earlier" in sheets(report)) == (read(preds) == earlier_preds)


# ---------------------------------------------------------------- step 10


@pytest.mark.parametrize("moment, name, earlier", [
    ("replacing", "hmeq_Report.xlsx", False),  # the report saved, not in place yet
    ("replacing", "hmeq_Report.xlsx", True),
    ("replaced", "hmeq_Report.xlsx", False),  # the report in place, its step file not yet
    ("replaced", "hmeq_Report.xlsx", True),
    ("removed", "10_preds.pkl", True),  # the earlier run's step file taken away
    ("replaced", "10_preds.pkl", False),  # the step whole
    ("replaced", "10_preds.pkl", True),
])
def test_a_run_killed_inside_step_10_leaves_its_step_file_only_beside_its_report(copy_of, moment, name, earlier):
    ini, ws = copy_of
    report, preds = os.path.join(ws, "hmeq_Report.xlsx"), os.path.join(ws, "10_preds.pkl")
    earlier_preds = None
    if earlier:
        # The earlier run's report and step file, each told apart from a new one: a sheet more, and
        # bytes past the end that a restore does not read.
        book = openpyxl.load_workbook(report)
        book.create_sheet("earlier")
        book.save(report)
        earlier_preds = read(preds) + b"earlier"
        with open(preds, "wb") as f:
            f.write(earlier_preds)
    else:
        os.remove(report)
        os.remove(preds)
    killed_at(ini, 10, 10, moment, name)
    assert_one_run(report, preds, earlier_preds)

    # Resumed where the step files say, the run ends with a report and its step file.
    flow = quietly(Brevant.ZireDuve, ini)
    quietly(flow.start, start_step=first_to_do(ws), end_step=10)
    assert os.path.exists(preds)
    assert_one_run(report, preds, earlier_preds)
    assert list(flow.preds) == ["test(modelData)", "train(modelData)", "rej(rejData)"]


# ---------------------------------------------------------------- step 11


def load_step_11(ini):
    flow = quietly(Brevant.ZireDuve, ini)
    quietly(flow.start, load_step=11)
    return flow.quillon


@pytest.mark.parametrize("moment, name", [
    ("replaced", "rej_card.pkl"),  # the new points table beside the earlier model
    ("replaced", "rej_preds.pkl"),
    ("replaced", "rej_model.pkl"),  # half of the result files new
    ("replacing", "rej_syn_data.pkl"),  # every file new but the last
])
def test_a_rerun_of_step_11_killed_part_way_is_not_restored(copy_of, moment, name):
    ini, ws = copy_of
    killed_at(ini, 11, 11, moment, name)
    mark = os.path.join(ws, "rej_syn_data.pkl")
    assert not os.path.exists(mark)
    flow = quietly(Brevant.ZireDuve, ini)
    with pytest.raises(FileNotFoundError) as err:
        quietly(flow.start, load_step=11)
    assert str(err.value) == "[Errno 2] " + Glosset["4651"] % (repr(mark), Glosset["4048"])
    # Run again whole, the files are one set again and restored.
    np.random.seed(5)
    quietly(quietly(Brevant.ZireDuve, ini).start, start_step=11, end_step=11)
    with open(os.path.join(ws, "rej_model.pkl"), "rb") as f:
        assert load_step_11(ini).clf.in_vars == pickle.load(f).in_vars


def test_a_rerun_of_step_11_killed_after_its_last_file_is_whole(copy_of):
    ini, ws = copy_of
    killed_at(ini, 11, 11, "replaced", "rej_syn_data.pkl")
    with open(os.path.join(ws, "rej_model.pkl"), "rb") as f:
        assert load_step_11(ini).clf.in_vars == pickle.load(f).in_vars


# ---------------------------------------------------------------- every step


def test_each_step_writes_its_step_file_last_and_takes_it_away_before_its_other_files(hmeq_flow, monkeypatch):
    # Run again on a work space of a whole run, so that every step file is there to be taken away.
    hmeq_flow(mono_suggest=True, model_name="hmeq").start()
    real_replace = os.replace
    seen = []

    def replace(src, dst, *args, **kwargs):
        ws = os.path.dirname(os.fspath(dst))
        seen.append((os.path.basename(os.fspath(dst)), sorted(os.listdir(ws))))
        real_replace(src, dst, *args, **kwargs)

    monkeypatch.setattr(os, "replace", replace)
    hmeq_flow(mono_suggest=True, model_name="hmeq").start()
    moved = [name for name, _ in seen]
    for workbook, step_file in [("2_freqbins.xlsx", "2_freqbins.pkl"), ("4_mono_suggest.xlsx", "4_mono_suggest.pkl"),
                                ("5_optbins.xlsx", "5_optbins.pkl"), ("8_reg_mstep.xlsx", "8_model.pkl"),
                                ("hmeq_Report.xlsx", "10_preds.pkl")]:
        # The step file is moved in after the step's workbook, and was away while the workbook was.
        assert moved.index(step_file) > moved.index(workbook)
        assert step_file not in seen[moved.index(workbook)][1]
