"""Text that comes from data, settings or messages is written as text: a label, value or title that
begins with "=" (or reads as an error code, an array formula or a link) is a text cell, never a live
formula, under both workbook engines."""
import openpyxl
import pandas as pd
import pytest

from quorvex import Report

TEXTS = ["=1+1", "@SUM(A1)", '=HYPERLINK("http://x","y")', "+1", "-1", "{=1+1}", "#N/A", "http://x"]


def cells(path):
    """Every cell holding a value, over all sheets: (value, data type, hyperlink)."""
    book = openpyxl.load_workbook(path)
    return [(c.value, c.data_type, c.hyperlink) for ws in book for row in ws.iter_rows() for c in row
            if c.value is not None]


def risky_table():
    """The texts as column labels, index labels, an index name and values, beside a number column."""
    table = pd.DataFrame({t: [TEXTS[(k + 1) % len(TEXTS)], TEXTS[(k + 2) % len(TEXTS)]] for k, t in enumerate(TEXTS)},
                         index=pd.Index(["=2+2", "#REF!"], name="=NOW()"))
    table["n"] = [1.5, -2.0]
    return table


@pytest.mark.parametrize("target", ["writer", "path"])
def test_texts_are_text_cells(tmp_path, engine, target):
    path = tmp_path / "book.xlsx"
    grid = [[{"df": risky_table(), "title": ["=SUM(1,2)", "-x"]}], [{"df": pd.Series(TEXTS, name="=A1")}]]
    if target == "writer":
        with pd.ExcelWriter(path, engine=engine) as writer:
            Report.bfy_df_like_excel(grid, writer, "=Sheet")
    else:
        # A path: pandas picks the engine, which the option sets.
        with pd.option_context("io.excel.xlsx.writer", engine):
            Report.bfy_df_like_excel(grid, str(path), "=Sheet")
    written = cells(path)
    assert [c for c in written if c[1] not in ("s", "n")] == [] and all(c[2] is None for c in written)
    texts = {value for value, kind, _ in written if kind == "s"}
    assert set(TEXTS) | {"=2+2", "#REF!", "=NOW()", "=SUM(1,2)", "-x", "=A1"} <= texts
    assert {value for value, kind, _ in written if kind == "n"} >= {1.5, -2.0}


def test_the_writer_of_the_caller_is_left_as_it_was(tmp_path, engine):
    # Only the package's own cells are guarded: what the caller writes next is written as the engine
    # writes it, and the writer carries nothing of the guard.
    path = tmp_path / "book.xlsx"
    with pd.ExcelWriter(path, engine=engine) as writer:
        before = dict(vars(writer))
        Report.bfy_df_like_excel_one(pd.DataFrame({"a": ["=1+1"]}), writer, "package")
        assert vars(writer).keys() == before.keys()
        pd.DataFrame({"a": ["=1+1"]}).to_excel(writer, sheet_name="caller")
    book = openpyxl.load_workbook(path)
    assert (book["package"]["B2"].value, book["package"]["B2"].data_type) == ("=1+1", "s")
    assert (book["caller"]["B2"].value, book["caller"]["B2"].data_type) == ("=1+1", "f")

