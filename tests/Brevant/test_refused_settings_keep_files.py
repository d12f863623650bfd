"""A setting that a step of the run cannot use is refused before the run takes any step file away: a
run over the demo's finished work space refused for a wrong filter, threshold, bin label, variable,
weight column, process count or model size leaves every step file of the earlier run in place, and
they still load."""
import importlib.util
import os
import pathlib
import shutil

import pytest

from quorvex.Brevant import ZireDuve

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
