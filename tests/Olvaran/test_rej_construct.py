import os
import pickle

import pandas as pd
import numpy as np
import pytest
from rej_kit import Fitted, stat_table

from quorvex import Olvaran
from quorvex.Glosset import Glosset

SYN = ["__synSampleWeight", "__synFitWeight", "__synMeasureWeight"]


def test_keyword_settings_are_copies_and_the_given_objects_are_kept(make_rej, tiny, monkeypatch, capsys):
    monkeypatch.setattr(Olvaran, "Config", None)  # a reader called would fail
    clf, stats = Fitted({"const": 0.0, "x": 1.0}), {"x": stat_table(["[0,5)", "[5,10]"], [0.1, 0.2])}
    special = {"x": ["{0.0}"]}
    rej = make_rej(clf, stats, tiny, spec_value=special, rej_clf="ignored", last_optbins_stat_train={})
    special["x"].append("{1.0}")
    assert rej.spec_value == {"x": ["{0.0}"]}
    assert rej.last_clf is clf and rej.rej_clf is clf
    assert rej.last_optbins_stat_train is stats and rej.rej_optbins_stat_train is stats
    assert rej.datas is tiny
    assert capsys.readouterr().out == ""


def test_a_keyword_beats_the_instruction_file(tmp_path, tiny):
    ini = tmp_path / "rej.ini"
    ini.write_text("[PROJECT INST]\nwork_space = %s\nmodel_name = from_file\n[DATA INST]\ntrain_data_name = train\n"
                   "y = y\n[REJECT INFER INST]\nrej_iter_num = 2\nreject_train_data_name = rej\n" % (tmp_path / "ws"))
    rej = Olvaran.CardRej(Fitted({"const": 0.0, "x": 1.0}), {}, tiny, str(ini), rej_iter_num=7)
    assert (rej.rej_iter_num, rej.model_name, rej.reject_train_data_name, rej.no_cores) == (7, "from_file", "rej", 1)
    with pytest.raises(FileNotFoundError):
        Olvaran.CardRej(None, {}, tiny, str(tmp_path / "missing.ini"))


@pytest.mark.parametrize("given, resolved", [(None, 8), (-2, 10), (1, 1), (3, 3), (0, 0), (2.0, 2), (-2.0, 10)])
def test_no_cores(make_rej, tiny, monkeypatch, given, resolved):
    monkeypatch.setattr(Olvaran.os, "cpu_count", lambda: 8)
    rej = make_rej(datas=tiny, no_cores=given)
    assert rej.no_cores == resolved and type(rej.no_cores) is int


def test_no_cores_0_is_refused_by_the_first_step_that_transforms_or_bins(make_rej, tiny, capsys):
    rej = make_rej(datas=tiny, no_cores=0)
    with pytest.raises(ValueError) as err:
        rej.start()
    assert str(err.value) == Glosset["4051"] % ("no_cores", Glosset["4832"], "0")
    assert not hasattr(rej, "train_freqbins")


@pytest.mark.parametrize(
    "changes, expected",
    [
        ({"exclude_cols": ["e"]}, ["y", "e"] + SYN),
        ({"sample_weight_col": "sw", "fit_weight_col": "fw", "measure_weight_col": "mw", "y_stat_group_cols": ["g"]},
         ["y", "sw", "fw", "mw", "g"] + SYN),
        ({"sample_weight_col": "w", "fit_weight_col": "w", "exclude_cols": ["w"]}, ["y", "w", "w", "w"] + SYN),
    ],
)
def test_columns_that_are_never_variables(make_rej, tiny, changes, expected):
    assert make_rej(datas=tiny, **changes).not_X_cols == expected


@pytest.mark.parametrize("switch, chosen", [
    (True, ["b", "a"]), (1, ["b", "a"]), (False, None), (0, None),
    # The words the instruction file reads as a switch mean the same as a keyword.
    ("yes", ["b", "a"]), ("On", ["b", "a"]), ("true", ["b", "a"]), ("1", ["b", "a"]), ("no", None), ("OFF", None),
    ("false", None), ("0", None),
    # None is off, a whole number written as a float is that number.
    (None, None), (1.0, ["b", "a"]), (0.0, None), (np.float64(1.0), ["b", "a"]), (np.bool_(True), ["b", "a"]),
])
def test_variables_of_the_accepted_model(make_rej, tiny, switch, chosen):
    rej = make_rej(Fitted({"const": 0.1, "b": 1.0, "a": 2.0}), datas=tiny, only_base_feas=switch)
    assert rej.base_feas == chosen
    # Held as the file would give it.
    assert rej.only_base_feas is (chosen is not None)


# Any other text or number is no switch: a misspelt word would otherwise turn the choice off unseen.
@pytest.mark.parametrize("switch", ["maybe", "Truth", 2, 0.5, -1, float("nan"), [1]])
def test_a_value_that_is_no_switch_is_refused_naming_it(make_rej, tiny, tmp_path, switch):
    with pytest.raises(TypeError) as err:
        make_rej(Fitted({"const": 0.1, "b": 1.0, "a": 2.0}), datas=tiny, only_base_feas=switch)
    assert str(err.value).startswith("[REJECT INFER INST] only_base_feas must be ")
    assert str(err.value).endswith(", got %r" % (switch,))


@pytest.mark.parametrize("word, chosen", [("yes", ["b", "a"]), ("off", None), ("None", None), ("", None),
                                          ("1.0", ["b", "a"]), ("0.0", None)])
def test_variables_of_the_accepted_model_with_the_switch_from_the_file(tmp_path, tiny, word, chosen):
    ini = tmp_path / "rej.ini"
    ini.write_text("[PROJECT INST]\nwork_space = %s\n[DATA INST]\ntrain_data_name = train\ny = y\n"
                   "[REJECT INFER INST]\nonly_base_feas = %s\n" % (tmp_path / "ws", word))
    rej = Olvaran.CardRej(Fitted({"const": 0.1, "b": 1.0, "a": 2.0}), {}, tiny, str(ini))
    assert rej.base_feas == chosen and rej.only_base_feas is (chosen is not None)


def test_work_space_made_with_its_parents_and_reused(make_rej, tiny, tmp_path):
    nested = tmp_path / "a" / "b"
    make_rej(datas=tiny, work_space=str(nested))
    make_rej(datas=tiny, work_space=str(nested))
    assert nested.is_dir()


@pytest.fixture
def loader(monkeypatch):
    """Records the folders handed to the data loader; each gives one small table, and the folder
    "bad" fails."""
    calls = []

    def load(folder):
        calls.append(folder)
        if folder == "bad":
            raise OSError("cannot read " + folder)
        return {"train": pd.DataFrame({"x": [1.0, 2.0], "y": [0, 1]})}

    monkeypatch.setattr(Olvaran, "load_all_files", load)
    return calls


@pytest.mark.parametrize(
    "folders, uses",
    [
        ({"model_data_file_path": "m", "reject_data_file_path": "r"}, [("modelData", "m"), ("rejData", "r")]),
        ({"model_data_file_path": "m"}, [("modelData", "m"), ("rejData", None)]),
        ({"model_data_file_path": "m", "oot_data_file_path": "o", "psi_data_file_path": "s",
          "performance_data_file_path": "p", "reject_data_file_path": "r"},
         [("modelData", "m"), ("rejData", "r"), ("perfData", "p"), ("psiData", "s"), ("ootData", "o")]),
    ],
)
def test_loading_the_data_folders(make_rej, loader, folders, uses):
    rej = make_rej(**folders)
    assert list(rej.use_data_file_path.items()) == uses
    assert loader == [folder for _, folder in uses]
    with open(os.path.join(rej.work_space, "rej_datas.pkl"), "rb") as f:
        saved = pickle.load(f)
    assert list(saved) == list(rej.datas) == [use for use, _ in uses]


def test_a_failing_folder_stops_the_loading(make_rej, loader, tmp_path):
    rej = make_rej(datas={}, model_data_file_path="m", reject_data_file_path="r", performance_data_file_path="bad",
                   oot_data_file_path="o")
    with pytest.raises(OSError) as err:
        rej.do_load_datas()
    assert err.value.__notes__ == [Glosset["1004"] % ("perfData", "bad")]
    assert list(rej.datas) == ["modelData", "rejData"]
    assert list(rej.use_data_file_path) == ["modelData", "rejData", "perfData", "ootData"]
    assert not os.path.exists(os.path.join(rej.work_space, "rej_datas.pkl"))


@pytest.mark.parametrize("tables, text", [
    ({"m": {"train": pd.DataFrame({"x": [1.0], "y": [0]})}, "r": {"rej": pd.DataFrame({"x": []})}},
     r"data set 'rej' of rejData \(folder 'r'\) has no rows"),
    ({"m": {"train": pd.DataFrame({"x": [1.0], "y": [2]})}, "r": {"rej": pd.DataFrame({"x": [1.0]})}},
     r"'train' \(modelData, folder 'm'\) holds 2, which is neither"),
    ({"m": {"test": pd.DataFrame({"x": [1.0], "y": [0]})}, "r": {"rej": pd.DataFrame({"x": [1.0]})}},
     r"no data set of modelData \(folder 'm'\) is named 'train'"),
])
def test_loaded_data_sets_are_checked_as_step_1_checks_them(make_rej, monkeypatch, tmp_path, tables, text):
    monkeypatch.setattr(Olvaran, "load_all_files", lambda folder: tables[folder])
    with pytest.raises(ValueError, match=text):
        make_rej(model_data_file_path="m", reject_data_file_path="r")
    assert not os.path.exists(tmp_path / "ws" / "rej_datas.pkl")


@pytest.mark.parametrize("section, key, value, rule", [
    ("BINS INST", "freqBin_cnt", 0, "4061"), ("DATA INST", "y_label", {"bad": 1, "good": 0}, "4063"),
    ("REPORT INST", "show_lift", [200], "4064"),
])
def test_keyword_settings_follow_the_modelling_flows_rules(make_rej, tiny, tmp_path, section, key, value, rule):
    with pytest.raises(ValueError) as err:
        make_rej(datas=tiny, **{key: value})
    assert str(err.value) == Glosset["3381"] % (section, key, Glosset[rule], repr(value))
    assert not (tmp_path / "ws").exists()
