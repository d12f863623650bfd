"""A run takes away the step files it replaces only at its first write: a run over the demo's finished
work space refused for a wrong filter, threshold, bin label, variable, weight column, process count or
model size, or failing before it writes (a damaged step file to restore, a setting a step refuses while
it computes, a full disk), leaves every step file of the earlier run in place, and they still load."""
import builtins
import errno
import importlib.util
import os
import pathlib
import pickle
import re
import shutil

import numpy as np
import pandas as pd
import pytest

from quorvex.Brevant import ZireDuve
from quorvex.Glosset import Glosset

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"
STEP_FILES = ["1_datas.pkl", "2_freqbins.pkl", "3_fore_filter.pkl", "4_mono_suggest.pkl", "5_optbins.pkl",
              "6_woe.pkl", "7_filter.pkl", "8_model.pkl", "9_card.pkl", "10_preds.pkl"]
WORKBOOKS = ["2_freqbins.xlsx", "4_mono_suggest.xlsx", "5_optbins.xlsx", "8_reg_mstep.xlsx", "hmeq_Report.xlsx"]


def quietly(capsys, call, *args, **kwargs):
    try:
        return call(*args, **kwargs)
    finally:
        capsys.readouterr()


@pytest.fixture(scope="module")
def finished(tmp_path_factory):
    """The demo's data folders and a work space of its steps 1 to 10 (one process), under one folder."""
    root = tmp_path_factory.mktemp("demo")
    found = importlib.util.spec_from_file_location("demo", EXAMPLES / "demo.py")
    demo = importlib.util.module_from_spec(found)
    found.loader.exec_module(demo)
    here = os.getcwd()
    os.chdir(root)  # the instruction file's paths are relative to where it runs
    try:
        demo.write_data_folders(root / "work")
        ZireDuve(str(EXAMPLES / "hmeq.ini"), no_cores=1).start(end_step=10)
    finally:
        os.chdir(here)
    return root


@pytest.fixture
def copy_of(finished, tmp_path, monkeypatch):
    """A copy of the finished run to work in; returns the bytes of its step files and workbooks."""
    shutil.copytree(finished / "work", tmp_path / "work")
    monkeypatch.chdir(tmp_path)
    return {f: (tmp_path / "work" / f).read_bytes() for f in STEP_FILES + WORKBOOKS}


@pytest.mark.parametrize("how", ["keyword", "changed"])
@pytest.mark.parametrize("settings, window, error", [
    ({"filters": {"small_ivv": 0.02}}, {"start_step": 2}, ValueError),  # an unknown filter: step 7 refused it
    ({"fore_filters": {"small_iv": "x"}}, {"start_step": 2}, ValueError),  # no number: step 3
    ({"cust_bins": {"NINQ": ["[0,1", "[1,3]"]}}, {"start_step": 2}, ValueError),  # no closing bound: step 5
    ({"user_save": ["NOPE"]}, {"start_step": 2}, KeyError),  # no such variable: step 8, naming no setting
    ({"user_set": ["LOAN", "BAD"]}, {"start_step": 7}, KeyError),  # the target is never a variable
    ({"user_save": ["NOPE"]}, {}, KeyError),  # step 1 computing: judged once the data are read
    ({"fit_weight_col": "W"}, {"start_step": 2}, ValueError),  # no such column in the training set: step 8
    ({"no_cores": 0}, {"start_step": 4, "end_step": 4}, ValueError),  # step 4 suggests shapes in a pool
    ({"fea_cnt": 0}, {"start_step": 8, "end_step": 8}, ValueError),  # a search with room for no variable
    # A number for a file or folder would be an open file's descriptor to open() and the os functions.
    ({"var_describe_file_path": 0}, {"start_step": 2}, TypeError),
    ({"model_data_file_path": 5}, {}, TypeError),
])
def test_a_run_refused_for_a_setting_leaves_every_step_file_and_they_load(copy_of, capsys, how, settings, window,
                                                                           error):
    def attempt():
        if how == "keyword":
            flow = ZireDuve(str(EXAMPLES / "hmeq.ini"), **{"no_cores": 1, **settings})
        else:  # changed on a built flow
            flow = ZireDuve(str(EXAMPLES / "hmeq.ini"), no_cores=1)
            for key, value in settings.items():
                setattr(flow, key, value)
        flow.start(**window)

    with pytest.raises(error) as err:
        quietly(capsys, attempt)
    setting = next(iter(settings))
    said = [str(err.value), *getattr(err.value, "__notes__", [])]
    assert any(setting in text for text in said), said
    for name, content in copy_of.items():
        assert (pathlib.Path("work") / name).read_bytes() == content, name
    flow = quietly(capsys, ZireDuve, str(EXAMPLES / "hmeq.ini"), no_cores=1)
    quietly(capsys, flow.start, load_step=10)
    assert flow.card and list(flow.preds) == ["train(modelData)", "valid(modelData)", "oot(ootData)",
                                              "rej(rejData)"]


@pytest.mark.parametrize("settings", [
    {"exclude_cols": ["NOPE"]},  # names the data lack are ignored
    {"user_del": ["NOPE"]},
    {"fea_cnt": 0, "user_save": ["DEBTINC"]},  # room for the forced variable only
])
def test_names_the_data_lack_where_a_step_ignores_them_pass(copy_of, capsys, settings):
    flow = quietly(capsys, ZireDuve, str(EXAMPLES / "hmeq.ini"), no_cores=1, **settings)
    quietly(capsys, flow.start, start_step=7)
    assert os.path.exists(os.path.join("work", "10_preds.pkl"))
    if "fea_cnt" in settings:
        assert flow.clf.in_vars == ["DEBTINC"]


# ---------------------------------------------------------------- a failure before the run's first write


def damage(kind):
    """Puts a damaged step file in place of one of the run's: cut short, junk, or another step's file."""
    def put(name, source=None):
        path = pathlib.Path("work") / name
        if kind == "cut short":
            path.write_bytes(path.read_bytes()[:100])
        elif kind == "junk":
            path.write_bytes(b"junk")
        else:  # another step's step file in its place
            path.write_bytes((pathlib.Path("work") / source).read_bytes())
    return put


def empty_weights_of_rejected_set():
    """A weight column W: 1 in every data set but the rejected one, which has it empty."""
    for folder in (pathlib.Path("work") / "data").iterdir():
        for table in folder.glob("*.csv"):
            rows = pd.read_csv(table)
            rows["W"] = np.nan if folder.name == "rej" else 1.0
            rows.to_csv(table, index=False)


REAL_OPEN = builtins.open


class FullDiskFor:
    """Opening the temporary file of `name` for writing fails as a full disk does, until room()."""

    def __init__(self, monkeypatch, name):
        real_open = REAL_OPEN
        self.room = lambda: monkeypatch.setattr(builtins, "open", REAL_OPEN)

        def opened(file, mode="r", *args, **kwargs):
            base = os.path.basename(os.fspath(file)) if isinstance(file, (str, os.PathLike)) else ""
            if "w" in mode and base.startswith(f".{name}") and ".tmp-" in base:
                raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
            return real_open(file, mode, *args, **kwargs)

        monkeypatch.setattr(builtins, "open", opened)


@pytest.mark.parametrize("settings, window, prepare, error, cause", [
    # Step files to restore that no step can read: the file names itself.
    ({}, {"start_step": 6}, lambda mp: damage("junk")("5_optbins.pkl"), Exception, "5_optbins.pkl"),
    ({}, {"start_step": 5}, lambda mp: damage("cut short")("2_freqbins.pkl"), Exception, "2_freqbins.pkl"),
    ({}, {"start_step": 7}, lambda mp: damage("kind")("5_optbins.pkl", "2_freqbins.pkl"), ValueError,
     "5_optbins.pkl"),
    # Settings a step refuses while it computes, before it writes.
    ({"score_interval_cut_by": "nope(modelData)"}, {"start_step": 10}, None, KeyError, "nope(modelData)"),
    ({"var_describe_file_path": "/missing.xlsx"}, {"start_step": 10}, None, FileNotFoundError, "missing.xlsx"),
    ({"filter_data_names": {"nope": ["x"]}}, {"start_step": 7}, None, ValueError, "nope"),
    ({"user_save": ["REASON"]}, {"start_step": 8}, None, ValueError, "REASON"),  # removed by the pre-filter
    # Weights judged once the data sets are in hand.
    ({"sample_weight_col": "NOPE"}, {"start_step": 2}, None, ValueError, "sample_weight_col"),
    ({"sample_weight_col": "NOPE"}, {}, None, ValueError, "sample_weight_col"),
    ({"sample_weight_col": "W"}, {}, lambda mp: empty_weights_of_rejected_set(), ValueError, "'rej'"),
    # The reject run's settings, judged before step 1 writes.
    ({"user_save": ["NO_SUCH_COL"]}, {"start_step": 11, "end_step": 11}, None, KeyError, "user_save"),
    ({"reject_train_data_name": "nope"}, {"end_step": 11}, None, KeyError, "reject_train_data_name"),
    # A disk with no room for the run's first file.
    ({}, {}, lambda mp: FullDiskFor(mp, "1_datas.pkl"), OSError, "1_datas.pkl"),
])
def test_a_run_that_fails_before_its_first_write_leaves_every_file(copy_of, capsys, monkeypatch, settings, window,
                                                                   prepare, error, cause):
    mark = pathlib.Path("work") / "rej_syn_data.pkl"
    mark.write_bytes(b"an earlier reject run's mark")
    if prepare:
        prepare(monkeypatch)
    before = {f: (pathlib.Path("work") / f).read_bytes() for f in copy_of}
    with pytest.raises(error) as err:
        quietly(capsys, lambda: ZireDuve(str(EXAMPLES / "hmeq.ini"), no_cores=1, **settings).start(**window))
    said = " ".join([str(err.value), *getattr(err.value, "__notes__", [])])
    assert cause in said, said
    if error is OSError:  # the full disk: the note says the file there is as it was
        assert Glosset["4650"] % (repr("work/1_datas.pkl"),) in err.value.__notes__
    monkeypatch.setattr(builtins, "open", REAL_OPEN)
    for name, content in before.items():
        assert (pathlib.Path("work") / name).read_bytes() == content, name
    assert mark.read_bytes() == b"an earlier reject run's mark"
    assert not [f for f in os.listdir("work") if ".tmp-" in f or ".old-" in f]
    # With the step files of the earlier run back, they restore it whole.
    for name, content in copy_of.items():
        (pathlib.Path("work") / name).write_bytes(content)
    flow = quietly(capsys, ZireDuve, str(EXAMPLES / "hmeq.ini"), no_cores=1)
    quietly(capsys, flow.start, load_step=10)
    assert flow.card and len(flow.preds) == 4


def test_a_run_that_fails_after_its_first_write_leaves_its_own_first_steps(copy_of, capsys):
    # Step 9 writes its step file, then step 10 refuses the data set named to cut the scores by.
    flow = ZireDuve(str(EXAMPLES / "hmeq.ini"), no_cores=1, score_interval_cut_by="nope(modelData)")
    with pytest.raises(KeyError, match=re.escape("nope(modelData)")):
        quietly(capsys, flow.start, start_step=9)
    work = pathlib.Path("work")
    assert not (work / "10_preds.pkl").exists()  # the earlier run's step 10 is gone with its step 9
    assert not (work / "hmeq_Report.xlsx").exists()  # and so is its report
    assert all((work / f).read_bytes() == copy_of[f] for f in STEP_FILES[:8] + WORKBOOKS[:4])
    assert (work / "9_card.pkl").exists()
    again = quietly(capsys, ZireDuve, str(EXAMPLES / "hmeq.ini"), no_cores=1)
    quietly(capsys, again.start, load_step=9)
    assert list(again.card) == list(flow.card)
    for var, table in flow.card.items():
        pd.testing.assert_frame_equal(again.card[var], table)
    with pytest.raises(FileNotFoundError, match="10_preds.pkl"):
        quietly(capsys, again.start, load_step=10)
    # Resumed from the missing step, the run is whole again.
    quietly(capsys, again.start, start_step=10)
    quietly(capsys, ZireDuve(str(EXAMPLES / "hmeq.ini"), no_cores=1).start, load_step=10)


def test_a_rebinning_on_a_full_disk_leaves_every_step_file_and_result(copy_of, capsys, monkeypatch):
    work = pathlib.Path("work")
    # An earlier call's comparison workbooks, of another variable.
    earlier_call = quietly(capsys, ZireDuve, str(EXAMPLES / "hmeq.ini"), no_cores=1, redo_bins_cols=["DEBTINC"],
                           redo_type=["freq", "opt"])
    quietly(capsys, earlier_call.redo_bins)
    flow = quietly(capsys, ZireDuve, str(EXAMPLES / "hmeq.ini"), no_cores=1, redo_bins_cols=["LOAN"],
                   redo_type=["freq", "opt"], freqBin_cnt=3)
    quietly(capsys, flow.start, load_step=6)
    held = {name: pickle.dumps(getattr(flow, name)) for name in ("train_freqbins", "optbins_stat", "woes")}
    names = ["2_freqbins.pkl", "5_optbins.pkl", "6_woe.pkl", "2_freqbins.xlsx", "5_optbins.xlsx",
             "redo_freqbins_Compare.xlsx", "redo_optbins_Compare.xlsx"]
    before = {name: (work / name).read_bytes() for name in names}
    disk = FullDiskFor(monkeypatch, "6_woe.pkl")
    with pytest.raises(OSError) as err:
        quietly(capsys, flow.redo_bins)
    assert Glosset["4650"] % (repr("work/6_woe.pkl"),) in err.value.__notes__
    disk.room()
    # Every file as it was, the comparison workbooks included: they hold no table of the failed call.
    for name in names:
        assert (work / name).read_bytes() == before[name], name
    assert {name: pickle.dumps(getattr(flow, name)) for name in held} == held
    # Done again with room, the new bins are written and held, and compared.
    quietly(capsys, flow.redo_bins)
    assert len(flow.train_freqbins["LOAN"]) <= 4
    assert (work / "2_freqbins.pkl").read_bytes() != before["2_freqbins.pkl"]
    for name in ["redo_freqbins_Compare.xlsx", "redo_optbins_Compare.xlsx"]:
        compared = pd.read_excel(work / name, sheet_name="train(modelData)", header=None)
        assert "LOAN" in compared.values and "DEBTINC" not in compared.values


def test_a_run_with_the_suggestions_turned_off_takes_the_earlier_workbook_away(copy_of, capsys):
    work = pathlib.Path("work")
    for name in WORKBOOKS:  # the earlier run's, told apart from any new one
        (work / name).write_bytes(b"earlier")
    flow = ZireDuve(str(EXAMPLES / "hmeq.ini"), no_cores=1, mono_suggest=False)
    quietly(capsys, flow.start, start_step=4, end_step=10)
    assert flow.mono_suggests == {} and not (work / "4_mono_suggest.xlsx").exists()
    # The other workbooks of the run are its own; the one of step 2, which it restored, stays.
    for name in ["5_optbins.xlsx", "8_reg_mstep.xlsx", "hmeq_Report.xlsx"]:
        assert (work / name).read_bytes() != b"earlier", name
    assert (work / "2_freqbins.xlsx").read_bytes() == b"earlier"
    again = quietly(capsys, ZireDuve, str(EXAMPLES / "hmeq.ini"), no_cores=1, mono_suggest=False)
    quietly(capsys, again.start, load_step=10)
    assert list(again.preds) == ["train(modelData)", "valid(modelData)", "oot(ootData)", "rej(rejData)"]


def test_a_sample_weight_only_the_training_set_holds_weights_it_alone(copy_of, capsys):
    # The other data sets lack the column: each of their rows counts once, in every step.
    train = pathlib.Path("work") / "data" / "model" / "train.csv"
    rows = pd.read_csv(train)
    rows.assign(W=2.0).to_csv(train, index=False)
    flow = ZireDuve(str(EXAMPLES / "hmeq.ini"), no_cores=1, sample_weight_col="W")
    quietly(capsys, flow.start)
    counted = {name: flow.freqbins_stat["modelData"][name]["LOAN"][Glosset["Quantity"]].sum()
               for name in ("train", "valid")}
    assert counted == {"train": 2 * len(rows), "valid": len(flow.datas["modelData"]["valid"])}
    assert list(flow.preds) == ["train(modelData)", "valid(modelData)", "oot(ootData)", "rej(rejData)"]


def _every_file(root):
    """Every file under root by its path, but the settings the flow's construction records."""
    return {str(p.relative_to(root)): p.read_bytes() for p in sorted(pathlib.Path(root).rglob("*"))
            if p.is_file() and p.name != "0_insts.pkl"}


@pytest.mark.parametrize("window", [
    {"start_step": 2, "end_step": 2},  # the equal-frequency bins and their statistics
    {"start_step": 4, "end_step": 4},  # the shape suggestion
    {"start_step": 5, "end_step": 5},  # the optimal bins
    {"start_step": 5, "end_step": 6},
    {"start_step": 4, "end_step": 10},
    {"start_step": 10, "end_step": 10},  # the report's figures
], ids=lambda w: f"{w['start_step']}-{w['end_step']}")
def test_a_target_the_restored_data_sets_lack_is_refused_before_the_first_write(copy_of, capsys, window):
    # Steps 4 to 6 took the real target for a variable and failed inside the solver, "while suggesting the
    # monotonicity of variable BAD", after the run had begun to replace its files.
    before = _every_file("work")
    with pytest.raises(ValueError) as err:
        quietly(capsys, lambda: ZireDuve(str(EXAMPLES / "hmeq.ini"), no_cores=1, y="BADD").start(**window))
    assert str(err.value) == Glosset["4025"] % ("'train'", "modelData", repr("work/data/model"), "'BADD'", "y",
                                                "training")
    assert _every_file("work") == before


def test_a_run_whose_steps_read_no_target_takes_no_target_column(copy_of, capsys):
    # The pre-filter reads the bins' statistics and the WOE step the optimal bins: a target named by mistake
    # is nothing they read.
    flow = ZireDuve(str(EXAMPLES / "hmeq.ini"), no_cores=1, y="BADD")
    quietly(capsys, flow.start, start_step=3, end_step=3)
    quietly(capsys, flow.start, start_step=6, end_step=6)
    assert set(flow.woes["modelData"]) == {"train", "valid"}
