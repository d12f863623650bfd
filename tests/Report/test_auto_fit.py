import datetime

import numpy as np
import openpyxl
import pandas as pd
import pytest

from quorvex.Report import auto_fit_by_worksheet, bfy_df_like_excel, bfy_df_like_excel_one


def widths(ws):
    return {k: v.width for k, v in ws.column_dimensions.items() if v.width is not None}


@pytest.mark.parametrize(
    "value, width",
    [
        ("a", 3.5999999999999996),
        ("abcde", 8.4),
        ("x" * 10, 14.399999999999999),
        ("x" * 39, 49.199999999999996),
        ("x" * 40, 50),
        ("x" * 45, 50),
        (12345.5, 10.799999999999999),
        (0.123456789, 15.6),  # the stored value, whatever format shows it
        (1e-05, 8.4),
        (-42, 6.0),
        (datetime.datetime(2024, 1, 2, 3, 4, 5), (19 + 2) * 1.2),
        ("宽字符", 6.0),  # every character counts one
    ],
)
def test_width_from_the_longest_text(value, width):
    ws = openpyxl.Workbook().active
    ws["A1"] = value
    assert auto_fit_by_worksheet(ws) is None
    assert ws.column_dimensions["A"].width == width


def test_every_column_of_the_used_range_is_set():
    ws = openpyxl.Workbook().active
    ws["C1"] = "abc"
    ws["C2"] = 12345.5
    ws["E5"] = "x" * 45
    cells_before = len(list(ws._cells))
    auto_fit_by_worksheet(ws)
    assert widths(ws) == {"A": 2.4, "B": 2.4, "C": 10.799999999999999, "D": 2.4, "E": 50}
    assert len(list(ws._cells)) == cells_before  # no empty cells were added


def test_sheet_without_cells_is_left_alone():
    ws = openpyxl.Workbook().active
    ws.column_dimensions["B"].width = 33
    auto_fit_by_worksheet(ws)
    assert widths(ws) == {"B": 33}


def test_columns_right_of_the_used_range_keep_their_width():
    ws = openpyxl.Workbook().active
    ws["A1"] = "abc"
    ws.column_dimensions["D"].width = 33
    ws.column_dimensions["A"].width = 99
    auto_fit_by_worksheet(ws)
    assert widths(ws) == {"A": 6.0, "D": 33}


def test_merged_text_counts_in_its_first_column_only():
    ws = openpyxl.Workbook().active
    ws["A1"] = "a merged title"
    ws.merge_cells("A1:D1")
    ws["D2"] = "x"
    auto_fit_by_worksheet(ws)
    assert widths(ws) == {"A": 19.2, "B": 2.4, "C": 2.4, "D": 3.5999999999999996}


def test_value_whose_text_fails_counts_as_empty():
    class Unprintable:
        def __str__(self):
            raise RuntimeError("no text")

    ws = openpyxl.Workbook().active
    ws["A1"] = "abc"
    ws["A2"] = "x"
    ws["A2"]._value = Unprintable()  # a value no cell would accept through its setter
    auto_fit_by_worksheet(ws)
    assert ws.column_dimensions["A"].width == 6.0


def test_second_table_refits_the_whole_sheet(tmp_path):
    path = tmp_path / "w.xlsx"
    first = pd.DataFrame({"v": [1.0]}, index=["x" * 60])
    second = pd.DataFrame({"v": [2.0]}, index=["y"])
    with pd.ExcelWriter(path, engine="openpyxl") as w:
        end = bfy_df_like_excel_one(first, w, col_num=2)
        bfy_df_like_excel_one(second, w, row_num=end[0] + 1, col_num=2)
    ws = openpyxl.load_workbook(path)["Sheet1"]
    assert widths(ws) == {"A": 2.4, "B": 2.4, "C": 50, "D": 6.0}


def test_tables_written_one_after_another_leave_the_widths_of_a_whole_sheet_refit(tmp_path):
    rng = np.random.default_rng(3)
    frames = [
        pd.DataFrame({"short": [1, 2], "a much longer column name": [0.5, 0.25]}, index=["r1", "r2"]),
        pd.DataFrame({"v": ["x" * int(n) for n in rng.integers(1, 60, 4)]}),
        pd.DataFrame({"n": rng.normal(size=3)}, index=pd.Index(["p", "q", "r"], name="an index name")),
        pd.DataFrame({("top", "a"): [1.0], ("top", "b"): [2.0]}),
    ]
    with pd.ExcelWriter(tmp_path / "w.xlsx", engine="openpyxl") as w:
        row = 0
        for k, df in enumerate(frames):
            end = bfy_df_like_excel_one(df, w, title=["title %d" % k], row_num=row, col_num=k % 3)
            row = end[0] + 1
        bfy_df_like_excel([[{"df": frames[0]}, {"df": frames[2], "title": "beside"}]], w, sheet_name="grid",
                          col_gap=1)
        for name in ("Sheet1", "grid"):
            ws = w.sheets[name]
            written = widths(ws)
            auto_fit_by_worksheet(ws)  # rewrites every column of the used range
            assert written == widths(ws), name
