"""Runs and data-set updates killed part-way (SIGKILL, in a process of their own, at a named moment
of their file writes) and what a later run makes of the work space they leave: a step file marks its
step whole, a run takes away the step files it is to replace before it computes, a run resumed at the
first step file missing, or at the step the killed one started at, computes every step the killed one
was to, and the files of reject inference
are restored only as the set of one run. Also runs stopped in one thread while another writes: only a
run's own writes take its files away."""
import os
import pickle
import re
import shutil
import signal
import subprocess
import sys
import threading

import numpy as np
import openpyxl
import pandas as pd
import pytest
from maint_kit import same
from reject_case import write_reject_instructions
from report_kit import quietly

from quorvex import Bins, Brevant, Report
from quorvex.Glosset import Glosset

CHILD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "kill_child.py")
STEP_FILES = ["1_datas.pkl", "2_freqbins.pkl", "3_fore_filter.pkl", "4_mono_suggest.pkl", "5_optbins.pkl",
              "6_woe.pkl", "7_filter.pkl", "8_model.pkl", "9_card.pkl", "10_preds.pkl"]
# The workbooks a run computing a step writes beside its step file, by step (11: reject inference's);
# step 4's only with the suggestions on, which these runs have off.
REJECT_WORKBOOKS = ["rej_reg_mstep.xlsx", "rej_freqbins.xlsx", "rej_optbins.xlsx", "hmeq_Report[REJECT].xlsx"]
WORKBOOKS = {2: ["2_freqbins.xlsx"], 4: ["4_mono_suggest.xlsx"], 5: ["5_optbins.xlsx"], 8: ["8_reg_mstep.xlsx"],
             10: ["hmeq_Report.xlsx"], 11: REJECT_WORKBOOKS}


def mark_earlier(ws, names):
    """Puts an earlier run's workbook at each of names, told apart from any a new run writes (no run
    reads a workbook back)."""
    for name in names:
        with open(os.path.join(ws, name), "wb") as f:
            f.write(b"earlier workbook")


def earlier_left(ws, names):
    """The names of `names` that still hold an earlier run's workbook."""
    paths = [os.path.join(ws, n) for n in names]
    return [n for n, p in zip(names, paths) if os.path.exists(p) and read(p) == b"earlier workbook"]

def instructions(case, data):
    """The instruction file of a run in case/ws on the data sets under data."""
    case.mkdir(exist_ok=True)
    return write_reject_instructions(case / "card.ini", case / "ws", data)


def finished_run(data, rows, train, test, rej):
    """Data sets in the folders under data, of the first `train`, then `test`, then `rej` rows (the
    last without their target), and a work space data/done/ws of a whole run through reject
    inference (step 11)."""
    for folder, name, part in [("model", "train", rows.iloc[:train]),
                               ("model", "test", rows.iloc[train:train + test]),
                               ("rej", "rej", rows.iloc[train + test:train + test + rej].drop(columns="BAD"))]:
        (data / folder).mkdir(exist_ok=True)
        part.to_csv(data / folder / f"{name}.csv", index=False)
    np.random.seed(5)
    flow = quietly(Brevant.ZireDuve, instructions(data / "done", data))
    quietly(flow.start, end_step=11)
    return data


@pytest.fixture(scope="module")
def finished(tmp_path_factory, hmeq):
    """Data sets, and a work space of a whole run through reject inference (step 11)."""
    rows = hmeq.sample(frac=1.0, random_state=3).reset_index(drop=True)
    return finished_run(tmp_path_factory.mktemp("stopped"), rows, 1200, 400, 600)


@pytest.fixture(scope="module")
def small(tmp_path_factory, hmeq):
    """As finished, on fewer rows of five variables: for the tests that kill a run at each of many
    moments."""
    rows = hmeq[["BAD", "LOAN", "MORTDUE", "DEBTINC", "REASON", "JOB"]]
    return finished_run(tmp_path_factory.mktemp("small"), rows.sample(frac=1.0, random_state=4), 500, 250, 250)


@pytest.fixture
def small_copy(small, tmp_path):
    """A case of its own: copies of the small data folders and of the whole run's work space; returns
    (instruction file, work space, data folder)."""
    case = tmp_path / "case"
    for folder in ["model", "rej"]:
        shutil.copytree(small / folder, case / "data" / folder)
    ini = instructions(case, case / "data")
    shutil.copytree(small / "done" / "ws", case / "ws")
    return ini, str(case / "ws"), case / "data"


@pytest.fixture
def copy_of(finished, tmp_path):
    """A work space of its own holding the finished run's files; returns (instruction file, work space)."""
    case = tmp_path / "case"
    ini = instructions(case, finished)
    shutil.copytree(finished / "done" / "ws", case / "ws")
    return ini, str(case / "ws")


def killed_at(ini, moment, name, call, *args):
    """Runs the flow's `call` (start with its first and last step, or dat_update with its data uses) in
    a child process killed at the moment; checks that it was."""
    child = subprocess.run([sys.executable, CHILD, ini, moment, name, call, *map(str, args)],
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
    killed_at(ini, moment, name, "start", 10, 10)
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


@pytest.mark.parametrize("case, moment, name", [
    ("copy_of", "replaced", "rej_card.pkl"),  # the new points table beside the earlier model
    ("copy_of", "replaced", "rej_preds.pkl"),
    ("copy_of", "replaced", "rej_model.pkl"),  # half of the result files new
    ("copy_of", "replacing", "rej_syn_data.pkl"),  # every file new but the last
    ("small_copy", "removed", "rej_syn_data.pkl"),  # the earlier run's mark away, nothing written yet
    ("small_copy", "replaced", "rej_reg_mstep.xlsx"),  # the first iteration's record workbook
    ("small_copy", "replaced", "hmeq_Report[REJECT].xlsx"),
    ("small_copy", "replaced", "rej_freqbins.xlsx"),  # the first of the step files' workbooks
    ("small_copy", "replaced", "rej_optbins.xlsx"),
    ("small_copy", "replaced", "rej_freqbins.pkl"),
    ("small_copy", "replaced", "rej_woe.pkl"),
])
def test_a_rerun_of_step_11_killed_part_way_is_not_restored(request, case, moment, name):
    ini, ws = request.getfixturevalue(case)[:2]
    mark_earlier(ws, REJECT_WORKBOOKS)
    killed_at(ini, moment, name, "start", 11, 11)
    mark = os.path.join(ws, "rej_syn_data.pkl")
    assert not os.path.exists(mark)
    # Once the run's first file is in, no workbook or report of the earlier run is left beside it (while
    # they go, after the mark, they are left without it).
    if moment != "removed":
        assert earlier_left(ws, REJECT_WORKBOOKS) == []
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
    killed_at(ini, "replaced", "rej_syn_data.pkl", "start", 11, 11)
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


# ---------------------------------------------------------------- a re-run of many steps


def present(ws, names):
    return [n for n in names if os.path.exists(os.path.join(ws, n))]


@pytest.mark.parametrize("first, last, moment, name", [
    *[(1, 10, "replaced", f) for f in STEP_FILES],  # killed as each step file of the window appears
    (1, 10, "replacing", "1_datas.pkl"),  # the run's first file whole, the earlier files away, not yet named
    (5, 11, "replaced", "6_woe.pkl"),  # steps 1 to 4 only restored: their files stay
    (2, 10, "replaced", "2_freqbins.xlsx"),  # the run's first file, a workbook, in place
    (2, 10, "removed", "2_freqbins.pkl"),  # the first file of the earlier run taken away: the first step's
    (2, 10, "removed", "10_preds.pkl"),  # then the last step's
    (2, 10, "removed", "3_fore_filter.pkl"),  # the last step file taken away, step 2's workbook not yet
])
def test_a_rerun_killed_part_way_leaves_no_earlier_step_file_it_was_to_replace(small_copy, first, last, moment,
                                                                                name):
    ini, ws, data = small_copy
    files = STEP_FILES + ["rej_syn_data.pkl"]  # by step number; step 11's is the reject run's mark
    workbooks = [n for names in WORKBOOKS.values() for n in names]
    mark_earlier(ws, workbooks)
    earlier = {f: read(os.path.join(ws, f)) for f in files}
    # The re-run reads a smaller training set: a whole run of it is told apart from the earlier run.
    train = data / "model" / "train.csv"
    pd.read_csv(train).iloc[:400].to_csv(train, index=False)
    killed_at(ini, moment, name, "start", first, last)

    window = range(first, last + 1)
    step = files.index(name) + 1 if name in files else None
    # The steps of the window whose step files are there: those done, or, killed while the earlier
    # files are taken away (the first step's first, then the last step's first), those not reached
    # yet but the first step.
    if moment == "removed":
        gone = [first, *range(last, first, -1)]
        gone = gone[:gone.index(step) + 1]
        there = [k for k in window if k not in gone]
    elif moment == "replaced" and step:
        there = range(first, step + 1)
    else:
        there = []
    assert present(ws, files) == [f for k, f in enumerate(files, 1) if k not in window or k in there]
    assert all(read(os.path.join(ws, f)) == earlier[f] for k, f in enumerate(files, 1) if k not in window)
    # The earlier workbooks left: those of the steps outside the window; while the earlier files are
    # taken away, also those of the steps not reached yet and of the step whose step file just went
    # (every one while only the first step's step file went). Once the run's first file is in, none
    # of a step it computes.
    reached = (last if step == first else step) if moment == "removed" else first - 1
    assert earlier_left(ws, workbooks) == [n for k, names in WORKBOOKS.items()
                                           if k not in window or k <= reached for n in names]
    if moment == "replaced" and name.endswith(".xlsx"):
        assert os.path.exists(os.path.join(ws, name))
    # Loaded, the step files restore one whole run, or the first one missing is named.
    flow = quietly(Brevant.ZireDuve, ini)
    # Steps 3 and 4 are off: their restore reads no file.
    restored = [f for f in files[:last] if f not in ("3_fore_filter.pkl", "4_mono_suggest.pkl")]
    missing = next((f for f in restored if f not in present(ws, files)), None)
    if missing is None:
        quietly(flow.start, load_step=last)
        assert len(flow.datas["modelData"]["train"]) == len(flow.woes["modelData"]["train"]) == 400
        assert len(flow.preds["train(modelData)"][1]) == 400
    else:
        with pytest.raises(FileNotFoundError, match=re.escape(os.path.join(ws, missing))):
            quietly(flow.start, load_step=last)


# ---------------------------------------------------------------- a re-run with new settings, resumed

# New settings of steps 2 and 8: more equal-frequency bins, fewer model variables (the small data
# sets' earlier model holds four of their five).
RESUMED = {"BINS INST": {"freqBin_cnt": "10"}, "MODEL INST": {"fea_cnt": "2"}}
RESULTS = ["train_freqbins", "train_optbins", "card"]
# The files the first write of a re-run of steps 2 to 10 takes away, in their order: step 2's step
# file first, then the last step's first (each step's step file before its workbook), step 2's
# workbook, the run's first file, last.
FIRST_WRITE_REMOVALS = ["2_freqbins.pkl", "10_preds.pkl", "hmeq_Report.xlsx", "9_card.pkl", "8_model.pkl",
                        "8_reg_mstep.xlsx", "7_filter.pkl", "6_woe.pkl", "5_optbins.pkl", "5_optbins.xlsx",
                        "4_mono_suggest.pkl", "4_mono_suggest.xlsx", "3_fore_filter.pkl", "2_freqbins.xlsx"]


def results(flow):
    return {**{n: flow.__dict__[n] for n in RESULTS}, "in_vars": list(flow.clf.in_vars)}


@pytest.fixture(scope="module")
def rerun(small, tmp_path_factory):
    """What an uninterrupted re-run of steps 2 to 10 with the new settings computes on the small work
    space."""
    case = tmp_path_factory.mktemp("rerun")
    shutil.copytree(small / "done" / "ws", case / "ws")
    ini = write_reject_instructions(case / "card.ini", case / "ws", small, RESUMED)
    np.random.seed(5)
    flow = quietly(Brevant.ZireDuve, ini)
    quietly(flow.start, start_step=2, end_step=10)
    return results(flow)


@pytest.mark.parametrize("moment, name", [
    *[("removed", name) for name in FIRST_WRITE_REMOVALS],
    ("replacing", "2_freqbins.xlsx"),  # every earlier file away, the run's first file not in yet
    ("replaced", "2_freqbins.xlsx"),
])
def test_a_rerun_with_new_settings_killed_at_its_first_write_resumes_as_one_run(small_copy, rerun, moment, name):
    ini, ws, data = small_copy
    ini = write_reject_instructions(ini, ws, data, RESUMED)
    workbooks = [n for k in range(2, 11) for n in WORKBOOKS.get(k, [])]
    mark_earlier(ws, ["4_mono_suggest.xlsx"])  # an earlier run's, with the suggestions on
    killed_at(ini, moment, name, "start", 2, 10)
    # Resumed as the README says, with the same settings: at the first step whose step file is
    # missing, whatever the moment the run was killed at.
    np.random.seed(5)
    flow = quietly(Brevant.ZireDuve, ini)
    quietly(flow.start, start_step=first_to_do(ws), end_step=10)
    same(results(flow), rerun)
    # The step files on the disk are those of that run alone, with no earlier workbook beside them.
    loaded = quietly(Brevant.ZireDuve, ini)
    quietly(loaded.start, load_step=10)
    same(results(loaded), rerun)
    assert earlier_left(ws, workbooks) == []


@pytest.mark.parametrize("moment, name", [
    ("removing", "2_freqbins.pkl"),  # before its first write takes any file away: no step file missing
    ("removed", "2_freqbins.pkl"),
    ("removed", "8_model.pkl"),
    ("replaced", "2_freqbins.xlsx"),
])
def test_a_rerun_with_new_settings_killed_anywhere_resumes_at_the_step_it_started_at(small_copy, rerun, moment,
                                                                                      name):
    ini, ws, data = small_copy
    ini = write_reject_instructions(ini, ws, data, RESUMED)
    earlier = {f: read(os.path.join(ws, f)) for f in STEP_FILES}
    killed_at(ini, moment, name, "start", 2, 10)
    with open(os.path.join(ws, "0_insts.pkl"), "rb") as f:
        assert pickle.load(f)["freqBin_cnt"] == 10  # the new settings, beside whatever step files are left
    if moment == "removing":
        # Nothing tells this run from one never started, and no step file is missing to start at.
        assert {f: read(os.path.join(ws, f)) for f in STEP_FILES} == earlier
    # Resumed as the README says, whatever the moment: at the step the killed run started at, with the
    # same settings.
    np.random.seed(5)
    flow = quietly(Brevant.ZireDuve, ini)
    quietly(flow.start, start_step=2, end_step=10)
    same(results(flow), rerun)
    loaded = quietly(Brevant.ZireDuve, ini)
    quietly(loaded.start, load_step=10)
    same(results(loaded), rerun)


# ---------------------------------------------------------------- runs in two threads

KEPT = [*STEP_FILES, "5_optbins.xlsx", "8_reg_mstep.xlsx", "hmeq_Report.xlsx"]


def two_work_spaces(small, tmp_path):
    """Two cases holding a copy each of the small run's work space: (instruction file, work space) of
    each."""
    cases = []
    for name in ["ws", "other"]:
        shutil.copytree(small / "done" / "ws", tmp_path / name)
        ini = write_reject_instructions(tmp_path / f"{name}.ini", tmp_path / name, small)
        cases.append((ini, str(tmp_path / name)))
    return cases


def other_flow(ini, wrote):
    """The other thread's call: a run of steps 2 and 3 that tells when its step 2 has written."""
    flow = Brevant.ZireDuve(ini)
    freq_bins = flow.do_freq_bins

    def do_freq_bins():
        freq_bins()
        wrote.set()

    flow.do_freq_bins = do_freq_bins
    flow.start(start_step=2, end_step=3)


def other_sheet(ini, wrote):
    """The other thread's call: a plain workbook written in the other work space."""
    Report.bfy_df_like_excel_one(pd.DataFrame({"a": [1]}), os.path.join(os.path.dirname(ini), "other", "a.xlsx"))
    wrote.set()


@pytest.mark.parametrize("other", [other_flow, other_sheet], ids=["a run", "a sheet writer"])
@pytest.mark.parametrize("fails", [True, False], ids=["failing", "succeeding"])
def test_a_run_takes_away_its_files_only_at_its_own_write_not_another_threads(small, tmp_path, other, fails):
    (ini, ws), (other_ini, other_ws) = two_work_spaces(small, tmp_path)
    # The earlier files of the steps the run computes, told apart from those it writes: bytes past the
    # end of a step file, which no restore reads, and workbooks of no content.
    for name in KEPT[4:]:
        with open(os.path.join(ws, name), "ab" if name.endswith(".pkl") else "wb") as f:
            f.write(b"earlier")
    earlier = {f: read(os.path.join(ws, f)) for f in KEPT}
    reached, wrote = threading.Event(), threading.Event()
    errors = {}
    flow = Brevant.ZireDuve(ini)
    get_xyw = flow._get_Xyw

    def stopped_before_its_first_write(*args, **kwargs):
        # Step 5 of the run, its files still to go: the other thread writes now.
        reached.set()
        assert wrote.wait(60)
        if fails:
            raise RuntimeError("stopped in step 5")
        return get_xyw(*args, **kwargs)

    flow._get_Xyw = stopped_before_its_first_write

    def run(key, call):
        try:
            call()
        except BaseException as e:  # noqa: BLE001  (reported to the test's thread)
            errors[key] = e

    def other_call():
        assert reached.wait(60)
        other(other_ini, wrote)

    threads = [threading.Thread(target=run, args=("run", lambda: flow.start(start_step=5, end_step=10))),
               threading.Thread(target=run, args=("other", other_call))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert "other" not in errors, errors.get("other")
    assert [type(e) for e in errors.values()] == ([RuntimeError] if fails else [])
    if fails:
        # Stopped before its first write, the run leaves every file as it was.
        assert {f: read(os.path.join(ws, f)) for f in KEPT} == earlier
    else:
        # Its own first write took its earlier files away: those of its steps all new.
        assert [f for f in KEPT if read(os.path.join(ws, f)) == earlier[f]] == KEPT[:4]
        loaded = quietly(Brevant.ZireDuve, ini)
        quietly(loaded.start, load_step=10)
        assert list(loaded.clf.in_vars) == list(flow.clf.in_vars)
    # The other run's files are its own: the steps after its window untouched.
    if other is other_flow:
        assert present(other_ws, STEP_FILES) == STEP_FILES


# ---------------------------------------------------------------- a data-set update


UPDATED = ["1_datas.pkl", "2_freqbins.pkl", "5_optbins.pkl", "6_woe.pkl"]


@pytest.mark.parametrize("moment, name", [
    ("removed", "6_woe.pkl"),  # the first step file taken away
    ("removed", "1_datas.pkl"),  # every one away, nothing moved in yet
    ("replaced", "2_freqbins.xlsx"),  # a workbook in
    ("replaced", "1_datas.pkl"),  # the new data sets in, their statistics not yet
    ("replaced", "5_optbins.pkl"),
    ("replaced", "6_woe.pkl"),  # every file in
])
def test_an_update_killed_between_its_moves_leaves_no_step_file_of_the_earlier_data_sets(small_copy, moment, name):
    ini, ws, data = small_copy
    earlier = {f: read(os.path.join(ws, f)) for f in UPDATED}
    rej = data / "rej" / "rej.csv"
    pd.read_csv(rej).iloc[:200].to_csv(rej, index=False)
    killed_at(ini, moment, name, "dat_update", "rejData")
    # The step files there are the first ones, all of the earlier data sets or all of the new.
    there = present(ws, UPDATED)
    assert there == UPDATED[:len(there)]
    assert len({read(os.path.join(ws, f)) == earlier[f] for f in there}) <= 1
    flow = quietly(Brevant.ZireDuve, ini)
    if len(there) < len(UPDATED):
        with pytest.raises(FileNotFoundError, match=re.escape(os.path.join(ws, UPDATED[len(there)]))):
            quietly(flow.start, load_step=6)
    # Resumed where the step files say and updated again: one whole state of the new data sets, and
    # nothing that the killed update left beside its files.
    quietly(flow.start, start_step=first_to_do(ws), end_step=6)
    quietly(flow.dat_update, ["rejData"])
    again = quietly(Brevant.ZireDuve, ini)
    quietly(again.start, load_step=6)
    assert len(again.datas["rejData"]["rej"]) == len(again.woes["rejData"]["rej"]) == 200
    assert again.freqbins_stat["rejData"]["rej"]["LOAN"][Glosset["Quantity"]].sum() == 200
    assert not [f for f in os.listdir(ws) if ".tmp-" in f or ".old-" in f]


# ---------------------------------------------------------------- a re-binning


REBINNED = ["2_freqbins.pkl", "5_optbins.pkl", "6_woe.pkl"]
COMPARED = ["redo_freqbins_Compare.xlsx", "redo_optbins_Compare.xlsx"]


# The file moments of a re-binning of both kinds, in order.
REBINNING_MOMENTS = [
    ("removed", "6_woe.pkl"),  # both branches computed, every new file whole in its temporary file
    ("removed", "5_optbins.pkl"),
    ("removed", "2_freqbins.pkl"),  # every step file to rewrite away
    ("replacing", "redo_freqbins_Compare.xlsx"),
    ("replaced", "redo_freqbins_Compare.xlsx"),
    ("replaced", "2_freqbins.xlsx"),
    ("replaced", "redo_optbins_Compare.xlsx"),
    ("replaced", "5_optbins.xlsx"),  # the workbooks in
    ("replacing", "2_freqbins.pkl"),
    ("replaced", "2_freqbins.pkl"),  # the new step 2 beside no earlier step 5 or 6
    ("replaced", "5_optbins.pkl"),
    ("replacing", "6_woe.pkl"),
    ("replaced", "6_woe.pkl"),  # every file in
]


@pytest.mark.parametrize("moment, name", REBINNING_MOMENTS)
def test_a_rebinning_killed_at_a_file_moment_leaves_the_bins_of_one_call(small_copy, moment, name):
    ini, ws, _ = small_copy
    chosen = ["LOAN", "DEBTINC"]
    for book in COMPARED:  # an earlier call's comparison workbooks
        with open(os.path.join(ws, book), "wb") as f:
            f.write(b"earlier")
    earlier = {f: read(os.path.join(ws, f)) for f in REBINNED}
    killed_at(ini, moment, name, "redo_bins", *chosen)
    # The step files there are the first ones, all of the earlier bins or all of the new.
    there = present(ws, REBINNED)
    assert there == REBINNED[:len(there)]
    assert len({read(os.path.join(ws, f)) == earlier[f] for f in there}) <= 1
    rebinned = bool(there) and read(os.path.join(ws, there[0])) != earlier[there[0]]
    at = REBINNING_MOMENTS.index((moment, name))
    assert rebinned == (at >= REBINNING_MOMENTS.index(("replaced", "2_freqbins.pkl")))
    # The comparison workbooks are moved in with the other files: the earlier ones stand beside the
    # earlier bins, the new ones beside the new bins.
    compared = [read(os.path.join(ws, book)) == b"earlier" for book in COMPARED]
    if there and not rebinned:
        assert compared == [True, True]
    if rebinned:
        assert compared == [False, False]
    for load_step in (6, 10):
        flow = quietly(Brevant.ZireDuve, ini)
        if len(there) < len(REBINNED):
            missing = os.path.join(ws, REBINNED[len(there)])
            with pytest.raises(FileNotFoundError, match=re.escape(missing)):
                quietly(flow.start, load_step=load_step)
            continue
        quietly(flow.start, load_step=load_step)
        # One state: the equal-frequency bins of the same call as the optimal ones, and the WOE columns
        # of the optimal bins restored.
        assert (len(flow.train_freqbins["LOAN"]) <= 4) == rebinned  # 3 bins and the missing values' one
        train_stats = {v: flow.optbins_stat["modelData"]["train"][v] for v in chosen}
        for use, tables in flow.datas.items():
            for data, table in tables.items():
                pd.testing.assert_frame_equal(flow.woes[use][data][chosen],
                                              Bins.trans_woe_value(table[chosen], train_stats, False))
