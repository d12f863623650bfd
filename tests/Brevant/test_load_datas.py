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
    tables = {"b": pd.DataFrame({"x": [1]}), "train": pd.DataFrame({"x": [2], "y": [1]})}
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
