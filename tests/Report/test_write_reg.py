import os

import openpyxl
import pandas as pd
import pytest
from fitted import Fitted, cells, where, write_descriptions

from quorvex.Glosset import Glosset
from quorvex.Report import write_reg

SHEET = Glosset["Model Info"]


@pytest.mark.parametrize("perf_rows", [8, 3])
def test_sheet_layout(tmp_path, engine, perf_rows):
    path = tmp_path / "reg.xlsx"
    reg = Fitted(perf_rows)
    with pd.ExcelWriter(path, engine=engine) as writer:
        write_reg(reg, writer=writer, filePath=tmp_path / "ignored.xlsx")
        pd.DataFrame({"a": [1]}).to_excel(writer, sheet_name="after")  # still open for its owner
    assert openpyxl.load_workbook(path).sheetnames == [SHEET, "after"]
    assert not (tmp_path / "ignored.xlsx").exists()
    found = cells(path, SHEET)
    # perf: cells only, from row 2, column 2
    assert found[(2, 2)] == "item 0" and found[(1 + perf_rows, 2)] == f"item {perf_rows - 1}"
    assert not [pos for pos in found if pos[0] < 2]
    # the coefficient table two empty rows below, with the named index; then the rounds; then the reasons
    coef_row = 2 + perf_rows + 2
    assert where(found, Glosset["Vars"]) == [(coef_row, 2), (coef_row + 11, 2)]
    assert [found[(coef_row + 1 + i, 2)] for i in range(3)] == ["const", "x1", "x2"]
    assert where(found, "Round") == [(coef_row + 6, 3)]
    assert found[(coef_row + 11, 3)] == Glosset["0109"]
    assert found[(coef_row + 13, 3)] == "sign\nVIF"  # one reason per line


def test_each_variables_reasons_are_text_one_per_line_and_the_estimator_keeps_its_lists(tmp_path, engine):
    reasons = ["left out: with it the model's roc_auc would be 0.9343, not above the final model's 0.9344",
               "left out: with it a p-value would be above the limit 0.05"]
    reg = Fitted(3)
    reg.del_reasons = pd.Series({"LOAN": reasons, "NINQ": ["one reason"]}, name=Glosset["0109"])
    path = tmp_path / "reg.xlsx"
    with pd.ExcelWriter(path, engine=engine) as writer:
        write_reg(reg, writer=writer)
    found = cells(path, SHEET)
    (at,) = where(found, "LOAN")
    assert found[(at[0], at[1] + 1)] == "\n".join(reasons) and found[(at[0] + 1, at[1] + 1)] == "one reason"
    assert reg.del_reasons.tolist() == [reasons, ["one reason"]]
    assert reg.del_reasons.index.name == Glosset["Vars"] and reg.del_reasons.name == Glosset["0109"]


def test_descriptions_are_joined_and_kept_on_the_estimator(tmp_path):
    book = write_descriptions(tmp_path / "desc.xlsx", [("x1", "loan amount", "bureau")])
    reg = Fitted()
    columns = list(reg.coef.columns)
    write_reg(reg, book, filePath=tmp_path / "reg.xlsx")
    assert list(reg.coef.columns) == columns + ["Description", "Source"]
    assert reg.coef.loc["x1", "Description"] == "loan amount" and pd.isna(reg.coef.loc["const", "Description"])
    assert reg.coef.index.name == reg.del_reasons.index.name == Glosset["Vars"]
    found = cells(tmp_path / "reg.xlsx", SHEET)
    assert where(found, "Description") == [(12, 6)] and found[(14, 6)] == "loan amount"
    # a second call joins the descriptions again
    write_reg(reg, book, filePath=tmp_path / "reg.xlsx")
    assert len(reg.coef.columns) == len(columns) + 4


def test_without_descriptions_only_the_index_is_named(tmp_path):
    reg = Fitted()
    before = reg.coef.copy()
    write_reg(reg, filePath=str(tmp_path / "reg.xlsx"))
    pd.testing.assert_frame_equal(reg.coef, before.rename_axis(Glosset["Vars"]))


@pytest.mark.parametrize("spoil, error", [
    (lambda reg: delattr(reg, "step_proc"), AttributeError),
    (lambda reg: setattr(reg, "coef", "not a table"), AttributeError),
])
def test_a_failing_call_leaves_the_earlier_workbook(tmp_path, spoil, error):
    path = tmp_path / "reg.xlsx"
    write_reg(Fitted(), filePath=path)
    before = path.read_bytes()
    reg = Fitted()
    spoil(reg)
    with pytest.raises(error):
        write_reg(reg, filePath=path)
    assert path.read_bytes() == before
    assert os.listdir(tmp_path) == ["reg.xlsx"]


def test_an_unreadable_description_workbook_changes_nothing(tmp_path):
    reg = Fitted()
    coef = reg.coef
    with pytest.raises(FileNotFoundError):
        write_reg(reg, tmp_path / "missing.xlsx", filePath=tmp_path / "reg.xlsx")
    assert reg.coef is coef and not (tmp_path / "reg.xlsx").exists()


@pytest.mark.parametrize("kw, text", [
    ({}, "no workbook to write to"),
    ({"filePath": "x.xlsx", "sheet_name": "a/b"}, "not one Excel accepts"),
])
def test_bad_arguments(kw, text):
    with pytest.raises(ValueError, match=text):
        write_reg(Fitted(), **kw)
