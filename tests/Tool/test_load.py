import os

import pandas as pd
import pytest

from quorvex.Glosset import Glosset
from quorvex.Tool import load_all_files


@pytest.fixture
def folder(tmp_path):
    pd.DataFrame({"x": [1.5, 2.5], "y": [0, 1]}, index=[7, 9]).to_csv(tmp_path / "train.csv")
    with pd.ExcelWriter(tmp_path / "Test.xlsx") as writer:
        pd.DataFrame({"x": [3.0], "y": [1]}).to_excel(writer, sheet_name="first", index=False)
        pd.DataFrame({"other": [0]}).to_excel(writer, sheet_name="second", index=False)
    pd.DataFrame({"z": [1]}).to_excel(tmp_path / "~$Test.xlsx", index=False)
    (tmp_path / ".DS_Store").write_bytes(b"\0")
    return tmp_path


def test_one_data_set_per_file_in_name_order_with_a_range_index(folder):
    datas = load_all_files(str(folder))
    assert list(datas) == ["Test", "train"]
    assert datas["Test"].to_dict("list") == {"x": [3.0], "y": [1]}
    # read_csv reads the written index as an ordinary column.
    assert list(datas["train"].columns) == ["Unnamed: 0", "x", "y"]
    for table in datas.values():
        assert isinstance(table.index, pd.RangeIndex) and table.index.start == 0


def test_a_path_object_is_accepted(folder):
    assert list(load_all_files(folder)) == ["Test", "train"]


def test_a_bytes_path_is_read_as_its_text(folder):
    datas = load_all_files(os.fsencode(folder))
    assert list(datas) == ["Test", "train"] and datas["Test"].to_dict("list") == {"x": [3.0], "y": [1]}


def test_a_folder_that_is_no_path_is_a_type_error(not_a_path):
    with pytest.raises(TypeError) as err:
        load_all_files(not_a_path)
    assert str(err.value) == Glosset["4947"] % ("folder", repr(not_a_path))


@pytest.mark.parametrize(
    "extra, error, words",
    [
        ({"notes.txt": "x"}, ValueError, ["notes.txt"]),
        ({"train.CSV": "x\n1\n"}, ValueError, ["train.CSV", "train.csv", "'train'"]),
    ],
)
def test_other_files_and_clashing_names_are_refused(folder, extra, error, words):
    for file, text in extra.items():
        (folder / file).write_text(text)
    with pytest.raises(error) as err:
        load_all_files(str(folder))
    for word in words:
        assert word in str(err.value)


def test_a_sub_folder_is_refused(folder):
    (folder / "old").mkdir()
    with pytest.raises(ValueError, match="'old'"):
        load_all_files(str(folder))


@pytest.mark.parametrize(
    "given, error",
    [(None, ValueError), ("nowhere", FileNotFoundError), ("a.csv", FileNotFoundError), ("only_hidden", ValueError)],
)
def test_no_folder_or_no_data_file(tmp_path, given, error):
    (tmp_path / "a.csv").write_text("x\n1\n")
    (tmp_path / "only_hidden").mkdir()
    (tmp_path / "only_hidden" / ".a.csv").write_text("x\n1\n")
    path = None if given is None else tmp_path / given
    with pytest.raises(error) as err:
        load_all_files(path)
    assert ("None" if path is None else str(path)) in str(err.value)


def test_an_unreadable_file_is_named_in_a_note(tmp_path):
    (tmp_path / "bad.xlsx").write_text("not a workbook")
    with pytest.raises(Exception) as err:
        load_all_files(str(tmp_path))
    assert any("bad.xlsx" in note for note in err.value.__notes__)
