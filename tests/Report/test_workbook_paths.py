"""The paths the sheet writers take (filePath, the variable-description workbook) are a str, bytes or path
object; anything else, a number above all (open() would take it for a file descriptor), is a TypeError naming
the argument, before anything is read or written."""
import os
import pathlib

import openpyxl
import pandas as pd
import pytest
from fitted import Fitted, write_descriptions

from quorvex.Glosset import Glosset
from quorvex.Report import (bfy_df_like_excel, bfy_df_like_excel_one, merge_desc, write_card, write_feature_select,
                            write_performance, write_reg, write_y_stat)

# call given the value -> (message key, argument named)
CALLS = {
    "merge_desc": (lambda v: merge_desc(pd.DataFrame({"a": [1]}), v), "4947", "var_describe_file_path"),
    # read once the workbook is open, so judged before
    "write_reg descriptions": (lambda v: write_reg(Fitted(), v, filePath="reg.xlsx"), "4948",
                               "var_describe_file_path"),
    "write_reg": (lambda v: write_reg(Fitted(), filePath=v), "4948", "filePath"),
    "write_y_stat": (lambda v: write_y_stat({}, filePath=v), "4948", "filePath"),
    "write_performance": (lambda v: write_performance({}, filePath=v), "4948", "filePath"),
    "write_card": (lambda v: write_card({}, 600, 0.05, 20, None, pd.Series(), None, None, filePath=v), "4948",
                   "filePath"),
    "write_feature_select": (lambda v: write_feature_select({}, {}, {}, {}, filePath=v), "4948", "filePath"),
}


@pytest.mark.parametrize("call, key, name", CALLS.values(), ids=CALLS)
def test_a_path_argument_that_is_no_path_is_a_type_error_naming_it(tmp_path, monkeypatch, not_a_path, call, key,
                                                                   name):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(TypeError) as err:
        call(not_a_path)
    assert str(err.value) == Glosset[key] % (name, repr(not_a_path))
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("form", [str, os.fsencode, pathlib.Path], ids=["str", "bytes", "Path"])
def test_paths_as_str_bytes_or_path_objects(tmp_path, form):
    book = write_descriptions(tmp_path / "desc.xlsx", [("x1", "loan amount", "bureau")])
    reg = Fitted()
    write_reg(reg, form(book), filePath=form(tmp_path / "reg.xlsx"))
    assert reg.coef.loc["x1", "Description"] == "loan amount"
    assert sorted(os.listdir(tmp_path)) == ["desc.xlsx", "reg.xlsx"]


# call given a path of a workbook to be made -> the argument that names it
WRITES = {
    "bfy_df_like_excel_one": (lambda p: bfy_df_like_excel_one(pd.DataFrame({"a": [1, 2]}), p), "writer"),
    "bfy_df_like_excel": (lambda p: bfy_df_like_excel([[{"df": pd.DataFrame({"a": [1]})}]], p), "writer"),
    "write_reg writer": (lambda p: write_reg(Fitted(), writer=p), "writer"),
    **{name: (call, "filePath") for name, (call, key, argument) in CALLS.items() if argument == "filePath"},
}


@pytest.mark.parametrize("path, ending", [("out", ""), ("out.csv", "csv"), ("book.xls", "xls")])
@pytest.mark.parametrize("call, name", WRITES.values(), ids=WRITES)
def test_a_path_whose_ending_pandas_writes_no_workbook_for_is_named_as_given(tmp_path, monkeypatch, call, name,
                                                                             path, ending):
    # not the temporary file the workbook would have been written to first
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError) as err:
        call(path)
    assert str(err.value) == Glosset["4652"] % (name, repr(path), repr(ending))
    assert os.listdir(tmp_path) == []


# a workbook made at a path, by call -> where its table's first value stands and what it is
MADE = {
    "bfy_df_like_excel_one": (lambda p: bfy_df_like_excel_one(pd.DataFrame({"a": [7, 8]}), p), "Sheet1", 7),
    "bfy_df_like_excel": (lambda p: bfy_df_like_excel([[{"df": pd.DataFrame({"a": [7]})}]], p), "Sheet1", 7),
    "write_reg": (lambda p: write_reg(Fitted(), filePath=p), Glosset["Model Info"], "item 0"),
}


@pytest.mark.parametrize("ending, default", [
    (".XLSX", "xlsxwriter"), (".XLSX", "openpyxl"), (".Xlsx", "xlsxwriter"), (".Xlsx", "openpyxl"),
    (".xlsm", "auto"), (".XLSM", "auto"),
])
@pytest.mark.parametrize("call, sheet, first", MADE.values(), ids=MADE)
def test_an_ending_in_capitals_is_written_as_its_kind_under_the_name_given(tmp_path, monkeypatch, call, sheet,
                                                                           first, ending, default):
    monkeypatch.chdir(tmp_path)
    with pd.option_context("io.excel.xlsx.writer", default):
        call("out" + ending)
    assert os.listdir(tmp_path) == ["out" + ending]
    book = openpyxl.load_workbook("out" + ending)
    assert first in [c.value for row in book[sheet].iter_rows() for c in row]
    # the engine pandas picks for the ending in small letters wrote it (xlsxwriter names no creator)
    assert (book.properties.creator == "openpyxl") == (default != "xlsxwriter")


@pytest.mark.parametrize("path, ending", [("out.txt", "txt"), ("OUT.TXT", "TXT"), ("out.XLS", "XLS")])
@pytest.mark.parametrize("call, sheet, first", MADE.values(), ids=MADE)
def test_an_ending_of_no_workbook_in_any_letters_is_refused_naming_the_path(tmp_path, monkeypatch, call, sheet,
                                                                            first, path, ending):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError) as err:
        call(path)
    assert str(err.value) == Glosset["4652"] % ("filePath" if sheet == Glosset["Model Info"] else "writer",
                                                repr(path), repr(ending))
    assert os.listdir(tmp_path) == []
