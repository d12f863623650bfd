import numpy as np
import pandas as pd
import pytest
from fitted import write_descriptions

from quorvex.Glosset import Glosset
from quorvex.Report import merge_desc


@pytest.fixture
def book(tmp_path):
    # x2 is missing, x3 is listed twice
    return write_descriptions(tmp_path / "desc.xlsx", [("x1", "loan amount", "bureau"), ("x3", "age", "app"),
                                                       ("x3", "age (again)", "app")])


def test_without_a_path_nothing_is_read():
    df = pd.DataFrame({"a": [1]})
    out, desc = merge_desc(df)
    assert out is df and desc is None


def test_join_by_column_keeps_every_row_in_order(book):
    df = pd.DataFrame({"var": ["x2", "x1", "x3"], "points": [5, 6, 7]})
    out, desc = merge_desc(df, book, col="var")
    assert list(desc.columns) == ["Description", "Source"] and list(desc.index) == ["x1", "x3", "x3"]
    assert out["var"].tolist() == ["x2", "x1", "x3", "x3"]
    assert out["points"].tolist() == [5, 6, 7, 7]
    assert out["Description"].iloc[0] is np.nan or pd.isna(out["Description"].iloc[0])
    assert out["Description"].tolist()[1:] == ["loan amount", "age", "age (again)"]
    assert list(df.columns) == ["var", "points"]  # the argument is not changed


def test_join_by_index(book):
    df = pd.DataFrame({"coef": [0.1, 0.2, 0.3]}, index=["const", "x1", "x3"])
    out, _ = merge_desc(df, str(book))
    assert list(out.index) == ["const", "x1", "x3", "x3"]
    assert out["Source"].tolist()[1:] == ["bureau", "app", "app"] and pd.isna(out["Source"].iloc[0])


def test_no_join_still_reads_the_workbook(book, tmp_path):
    df = pd.DataFrame({"a": [1]})
    out, desc = merge_desc(df, book, index=False)
    assert out is df and len(desc) == 3
    with pytest.raises(FileNotFoundError):
        merge_desc(df, tmp_path / "missing.xlsx", index=False)


@pytest.mark.parametrize("name, write, error", [
    ("desc.csv", lambda p: pd.DataFrame({"name": ["x1"], "Description": ["d"]}).to_csv(p, index=False), ValueError),
    ("desc.xlsx", lambda p: p.write_text("not a workbook"), Exception),
    ("missing.xlsx", None, FileNotFoundError),
])
def test_a_workbook_that_cannot_be_read_keeps_its_error_noted_with_the_path(tmp_path, name, write, error):
    path = tmp_path / name
    if write:
        write(path)
    with pytest.raises(error) as err:
        merge_desc(pd.DataFrame({"a": [1]}), path)
    assert err.value.__notes__ == [Glosset["4057"] % (repr(path),)]
