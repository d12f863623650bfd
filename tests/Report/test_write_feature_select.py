import numpy as np
import openpyxl
import pandas as pd
import pytest
from fitted import cells, write_descriptions

from quorvex.Glosset import Glosset
from quorvex.Report import write_feature_select

MAIN = Glosset["Selection of variables"]
INDICES = {"iv": pd.Series({"x1": 0.3, "x2": 0.5, "x3": 0.1}),
           "homogeneity": pd.Series({"x1": 0.9, "x2": 0.8, "x3": 0.7})}
USED = {"x2": "highest iv", "x1": "forced"}
FILTERED = {"x3": "iv below 0.2\ncorrelated with x2", "x5": "psi above 0.25"}


def psi_table():
    return pd.DataFrame({"train": [0.01, 0.3], "oot": [0.02, 0.1], "PSI_MAX": [0.02, 0.3], "MAX_LOC": [1.0, 0.0]},
                        index=["x1", "x2"])


def test_worked_example(tmp_path, engine):
    path = tmp_path / "fs.xlsx"
    middle = {Glosset["0062"]: psi_table(), "corr": pd.DataFrame({"x1": [1.0]}, index=["x1"])}
    with pd.ExcelWriter(path, engine=engine) as writer:
        write_feature_select(INDICES, FILTERED, USED, middle, writer=writer)
    book = openpyxl.load_workbook(path)
    assert book.sheetnames == [MAIN, Glosset["0062"], "corr"]
    found = cells(path, MAIN)
    header = [found.get((2, c)) for c in range(2, 7)]
    assert header == [Glosset["Vars"], "iv", "homogeneity", Glosset["Variable in model"], Glosset["0109"]]
    # by iv, largest first; x5 has no iv and comes last with empty indicator cells
    assert [found[(3 + i, 2)] for i in range(4)] == ["x2", "x1", "x3", "x5"]
    assert (6, 3) not in found and (6, 4) not in found and found[(6, 6)] == "psi above 0.25"
    assert found[(3, 5)] == "highest iv" and found[(5, 6)] == FILTERED["x3"]
    ws = book[MAIN]
    assert (ws["D4"].number_format, ws["E4"].number_format) == ("General", "0.00%")
    psi = book[Glosset["0062"]]
    assert [psi.cell(4, c).number_format for c in range(4, 8)] == ["0.00%", "0.00%", "General", "General"]
    assert psi["D3"].value == "train" and book["corr"]["D4"].number_format == "General"


@pytest.mark.parametrize("keys, sheets", [
    (["a" * 40], ["a" * 31]),
    (["in/out: [x]?*"], ["in_out_ _x___"]),
    (["'quoted'"], ["quoted"]),
    (["Corr", "corr", "CORR"], ["Corr", "corr~1", "CORR~2"]),
    ([MAIN.upper()], [MAIN.upper() + "~1"]),
    (["b" * 35, "b" * 40], ["b" * 31, "b" * 29 + "~1"]),
])
def test_intermediate_sheets_get_valid_unique_names(tmp_path, keys, sheets):
    path = tmp_path / "fs.xlsx"
    middle = {k: pd.DataFrame({"v": [float(i)]}) for i, k in enumerate(keys)}
    write_feature_select(INDICES, {}, {}, middle, filePath=path)
    book = openpyxl.load_workbook(path)
    assert book.sheetnames == [MAIN] + sheets
    assert [book[s]["D4"].value for s in sheets] == [float(i) for i in range(len(keys))]


def test_the_psi_table_is_known_by_its_key_as_given(tmp_path, monkeypatch):
    monkeypatch.setitem(Glosset, "0062", "PSI/all")
    path = tmp_path / "fs.xlsx"
    write_feature_select(INDICES, {}, {}, {"PSI/all": psi_table(), "PSI_all": psi_table()}, filePath=path)
    book = openpyxl.load_workbook(path)
    assert book.sheetnames == [MAIN, "PSI_all", "PSI_all~1"]
    assert book["PSI_all"]["D4"].number_format == "0.00%" and book["PSI_all~1"]["D4"].number_format == "General"


def test_descriptions_and_no_indicators_but_iv(tmp_path):
    book = write_descriptions(tmp_path / "desc.xlsx", [("x1", "loan amount", "bureau")])
    path = tmp_path / "fs.xlsx"
    write_feature_select({"iv": INDICES["iv"]}, FILTERED, USED, {}, book, filePath=path)
    found = cells(path, MAIN)
    assert [found.get((2, c)) for c in range(2, 8)] == [Glosset["Vars"], "iv", Glosset["Variable in model"],
                                                        Glosset["0109"], "Description", "Source"]
    assert found[(4, 6)] == "loan amount" and openpyxl.load_workbook(path).sheetnames == [MAIN]


@pytest.mark.parametrize("indices", [{}, {"homogeneity": INDICES["homogeneity"]}])
def test_without_iv_nothing_is_written(tmp_path, indices):
    path = tmp_path / "fs.xlsx"
    pd.DataFrame({"old": [1]}).to_excel(path)
    before = path.read_bytes()
    with pytest.raises(KeyError, match="iv") as info:
        write_feature_select(indices, FILTERED, USED, {}, filePath=path)
    assert "indicator 'iv'" in info.value.__notes__[0]
    assert path.read_bytes() == before and sorted(p.name for p in tmp_path.iterdir()) == ["fs.xlsx"]


@pytest.mark.parametrize("args, text", [
    (dict(filters_middle_data=None), "filters_middle_data must be a mapping"),
    (dict(indices=[("iv", 1)]), "indices must be a mapping"),
    (dict(filePath=None), "no workbook to write to"),
])
def test_bad_arguments(tmp_path, args, text):
    call = dict(indices=INDICES, filtered_cols=FILTERED, used_cols=USED, filters_middle_data={},
                filePath=tmp_path / "fs.xlsx")
    call.update(args)
    with pytest.raises(ValueError, match=text):
        write_feature_select(**call)
    assert not (tmp_path / "fs.xlsx").exists()


def test_a_given_writer_stays_open(tmp_path):
    path = tmp_path / "fs.xlsx"
    with pd.ExcelWriter(path, engine="openpyxl") as writer:
        write_feature_select(INDICES, FILTERED, USED, {}, writer=writer, filePath=tmp_path / "ignored.xlsx")
        pd.DataFrame({"a": [np.nan]}).to_excel(writer, sheet_name="after")
    assert openpyxl.load_workbook(path).sheetnames == [MAIN, "after"]
    assert not (tmp_path / "ignored.xlsx").exists()
