"""A block that would pass a sheet's last row (1,048,576) or last column (16,384) is refused before anything
is written, naming the position that placed it; one that exactly reaches the edge is written whole."""
import os

import numpy as np
import openpyxl
import pandas as pd
import pytest

from quorvex.Glosset import Glosset
from quorvex.Report import bfy_df_like_excel, bfy_df_like_excel_one

ROWS, COLUMNS = 1048576, 16384  # a sheet's rows and columns

# table, its writer's options -> rows and columns its block takes
TABLES = {
    "plain": (pd.DataFrame({"a": [1, 2, 3, 4]}), {}, 5, 2),
    "title wider than the table": (pd.DataFrame({"a": [1, 2, 3, 4]}), {"title": ["t1", "t2", "t3"]}, 6, 3),
    "two label levels": (pd.DataFrame([[1, 2], [3, 4], [5, 6]],
                                      columns=pd.MultiIndex.from_tuples([("a", "x"), ("a", "y")])), {}, 6, 3),
    "two index levels, not written": (pd.DataFrame({"a": [1, 2], "b": [3, 4]},
                                                   index=pd.MultiIndex.from_tuples([(1, 2), (3, 4)])),
                                      {"index": False}, 3, 2),
    "series": (pd.Series([1, 2, 3], name="s"), {}, 4, 2),
}


def last_value(df):
    return df.iloc[-1] if isinstance(df, pd.Series) else df.iloc[-1, -1]


@pytest.mark.parametrize("df, kw, rows, cols", TABLES.values(), ids=TABLES)
def test_a_table_that_exactly_reaches_the_last_row_and_column_is_written_whole(tmp_path, engine, df, kw, rows, cols):
    path = tmp_path / "edge.xlsx"
    with pd.ExcelWriter(path, engine=engine) as writer:
        end = bfy_df_like_excel_one(df, writer, row_num=ROWS - rows, col_num=COLUMNS - cols, **kw)
    assert end == (ROWS, COLUMNS)
    ws = openpyxl.load_workbook(path)["Sheet1"]
    assert (ws.max_row, ws.max_column) == (ROWS, COLUMNS)
    assert last_value(df) in [c.value for c in ws[ROWS]]


def existing_book(tmp_path):
    path = tmp_path / "r.xlsx"
    pd.DataFrame({"kept": [1]}).to_excel(path)
    return str(path), path.read_bytes()


@pytest.mark.parametrize("axis", ["row_num", "col_num"])
@pytest.mark.parametrize("df, kw, rows, cols", TABLES.values(), ids=TABLES)
def test_one_more_row_or_column_is_refused_before_the_workbook_is_touched(tmp_path, df, kw, rows, cols, axis):
    path, before = existing_book(tmp_path)
    fits, key, edge = (ROWS - rows, "4970", ROWS) if axis == "row_num" else (COLUMNS - cols, "4971", COLUMNS)
    with pytest.raises(ValueError) as err:
        bfy_df_like_excel_one(df, path, **{axis: fits + 1}, **kw)
    # its last row (column) would be the sheet's row (column) `edge`, 0-based: one past the last
    assert str(err.value) == Glosset[key] % (axis, fits + 1, edge, axis, fits)
    assert os.listdir(tmp_path) == ["r.xlsx"] and open(path, "rb").read() == before


@pytest.mark.parametrize("df, key, size, axis", [
    (pd.DataFrame({"a": np.zeros(ROWS)}), "4972", ROWS + 1, "row_num"),  # the header row makes one too many
    (pd.DataFrame(np.zeros((1, COLUMNS))), "4973", COLUMNS + 1, "col_num"),  # the index column too
])
def test_a_table_larger_than_a_sheet_fits_nowhere(tmp_path, df, key, size, axis):
    path, before = existing_book(tmp_path)
    with pytest.raises(ValueError) as err:
        bfy_df_like_excel_one(df, path)
    assert str(err.value) == Glosset[key] % (size, axis)
    assert open(path, "rb").read() == before


def grid():
    # grid row 0: blocks of 4 x 2 and 3 x 3 rows x columns, the second at column 2 + 2; grid row 1, two rows
    # below: 5 x 2. The whole grid: 4 + 2 + 5 = 11 rows, 2 + 2 + 3 = 7 columns
    return [[{"df": pd.DataFrame({"a": [1, 2, 3]})}, {"df": pd.DataFrame({"b": [4, 5], "c": [6, 7]})}],
            [{"df": pd.DataFrame({"d": [8, 9, 10, 11]})}]]


def test_a_grid_that_exactly_reaches_the_edges_is_written_whole(tmp_path, engine):
    path = tmp_path / "grid.xlsx"
    with pd.ExcelWriter(path, engine=engine) as writer:
        end = bfy_df_like_excel(grid(), writer, row_num=ROWS - 11, col_num=COLUMNS - 7)
    assert end == (ROWS, COLUMNS)
    ws = openpyxl.load_workbook(path)["Sheet1"]
    assert (ws.max_row, ws.max_column) == (ROWS, COLUMNS)
    assert [c.value for c in ws[ROWS] if c.value is not None] == [3, 11]
    assert [c.value for c in ws[ROWS - 11 + 1] if c.value is not None] == ["a", "b", "c"]


@pytest.mark.parametrize("kw, text", [
    ({"row_num": ROWS - 10}, ("4970", ("row_num", ROWS - 10, ROWS, "row_num", ROWS - 11))),
    ({"col_num": COLUMNS - 6}, ("4971", ("col_num", COLUMNS - 6, COLUMNS, "col_num", COLUMNS - 7))),
    # packed instead of aligned: the same width here
    ({"col_num": COLUMNS - 6, "align": False}, ("4971", ("col_num", COLUMNS - 6, COLUMNS, "col_num", COLUMNS - 7))),
    ({"row_num": ROWS - 11, "row_gap": 3}, ("4970", ("row_num", ROWS - 11, ROWS, "row_num", ROWS - 12))),
])
def test_a_grid_past_an_edge_is_refused_before_its_first_table(tmp_path, kw, text):
    # the first grid row alone would fit: nothing of the grid is written, to a path or to an open writer
    path, before = existing_book(tmp_path)
    key, values = text
    with pytest.raises(ValueError) as err:
        bfy_df_like_excel(grid(), path, **kw)
    assert str(err.value) == Glosset[key] % values
    assert open(path, "rb").read() == before
    with pd.ExcelWriter(tmp_path / "open.xlsx", engine="openpyxl") as writer:
        with pytest.raises(ValueError):
            bfy_df_like_excel(grid(), writer, **kw)
        assert dict(writer.sheets) == {}
        pd.DataFrame({"x": [1]}).to_excel(writer)


def test_a_report_sheet_past_the_last_row_leaves_the_workbook_as_it_was(tmp_path):
    # one group per row: the count table (title and header rows above it) takes more rows than a sheet holds
    from quorvex.Report import write_y_stat

    path, before = existing_book(tmp_path)
    data = pd.DataFrame({"g": np.arange(ROWS), "y": np.arange(ROWS) % 2})
    with pytest.raises(ValueError) as err:
        write_y_stat({"modelData": {"train": data}}, y_stat_group_cols=["g"], y_col="y", filePath=path)
    assert str(err.value) == Glosset["4972"] % (1 + 1 + ROWS, "row_num")
    assert os.listdir(tmp_path) == ["r.xlsx"] and open(path, "rb").read() == before
