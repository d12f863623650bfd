import os

import numpy as np
import openpyxl
import pandas as pd
import pytest

from quorvex import Brevant
from quorvex.Glosset import Glosset


@pytest.fixture
def flow(make_flow):
    flow = make_flow(unorder_cate_vars={"c": None})
    train = pd.DataFrame({"x": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], "c": list("aabbab"), "y": [0, 1, 0, 1, 0, 0]})
    test = pd.DataFrame({"x": [2.0, 3.0, 5.0], "c": list("abz"), "y": [1, 0, 0]})
    oot = pd.DataFrame({"x": [0.5, 9.0, np.nan, 3.0], "c": [None, "a", "b", "b"]})
    flow.datas = {"modelData": {"train": train, "test": test}, "ootData": {"oot": oot}}
    return flow


def training_bins():
    return {"x": ["[1.0,3.0)", "[3.0,6.0]"], "c": ["<a>", "<b,**>"]}


def test_widening_over_every_data_set(flow):
    bins = training_bins()
    assert flow._ext_bins(bins) is bins
    assert bins == {"x": ["[0.5,3.0)", "[3.0,9.0]", "{None}"], "c": ["<a>", "<b,**>"]}


def test_bins_that_hold_every_data_set_stay_as_they_are(flow):
    del flow.datas["ootData"]
    bins = training_bins()
    flow._ext_bins(bins)
    assert bins == training_bins()


def test_an_empty_mapping_comes_back_unchanged(flow):
    bins = {}
    assert flow._ext_bins(bins) is bins and bins == {}


def test_a_failing_variable_is_noted_and_keeps_earlier_widening(flow):
    bins = {"x": ["[1.0,3.0)", "[3.0,6.0]"], "c2": ["garbage"]}
    for table in flow.datas["modelData"].values():
        table["c2"] = 1.0
    with pytest.raises(ValueError) as err:
        flow._ext_bins(bins)
    assert err.value.__notes__ == [Glosset["1007"] % ("c2",)]
    assert bins["x"] == ["[1.0,3.0)", "[3.0,6.0]"]


def test_a_data_set_lacking_a_binned_variable(flow):
    flow.datas["ootData"]["oot"] = flow.datas["ootData"]["oot"].drop(columns="c")
    bins = training_bins()
    with pytest.raises(KeyError) as err:
        flow._ext_bins(bins)
    assert err.value.__notes__ == [Glosset["1006"] % ("oot",)]
    stats = flow.gen_bins_stat(training_bins())
    assert list(stats["ootData"]["oot"]) == ["x"] and list(stats["modelData"]["train"]) == ["x", "c"]


def test_statistics_of_every_data_set_under_the_widened_bins(flow):
    flow.datas["modelData"]["train"]["z"] = 1.0  # a candidate without bins gets no table
    bins = flow._ext_bins(training_bins())
    stats = flow.gen_bins_stat(bins)
    assert list(stats) == ["modelData", "ootData"] and list(stats["modelData"]) == ["train", "test"]
    train = stats["modelData"]["train"]
    assert list(train) == ["x", "c"]
    assert train["x"][Glosset["Bins"]].tolist() == ["[0.5,3.0)", "[3.0,9.0]"]
    assert train["x"][Glosset["Event"]].tolist() == [1, 1]
    oot = stats["ootData"]["oot"]["x"]
    # Without a target only the counts and shares.
    assert list(oot.columns) == [Glosset["Bins"], Glosset["Quantity"], Glosset["Distribution"]]
    assert oot[Glosset["Bins"]].tolist() == ["[0.5,3.0)", "[3.0,9.0]", "{None}"]
    assert oot[Glosset["Quantity"]].tolist() == [1, 2, 1]


def test_statistics_widen_the_given_bins_when_not_widened_first(flow):
    bins = training_bins()
    stats = flow.gen_bins_stat(bins, ["ootData"])
    assert bins["x"] == ["[0.5,3.0)", "[3.0,9.0]", "{None}"]
    assert list(stats) == ["ootData"]


@pytest.mark.parametrize(
    "dat_uses, dat_names, expected",
    [
        (["ootData"], None, {"ootData": ["oot"]}),
        (["perfData", "modelData"], None, {"modelData": ["train", "test"]}),
        ([], None, {}),
        (None, ["test", "oot"], {"modelData": ["test"], "ootData": ["oot"]}),
        (None, ["nope"], {"modelData": [], "ootData": []}),
    ],
)
def test_chosen_uses_and_names(flow, dat_uses, dat_names, expected):
    stats = flow.gen_bins_stat(training_bins(), dat_uses, dat_names)
    assert {use: list(by_name) for use, by_name in stats.items()} == expected


def sheet_table(ws):
    """The table a sheet holds from its third row and third column on."""
    rows = [[c.value for c in row[2:]] for row in ws.iter_rows(min_row=3)]
    return rows[0], rows[1:]


def test_workbook_of_every_data_set(flow, tmp_path):
    bins = flow._ext_bins(training_bins())
    stats = flow.gen_bins_stat(bins)
    stats["modelData"]["train"]["x"].at[2, Glosset["Bins"]] = ["[3.0,9.0]", "{-997}"]
    path = tmp_path / "bins.xlsx"
    assert flow.write_bins_stat(str(path), stats) is None
    book = openpyxl.load_workbook(path)
    assert book.sheetnames == ["train(modelData)", "test(modelData)", "oot(ootData)"]
    ws = book["train(modelData)"]
    assert [ws.cell(row=r, column=c).value for r in (1, 2) for c in (1, 2, 3)] == [None] * 6
    header, rows = sheet_table(ws)
    assert header == [Glosset[k] for k in ("Vars", "SN", "Bins", "Quantity", "Distribution", "Unevent", "Event",
                                          "Event rate")] + ["woe", "IV"]
    assert [r[:3] for r in rows] == [["x", 1, "[0.5,3.0)"], ["x", 2, "[3.0,9.0], {-997}"], ["c", 1, "<a>"],
                                     ["c", 2, "<b,**>"]]
    header, rows = sheet_table(book["oot(ootData)"])
    assert header == [Glosset[k] for k in ("Vars", "SN", "Bins", "Quantity", "Distribution")]


def test_sheet_names_are_valid_and_unique_ignoring_case(flow, tmp_path):
    table = flow.gen_bins_stat(training_bins(), ["modelData"], ["train"])["modelData"]["train"]
    names = ["a" * 20, "a" * 21, "a" * 22, "Train", "train", "x/y:[z]", "'quoted'"]
    stats = {"modelData": {n: table for n in names}, "perfData": {}}
    path = tmp_path / "bins.xlsx"
    flow.write_bins_stat(path, stats)
    sheets = openpyxl.load_workbook(path).sheetnames
    assert sheets[0] == "a" * 20 + "(modelData)" and len(sheets[0]) == 31
    assert sheets[1] == "a" * 21 + "(modelData" and len(sheets) == len(names)
    assert len({s.casefold() for s in sheets}) == len(sheets) and all(len(s) <= 31 for s in sheets)
    assert not any(ch in s for s in sheets for ch in "[]:*?/\\") and not any(s[0] == "'" for s in sheets)


@pytest.mark.parametrize("stats, text", [
    ({"modelData": {"train": "table", "oot": {}}, "ootData": {}}, "data set 'oot' \\(modelData\\) hold no variable"),
    ({"modelData": {}, "ootData": {}}, "hold no data set"),
    ({}, "hold no data set"),
])
def test_a_data_set_without_statistics_fails_and_leaves_the_earlier_workbook(flow, tmp_path, stats, text):
    table = flow.gen_bins_stat(training_bins(), ["modelData"], ["train"])["modelData"]["train"]
    stats = {use: {n: (table if s == "table" else s) for n, s in sets.items()} for use, sets in stats.items()}
    path = tmp_path / "bins.xlsx"
    path.write_bytes(b"earlier")
    with pytest.raises(ValueError, match=text):
        flow.write_bins_stat(str(path), stats)
    assert path.read_bytes() == b"earlier" and sorted(os.listdir(tmp_path)) == ["bins.xlsx", "ws"]


def test_a_workbook_path_that_is_no_path_is_a_type_error_naming_it(flow, tmp_path, monkeypatch, not_a_path):
    monkeypatch.chdir(tmp_path)
    stats = flow.gen_bins_stat(training_bins(), ["modelData"], ["train"])
    with pytest.raises(TypeError) as err:
        flow.write_bins_stat(not_a_path, stats)
    assert str(err.value) == Glosset["4947"] % ("path", repr(not_a_path))
    assert os.listdir(tmp_path) == ["ws"]


def test_a_failing_write_leaves_the_earlier_workbook(flow, tmp_path, monkeypatch):
    path = tmp_path / "bins.xlsx"
    path.write_bytes(b"earlier")
    calls = []

    def failing(*args, **kwargs):
        calls.append(kwargs["sheet_name"])
        if len(calls) == 2:
            raise RuntimeError("disk full")

    monkeypatch.setattr(Brevant, "bfy_df_like_excel_one", failing)
    with pytest.raises(RuntimeError):
        flow.write_bins_stat(str(path), flow.gen_bins_stat(training_bins()))
    assert path.read_bytes() == b"earlier" and sorted(os.listdir(tmp_path)) == ["bins.xlsx", "ws"]
