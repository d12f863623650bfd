import os
import pathlib

import numpy as np
import openpyxl
import pandas as pd
import pytest
from openpyxl.cell.cell import MergedCell

from quorvex.Report import bfy_df_like_excel_one
from report_sheets import fill, header_ranges

HEAD = "dce6f0"


def grid_frame(levels):
    """10 rows x 5 float columns, with one or two column-label levels."""
    df = pd.DataFrame(np.arange(50.0).reshape(10, 5) / 8, columns=list("abcde"))
    if levels == 2:
        df.columns = pd.MultiIndex.from_tuples([("g1", c) for c in "abc"] + [("g2", c) for c in "de"])
    return df


@pytest.mark.parametrize("levels, end, first_data_row", [(1, (14, 8), 5), (2, (16, 8), 7)])
def test_block_lands_where_the_positions_say(write_sheet, levels, end, first_data_row):
    df = grid_frame(levels)
    result, ws = write_sheet(
        lambda w: bfy_df_like_excel_one(df, w, title=["T1", "T2"], row_num=2, col_num=2, index=True)
    )
    assert result == end
    # 1-based in openpyxl: row 3 is sheet row 2, column C is column 2.
    assert [ws.cell(3, c).value for c in (3, 4, 5)] == ["T1", "T2", None]
    assert fill(ws["C3"]) == HEAD and ws["C3"].font.b
    last_label_row = 4 if levels == 1 else 5
    assert [ws.cell(last_label_row, c).value for c in range(4, 9)] == list("abcde")
    if levels == 2:
        assert ws["D4"].value == "g1" and ws["G4"].value == "g2"
    assert ws.cell(first_data_row, 3).value == 0 and ws.cell(first_data_row, 4).value == 0
    last = first_data_row + 9
    assert ws.cell(last, 8).value == df.iloc[9, 4] and ws.cell(last, 3).value == 9
    assert ws.max_row == last and ws.max_column == 8
    assert all(ws.cell(r, c).value is None for r in range(1, 3) for c in range(1, 9))


@pytest.mark.parametrize(
    "title, index, end",
    [
        (None, True, (3, 3)),
        ([], True, (3, 3)),
        (["a", "b", "c", "d"], True, (4, 4)),
        (["a"], False, (4, 2)),
        (["a", "b", "c"], False, (4, 3)),
    ],
)
def test_returned_position_counts_title_and_index(write_sheet, title, index, end):
    df = pd.DataFrame({"x": [1.0, 2.0], "y": [3, 4]})
    result, ws = write_sheet(lambda w: bfy_df_like_excel_one(df, w, title=title, index=index))
    assert result == end
    assert ws.cell(1 + bool(title), 1 + index).value == "x"


@pytest.mark.parametrize(
    "data, header, end",
    [
        (pd.Series([0.5, 1.5], name="rate"), "rate", (3, 2)),
        (pd.Series([0.5, 1.5]), 0, (3, 2)),
        (pd.DataFrame({"x": pd.Series([], dtype=float), "y": pd.Series([], dtype=float)}), "x", (1, 3)),
    ],
)
def test_series_and_empty_tables(write_sheet, data, header, end):
    result, ws = write_sheet(lambda w: bfy_df_like_excel_one(data, w))
    assert result == end
    assert ws["B1"].value == header and fill(ws["B1"]) == HEAD
    assert ws.max_row == end[0]


def test_empty_table_with_two_label_levels_counts_the_index_name_row(write_sheet):
    df = pd.DataFrame(columns=pd.MultiIndex.from_tuples([("g", "x"), ("g", "y")]), dtype=float)
    result, _ = write_sheet(lambda w: bfy_df_like_excel_one(df, w, row_num=1, title=["t"]))
    assert result == (1 + 1 + 2 + 1, 3)


@pytest.mark.parametrize(
    "decimal, float_format",
    [(2, "0.00"), (0, "0."), (4, "0.0000"), (None, "General")],
)
def test_number_formats(write_sheet, decimal, float_format):
    df = pd.DataFrame(
        {"f": [0.123456789, 2.5], "p": [0.25, 0.5], "i": [1, 2], "s": ["u", "v"]}
    )
    _, ws = write_sheet(
        lambda w: bfy_df_like_excel_one(df, w, decimal=decimal, percent_cols=["p", "i", "s", "absent"])
    )
    formats = {ws.cell(1, c).value: ws.cell(2, c).number_format for c in range(2, 6)}
    assert formats == {"f": float_format, "p": "0.00%", "i": "General", "s": "General"}
    # Display only: the stored values are the table's own.
    assert ws["B2"].value == 0.123456789 and ws["C3"].value == 0.5


@pytest.mark.parametrize("decimal", [-1, 1.5, "2"])
def test_decimal_must_be_a_whole_count(tmp_path, decimal):
    target = tmp_path / "t.xlsx"
    with pytest.raises(ValueError, match="decimal"):
        bfy_df_like_excel_one(pd.DataFrame({"f": [1.0]}), str(target), decimal=decimal)
    assert not target.exists()


@pytest.mark.parametrize("name", ["row_num", "col_num"])
def test_negative_start_is_refused(tmp_path, name):
    with pytest.raises(ValueError, match=name):
        bfy_df_like_excel_one(pd.DataFrame({"f": [1.0]}), str(tmp_path / "t.xlsx"), **{name: -1})


def test_one_label_level_fixes_the_cells_above_the_index(write_sheet, engine):
    df = pd.DataFrame({"x": [1.0, 2.0]}, index=pd.MultiIndex.from_tuples([("a", 1), ("b", 2)]))
    result, ws = write_sheet(lambda w: bfy_df_like_excel_one(df, w, row_num=1, col_num=1))
    assert result == (4, 4)
    if engine == "openpyxl":
        for cell in (ws["B2"], ws["C2"]):
            assert fill(cell) == HEAD
            assert (cell.alignment.horizontal, cell.alignment.vertical) == ("center", "center")
        assert fill(ws["E2"]) is None and fill(ws["B3"]) is None
    else:
        assert header_ranges(ws) == {"B2:C2": (["containsBlanks", "notContainsBlanks"], {HEAD})}


def test_two_label_levels_fix_the_whole_header_block(write_sheet, engine):
    df = grid_frame(2).iloc[:2, :3]
    _, ws = write_sheet(lambda w: bfy_df_like_excel_one(df, w, row_num=1, col_num=1))
    # header rows 2-3, index-name row 4, columns B (index) to E
    if engine == "openpyxl":
        # the merged label cells show their first cell's fill
        cells = [ws.cell(r, c) for r in (2, 3, 4) for c in range(2, 6)]
        assert all(fill(c) == HEAD for c in cells if not isinstance(c, MergedCell))
        assert sum(isinstance(c, MergedCell) for c in cells) == 2
        assert fill(ws["B5"]) is None and fill(ws["F2"]) is None
    else:
        assert header_ranges(ws) == {"B2:E4": (["containsBlanks", "notContainsBlanks"], {HEAD})}


def test_without_index_nothing_is_fixed(write_sheet, engine):
    df = pd.DataFrame({"x": [1.0, 2.0]})
    result, ws = write_sheet(lambda w: bfy_df_like_excel_one(df, w, index=False))
    assert result == (3, 1)
    assert ws["A1"].value == "x" and ws["A1"].alignment.vertical is None
    assert header_ranges(ws) == {}


def test_blocks_share_a_sheet(write_sheet):
    df = pd.DataFrame({"x": [1.5, 2.5]})

    def two_blocks(w):
        end = bfy_df_like_excel_one(df, w, sheet_name="S")
        return end, bfy_df_like_excel_one(df * 10, w, sheet_name="S", row_num=end[0] + 1)

    (first, second), ws = write_sheet(two_blocks, sheet="S")
    assert first == (3, 2) and second == (7, 2)
    assert [ws.cell(r, 2).value for r in range(1, 8)] == ["x", 1.5, 2.5, None, "x", 15.0, 25.0]


def test_openpyxl_widths_are_fitted_after_every_block(tmp_path):
    path = tmp_path / "w.xlsx"
    df = pd.DataFrame({"short": [0.25]}, index=["a label of 19 chars"])
    with pd.ExcelWriter(path, engine="openpyxl") as w:
        bfy_df_like_excel_one(df, w, col_num=1)
    ws = openpyxl.load_workbook(path)["Sheet1"]
    widths = {k: v.width for k, v in ws.column_dimensions.items()}
    assert widths == {"A": 2.4, "B": (19 + 2) * 1.2, "C": (5 + 2) * 1.2}


def test_xlsxwriter_sheet_gets_autofit_widths(tmp_path):
    path = tmp_path / "w.xlsx"
    df = pd.DataFrame({"x": ["a rather long text in a cell " * 3]})
    with pd.ExcelWriter(path, engine="xlsxwriter") as w:
        bfy_df_like_excel_one(df, w)
    widths = openpyxl.load_workbook(path)["Sheet1"].column_dimensions
    # the long text is capped at 150 pixels, about 20.7 characters
    assert 20 < widths["B"].width < 21.5 and widths["A"].width < 5


# ---------------------------------------------------------------- writer given as a path


def test_path_writer_makes_a_new_workbook_in_place(tmp_path):
    target = tmp_path / "out.xlsx"
    target.write_bytes(b"an older file")
    end = bfy_df_like_excel_one(pd.DataFrame({"x": [1.0]}), str(target), sheet_name="S", title=["t"])
    assert end == (3, 2)
    book = openpyxl.load_workbook(target)
    assert book.sheetnames == ["S"] and book["S"]["A1"].value == "t" and book["S"]["B3"].value == 1.0
    assert os.listdir(tmp_path) == ["out.xlsx"]


def test_failed_write_through_a_path_keeps_the_old_file(tmp_path):
    target = tmp_path / "out.xlsx"
    target.write_bytes(b"an older file")
    df = pd.DataFrame([[1.0, 2.0]], columns=pd.MultiIndex.from_tuples([("g", "x"), ("g", "y")]))
    with pytest.raises(NotImplementedError):
        bfy_df_like_excel_one(df, str(target), index=False)  # pandas cannot write this
    assert target.read_bytes() == b"an older file"
    assert os.listdir(tmp_path) == ["out.xlsx"]


@pytest.mark.parametrize("writer", [pathlib.Path("out.xlsx"), None, 3])
def test_writer_must_be_a_path_text_or_an_excel_writer(tmp_path, monkeypatch, writer):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError, match="writer"):
        bfy_df_like_excel_one(pd.DataFrame({"x": [1.0]}), writer)
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("df", [{"x": [1.0]}, np.ones((2, 2)), None])
def test_table_must_be_a_frame_or_series(tmp_path, df):
    with pytest.raises(ValueError, match="DataFrame or Series"):
        bfy_df_like_excel_one(df, str(tmp_path / "t.xlsx"))
    assert os.listdir(tmp_path) == []


def test_a_single_text_is_one_title_or_one_column_name(write_sheet):
    df = pd.DataFrame({"p": [0.5, 0.25], "pq": [1.0, 2.0]})
    result, ws = write_sheet(
        lambda w: bfy_df_like_excel_one(df, w, title="Shares", percent_cols="p", not_color_gradient_cols="pq")
    )
    assert result == (4, 3)
    assert (ws["A1"].value, ws["B1"].value) == ("Shares", None)
    assert (ws["B3"].number_format, ws["C3"].number_format) == ("0.00%", "General")
    assert fill(ws["C3"]) is None and fill(ws["B3"]) is not None


def test_both_engines_hold_the_same_values_and_formats(tmp_path, hmeq):
    counts = hmeq.groupby(["REASON", "JOB"])["BAD"].agg(Loans="size", Bad="sum", Rate="mean")
    counts.columns = pd.MultiIndex.from_tuples([("n", "Loans"), ("n", "Bad"), ("share", "Rate")])
    sheets = {}
    for engine in ("openpyxl", "xlsxwriter"):
        path = tmp_path / f"{engine}.xlsx"
        with pd.ExcelWriter(path, engine=engine) as w:
            end = bfy_df_like_excel_one(counts, w, title=["HMEQ"], decimal=1, percent_cols=[("share", "Rate")],
                                        row_num=1, col_num=1)
        ws = openpyxl.load_workbook(path)["Sheet1"]
        sheets[engine] = [[(c.value, c.number_format, fill(c)) for c in row] for row in ws.iter_rows()]
    assert end == (1 + 1 + 2 + 1 + len(counts), 1 + 2 + 3)
    assert sheets["openpyxl"] == [
        # xlsxwriter keeps the fills above the index as conditional formats
        [(v, f, HEAD if (i, j) in {(2, 1), (2, 2), (3, 1), (3, 2), (4, 1), (4, 2), (4, 3), (4, 4), (4, 5)}
                       else c) for j, (v, f, c) in enumerate(row)]
        for i, row in enumerate(sheets["xlsxwriter"])
    ]
    row = sheets["openpyxl"][5][1:]
    assert [v for v, _, _ in row[:2]] == list(counts.index[0])
    # the engines store 15-16 significant digits
    assert [v for v, _, _ in row[2:]] == pytest.approx(list(counts.iloc[0]), rel=1e-14)
    assert [f for _, f, _ in row] == ["General"] * 4 + ["0.00%"]


@pytest.mark.parametrize("name", ["", "x" * 32, "a/b", "a[1]", "a:b", "what?", "'quoted'", "a\\b", 3])
def test_sheet_name_must_be_one_excel_accepts(tmp_path, engine, name):
    with pd.ExcelWriter(tmp_path / "t.xlsx", engine=engine) as w:
        w.book.create_sheet("Other") if engine == "openpyxl" else w.book.add_worksheet("Other")
        with pytest.raises(ValueError, match="sheet name"):
            bfy_df_like_excel_one(pd.DataFrame({"x": [1.0]}), w, sheet_name=name)
        assert bfy_df_like_excel_one(pd.DataFrame({"x": [1.0]}), w, sheet_name="x" * 31) == (2, 2)
    assert openpyxl.load_workbook(tmp_path / "t.xlsx").sheetnames == ["Other", "x" * 31]


@pytest.mark.parametrize("df", [pd.DataFrame(), pd.DataFrame(index=[1, 2]), pd.DataFrame(index=pd.Index([], name="v"))])
def test_a_table_without_columns_is_refused_naming_the_argument(tmp_path, df):
    with pytest.raises(ValueError) as err:
        bfy_df_like_excel_one(df, str(tmp_path / "book.xlsx"))
    assert str(err.value).startswith(f"df has no column to write (a table of shape {df.shape})")
    assert not (tmp_path / "book.xlsx").exists()
