import os

import numpy as np
import openpyxl
import pandas as pd
import pytest

from quorvex.Report import bfy_df_like_excel
from report_sheets import fill


def table(rows, cols, name):
    """rows x cols floats; the first column label is the table's name, so it can be found."""
    return pd.DataFrame(np.ones((rows, cols)), columns=[name] + [f"{name}{k}" for k in range(1, cols)])


def starts(ws, names):
    """(row, column) of each table's first column label, 0-based like the writer's positions."""
    found = {c.value: (c.row - 1, c.column - 1) for row in ws.iter_rows() for c in row if c.value in names}
    return [found.get(n) for n in names]


def worked_grid():
    # widths with the index: 4, 2 / 3, 5; end rows 12, 7 / 20, 18 when placed as below
    return [
        [{"df": table(11, 3, "T1")}, {"df": table(6, 1, "T2")}],
        [{"df": table(5, 2, "T3")}, {"df": table(3, 4, "T4")}],
    ]


@pytest.mark.parametrize(
    "kw, end, table_starts",
    [
        ({}, (20, 11), [(0, 1), (0, 7), (14, 1), (14, 7)]),
        ({"ex_align": [1]}, (20, 10), [(0, 1), (0, 7), (14, 1), (14, 6)]),
        ({"align": False}, (20, 10), [(0, 1), (0, 7), (14, 1), (14, 6)]),
        ({"align": "yes"}, (20, 10), [(0, 1), (0, 7), (14, 1), (14, 6)]),
        ({"align": 1}, (20, 11), [(0, 1), (0, 7), (14, 1), (14, 7)]),
        ({"row_num": 3, "col_num": 2, "row_gap": 0, "col_gap": 1},
         (3 + 20 - 2, 2 + 10), [(3, 3), (3, 8), (15, 3), (15, 8)]),
    ],
)
def test_grid_placement(write_sheet, kw, end, table_starts):
    result, ws = write_sheet(lambda w: bfy_df_like_excel(worked_grid(), w, **kw))
    assert result == end
    # the first label sits one column right of each table's start (its index column)
    assert starts(ws, ["T1", "T2", "T3", "T4"]) == table_starts


def test_empty_grid_and_empty_rows(tmp_path):
    path = str(tmp_path / "g.xlsx")
    with pd.ExcelWriter(path, engine="openpyxl") as w:
        w.book.create_sheet("Sheet1")
        assert bfy_df_like_excel([], w, row_num=4, col_num=3) == (4, 3)
        assert bfy_df_like_excel([[], []], w, row_num=4, col_num=3) == (4, 3)
        end = bfy_df_like_excel([[], [], [{"df": table(1, 1, "A")}], []], w, row_num=4, col_num=3)
    assert end == (4 + 2 + 2, 3 + 2)
    assert starts(openpyxl.load_workbook(path)["Sheet1"], ["A"]) == [(6, 4)]


@pytest.mark.parametrize(
    "first, second_start",
    [
        ({"df": pd.Series([1.0, 2.0], name="S")}, 2 + 2),
        ({"df": pd.Series([1.0, 2.0], name="S"), "index": False}, 1 + 2),
        ({"df": table(1, 2, "S"), "index": None}, 2 + 2),
        ({"df": table(1, 1, "S"), "title": ["a", "b", "c", "d"]}, 4 + 2),
        ({"df": table(1, 1, "S"), "title": None}, 2 + 2),
    ],
)
def test_width_of_a_position(write_sheet, first, second_start):
    # the second grid row holds a table one column wide at position 0, so
    # position 1 starts after the wider of the two tables at position 0
    grid = [[first, {"df": table(1, 1, "N")}], [{"df": table(1, 1, "M"), "index": False}]]
    _, ws = write_sheet(lambda w: bfy_df_like_excel(grid, w))
    assert starts(ws, ["N"]) == [(0, second_start + 1)]


def test_table_values_win_over_grid_defaults(write_sheet):
    df = pd.DataFrame({"v": [1.0, 2.0]})
    grid = [[{"df": df}, {"df": df, "red_max": None, "decimal": 3}]]
    _, ws = write_sheet(lambda w: bfy_df_like_excel(grid, w, default_red_max=True, default_decimal=1))
    # table 1 at column 0, table 2 at column 4
    assert (fill(ws["B2"]), fill(ws["B3"])) == ("63be7b", "f8696b")
    assert (fill(ws["F2"]), fill(ws["F3"])) == ("f8696b", "63be7b")
    assert (ws["B2"].number_format, ws["F2"].number_format) == ("0.0", "0.000")


def test_table_options_reach_the_table_writer(write_sheet):
    df = pd.DataFrame({"p": [0.1, 0.2], "q": [1.0, 5.0]})
    layout = {"df": df, "title": ["Title"], "percent_cols": ["p"], "not_color_gradient_cols": ["p"], "index": False}
    result, ws = write_sheet(lambda w: bfy_df_like_excel([[layout]], w, sheet_name="Sheet1"))
    assert result == (4, 2)
    assert ws["A1"].value == "Title" and ws["A2"].value == "p"
    assert (ws["A3"].number_format, fill(ws["A3"]), fill(ws["B3"])) == ("0.00%", None, "63be7b")


def test_missing_df_fails_before_anything_is_written(tmp_path):
    target = tmp_path / "g.xlsx"
    grid = [[{"df": table(1, 1, "A")}], [{"title": ["no table"]}]]
    with pytest.raises(KeyError, match="df"):
        bfy_df_like_excel(grid, str(target))
    assert os.listdir(tmp_path) == []


def test_grid_through_a_path(tmp_path):
    target = tmp_path / "g.xlsx"
    grid = [[{"df": table(2, 1, "A")}, {"df": table(2, 1, "B")}]]
    assert bfy_df_like_excel(grid, str(target), sheet_name="Grid") == (3, 6)
    ws = openpyxl.load_workbook(target)["Grid"]
    assert starts(ws, ["A", "B"]) == [(0, 1), (0, 5)]
    assert os.listdir(tmp_path) == ["g.xlsx"]


def test_wrong_arguments(tmp_path):
    with pytest.raises(TypeError):
        bfy_df_like_excel([])
    with pytest.raises(ValueError, match="col_gap"):
        bfy_df_like_excel([], str(tmp_path / "g.xlsx"), col_gap=-1)
    with pytest.raises(ValueError, match="sheet name"):
        bfy_df_like_excel([[{"df": table(1, 1, "A")}]], str(tmp_path / "g.xlsx"), sheet_name="a/b")
    assert os.listdir(tmp_path) == []
