import pickle

import pandas as pd
import pytest

from quorvex import Brevant
from quorvex.Glosset import Glosset

ALL_FOLDERS = {"reject_data_file_path": "r", "oot_data_file_path": "o", "psi_data_file_path": "s",
               "performance_data_file_path": "p", "model_data_file_path": "m"}


def saved(flow):
    with open(f"{flow.work_space}/1_datas.pkl", "rb") as f:
        return pickle.load(f)


def test_uses_are_loaded_in_use_order_and_saved(make_flow, loader):
    flow = make_flow(**ALL_FOLDERS)
    flow.start(end_step=1)
    assert loader == ["m", "p", "s", "o", "r"]
    assert list(flow.datas) == ["modelData", "perfData", "psiData", "ootData", "rejData"]
    assert list(saved(flow)) == list(flow.datas)
    assert saved(flow)["ootData"]["train"].equals(flow.datas["ootData"]["train"])


def test_the_loader_result_is_kept_as_it_is(make_flow, monkeypatch):
    tables = {"b": pd.DataFrame({"x": [1]}), "train": pd.DataFrame({"x": [2, 3], "y": [1, 0]})}
    monkeypatch.setattr(Brevant, "load_all_files", lambda folder: tables)
    flow = make_flow(model_data_file_path="m")
    flow.start(end_step=1)
    assert flow.datas["modelData"] is tables and list(flow.datas["modelData"]) == ["b", "train"]


def test_a_failing_folder_is_noted_and_leaves_the_step_file(make_flow, loader, monkeypatch):
    flow = make_flow(model_data_file_path="m", performance_data_file_path="p", oot_data_file_path="o")
    flow.start(end_step=1)
    before = saved(flow)

    def failing(folder):
        if folder == "p":
            raise FileNotFoundError("no folder p")
        return {"new": pd.DataFrame({"y": [1]})}

    monkeypatch.setattr(Brevant, "load_all_files", failing)
    with pytest.raises(FileNotFoundError) as err:
        flow.start(end_step=1)
    assert err.value.__notes__ == [Glosset["1004"] % ("perfData", "p")]
    assert list(flow.datas) == ["modelData"] and list(flow.datas["modelData"]) == ["new"]
    assert list(saved(flow)["modelData"]) == list(before["modelData"]) == ["train"]


def test_a_second_run_starts_from_no_data_sets(make_flow, loader):
    flow = make_flow(model_data_file_path="m", oot_data_file_path="o")
    flow.start(end_step=1)
    first = flow.datas
    del flow.use_data_file_path["ootData"]
    flow.start(end_step=1)
    assert list(flow.datas) == ["modelData"] and flow.datas is not first


def test_with_the_real_loader(make_flow, tmp_path):
    (tmp_path / "model").mkdir()
    pd.DataFrame({"x": [1.0, None], "y": [0, 1]}).to_csv(tmp_path / "model" / "train.csv", index=False)
    flow = make_flow(model_data_file_path=str(tmp_path / "model"))
    flow.start(end_step=1)
    assert list(flow.datas["modelData"]) == ["train"]
    assert flow.datas["modelData"]["train"]["y"].tolist() == [0, 1]


# ---------------------------------------------------------------- checks of the loaded data sets


def write_folders(root, files):
    """files: {(folder, name): DataFrame}; each written as root/folder/name.csv."""
    for (folder, name), table in files.items():
        (root / folder).mkdir(exist_ok=True)
        table.to_csv(root / folder / f"{name}.csv", index=False)


def good(**changes):
    table = pd.DataFrame({"x": [1.0, 2.0, 3.0], "y": [0, 1, 0], "w": [1.0, 2.0, 1.0]})
    for col, values in changes.items():
        if values is None:
            table = table.drop(columns=col)
        else:
            table[col] = values
    return table


@pytest.mark.parametrize("files, settings, error, text", [
    # a data file with its header only
    ({("o", "oot"): good().iloc[:0]}, {}, ValueError, r"data set 'oot' of ootData \(folder '.*o'\) has no rows"),
    # target values other than the two labels, anywhere
    ({("m", "train"): good(y=[0, 0.5, 1])}, {}, ValueError,
     r"target column 'y' of the data set 'train' \(modelData, folder '.*m'\) holds 0.5, which is neither the "
     r"event value 1 nor the non-event value 0"),
    ({("o", "oot"): good(y=["good", "bad", "ugly"]), ("m", "train"): good(y=["good", "bad", "good"]),
      ("m", "test"): good(y=["bad", "bad", "good"])},
     {"y_label": {"unevent": "good", "event": "bad"}}, ValueError,
     r"data set 'oot' \(ootData, folder '.*o'\) holds 'ugly', which is neither the event value 'bad'"),
    # a missing target in a modelling data set: the training set, another model set, the validation set
    ({("m", "train"): good(y=[0, None, 1])}, {}, ValueError,
     r"target column 'y' of the data set 'train' \(modelData, .*\) has no value at position 1"),
    ({("m", "test"): good(y=[None, 1, 0])}, {}, ValueError, r"data set 'test' \(modelData, .*\) has no value at "
                                                             r"position 0"),
    ({("o", "oot"): good(y=[0, 1, None])}, {"measure_data_name": "oot"}, ValueError,
     r"data set 'oot' \(ootData, .*\) has no value at position 2"),
    # weights: negative, infinite, not numbers
    ({("o", "oot"): good(w=[1.0, -1.0, 2.0])}, {"sample_weight_col": "w"}, ValueError,
     r"weight column 'w' \(sample_weight_col\) of the data set 'oot' \(ootData, folder '.*o'\) must hold finite weights of 0 or more "
     r"\(missing ones allowed\), but it holds -1.0 at row 1"),
    ({("m", "train"): good(w=[1.0, 2.0, float("inf")])}, {"fit_weight_col": "w"}, ValueError,
     r"weight column 'w' \(fit_weight_col\) of the data set 'train' .* but it holds inf at row 2"),
    ({("m", "test"): good(w=["a", "b", "c"])}, {"measure_weight_col": "w"}, TypeError,
     r"weight column 'w' \(measure_weight_col\) of the data set 'test' \(modelData, .*\) must hold numbers"),
    # the training and validation sets and their columns
    ({("m", "model"): good()}, {}, ValueError,
     r"no data set of modelData \(folder '.*m'\) is named 'train', the training set that train_data_name names; "
     r"its data sets are \['model', 'test'\]"),
    ({("m", "train"): good(y=None)}, {}, ValueError,
     r"data set 'train' \(modelData, folder '.*m'\) has no column 'y', which the setting y names; as the training "
     r"set it needs one"),
    ({("m", "train"): good(w=None)}, {"fit_weight_col": "w"}, ValueError,
     r"has no column 'w', which the setting fit_weight_col names; as the training set"),
    ({("m", "train"): good(w=None)}, {"measure_weight_col": "w"}, ValueError,
     r"data set 'train' .* has no column 'w', which the setting measure_weight_col names; as the validation set"),
    ({}, {"measure_data_name": "holdout"}, ValueError, r"no data set is named 'holdout'"),
    ({("o", "oot"): good(y=None)}, {"measure_data_name": "oot"}, ValueError,
     r"data set 'oot' \(ootData, .*\) has no column 'y', which the setting y names; as the validation set"),
    # modelling sets of one class, or whose one class weighs nothing
    ({("m", "train"): good().iloc[:1]}, {}, ValueError,
     r"the training set 'train' \(modelData, folder '.*m'\) holds 1 row\(s\), none of the event \('y' = 1\)"),
    ({("m", "train"): good(y=[1, 1, 1])}, {}, ValueError,
     r"the training set 'train' .* holds 3 row\(s\), none of the non-event \('y' = 0\)"),
    ({("m", "train"): good(y=["good"] * 3), ("m", "test"): good(y=["good", "bad", "good"]),
      ("o", "oot"): good(y=None)}, {"y_label": {"unevent": "good", "event": "bad"}}, ValueError,
     r"the training set 'train' .* none of the event \('y' = 'bad'\)"),
    ({("o", "oot"): good(y=[0, 0, 0])}, {"measure_data_name": "oot"}, ValueError,
     r"the validation set 'oot' \(ootData, folder '.*o'\) holds 3 row\(s\), none of the event"),
    ({("m", "train"): good(w=[1.0, 0.0, 1.0])}, {"sample_weight_col": "w"}, ValueError,
     r"the training set 'train' .* gives the rows of the event \('y' = 1\) no weight above 0 in its column 'w' "
     r"\(sample_weight_col\)"),
    ({("m", "train"): good(w=[None, 1.0, None])}, {"fit_weight_col": "w"}, ValueError,
     r"gives the rows of the non-event \('y' = 0\) no weight above 0 in its column 'w' \(fit_weight_col\)"),
    ({("m", "train"): good(w=[1.0, 0.0, 1.0])}, {"measure_weight_col": "w"}, ValueError,
     r"the validation set 'train' .* no weight above 0 in its column 'w' \(measure_weight_col\)"),
    ({("o", "oot"): good(w=[1.0, 0.0, 1.0])}, {"measure_data_name": "oot", "measure_weight_col": "w"}, ValueError,
     r"the validation set 'oot' .* no weight above 0 in its column 'w' \(measure_weight_col\)"),
])
def test_loaded_data_sets_are_checked(make_flow, tmp_path, files, settings, error, text):
    write_folders(tmp_path, {("m", "train"): good(), ("m", "test"): good(), ("o", "oot"): good(), **files})
    if ("m", "model") in files:
        (tmp_path / "m" / "train.csv").unlink()
    flow = make_flow(model_data_file_path=str(tmp_path / "m"), oot_data_file_path=str(tmp_path / "o"), **settings)
    with pytest.raises(error, match=text):
        flow.start(end_step=1)
    assert not (tmp_path / "ws" / "1_datas.pkl").exists()


@pytest.mark.parametrize("files, settings", [
    # missing targets outside the modelling data sets, missing weights anywhere
    ({("o", "oot"): good(y=[0, None, 1], w=[None, 1.0, 0.0])}, {"sample_weight_col": "w"}),
    ({("m", "train"): good(w=[None, 2.0, 1.0])}, {"fit_weight_col": "w", "measure_weight_col": "w"}),
    # a data set without the target column where none is needed; labels named by y_label
    ({("o", "oot"): good(y=None)}, {}),
    ({("m", "train"): good(y=[True, False, True]), ("m", "test"): good(y=[0.0, 1.0, 1.0])}, {}),
    ({("m", "train"): good(y=["good", "bad", "good"]), ("m", "test"): good(y=["bad", "bad", "good"]),
      ("o", "oot"): good(y=["good", None, "bad"])}, {"y_label": {"unevent": "good", "event": "bad"}}),
])
def test_loaded_data_sets_that_pass(make_flow, tmp_path, files, settings):
    write_folders(tmp_path, {("m", "train"): good(), ("m", "test"): good(), ("o", "oot"): good(), **files})
    flow = make_flow(model_data_file_path=str(tmp_path / "m"), oot_data_file_path=str(tmp_path / "o"), **settings)
    flow.start(end_step=1)
    assert saved(flow)["ootData"]["oot"].shape[0] == 3


@pytest.mark.parametrize("settings, call, text", [
    ({"train_data_name": "trian"}, lambda flow: flow.start(end_step=1),
     r"no data set of modelData \(folder '.*m'\) is named 'trian'"),
    ({"measure_data_name": "tset"}, lambda flow: flow.start(end_step=1), r"no data set is named 'tset'"),
    ({}, lambda flow: flow.dat_update(["perfData"]), r"'perfData' is not a configured data use"),
])
def test_a_misspelt_data_set_name_or_use_is_a_key_and_a_value_error(make_flow, tmp_path, settings, call, text):
    write_folders(tmp_path, {("m", "train"): good(), ("m", "test"): good()})
    flow = make_flow(model_data_file_path=str(tmp_path / "m"), **settings)
    for caught in (KeyError, ValueError):
        with pytest.raises(caught, match=text) as err:
            call(flow)
        assert type(err.value).__name__ == "UnknownNameError"
    assert not (tmp_path / "ws" / "1_datas.pkl").exists()


@pytest.mark.parametrize("cut_by, known", [
    ("nosuch(modelData)", True),  # step 10 failed on it, after nine step files
    ("oot(modelData)", True),  # a data set of another use
    ("oot(ootData)", False),  # no target column
    ("train", True),
])
def test_a_score_interval_cut_by_naming_no_data_set_with_the_target_stops_step_1(make_flow, tmp_path, cut_by,
                                                                                  known):
    write_folders(tmp_path, {("m", "train"): good(), ("m", "test"): good(),
                             ("o", "oot"): good() if known else good(y=None)})
    flow = make_flow(model_data_file_path=str(tmp_path / "m"), oot_data_file_path=str(tmp_path / "o"),
                     score_interval_cut_by=cut_by)
    with pytest.raises(KeyError) as err:
        flow.start(end_step=1)
    with_y = ["test(modelData)", "train(modelData)"] + (["oot(ootData)"] if known else [])
    assert err.value.args[0] == Glosset["4836"] % (repr(cut_by), "'y'", with_y)
    assert not (tmp_path / "ws" / "1_datas.pkl").exists()


@pytest.mark.parametrize("cut_by", ["oot(ootData)", "test(modelData)", None])
def test_a_score_interval_cut_by_naming_a_data_set_with_the_target_passes_step_1(make_flow, tmp_path, cut_by):
    write_folders(tmp_path, {("m", "train"): good(), ("m", "test"): good(), ("o", "oot"): good()})
    flow = make_flow(model_data_file_path=str(tmp_path / "m"), oot_data_file_path=str(tmp_path / "o"),
                     score_interval_cut_by=cut_by)
    flow.start(end_step=1)
    assert list(saved(flow)) == ["modelData", "ootData"]
