import copy
import multiprocessing
import pickle

import numpy as np
import pandas as pd
import pytest

from quorvex import _testkit as tk
from quorvex.Glosset import Glosset


@pytest.mark.parametrize("method", ["fork", "spawn"])
def test_module_function_pickles_and_runs_in_a_pool(method):
    assert pickle.loads(pickle.dumps(tk.square)) is tk.square
    with multiprocessing.get_context(method).Pool(2) as pool:
        assert pool.map(tk.square, [1.0, 2.0, 3.0]) == [1.0, 4.0, 9.0]


def test_namespace_class_behaves_like_a_python_class():
    c = tk.Counter(5)
    assert c.bump(2) == 7
    assert c.__dict__ == {"count": 7}

    restored = pickle.loads(pickle.dumps(c))
    assert type(restored) is tk.Counter and restored.__dict__ == {"count": 7}

    deep = copy.deepcopy(c)
    deep.bump()
    assert (c.count, deep.count) == (7, 8)

    c.__dict__ = {"count": 100}
    assert c.describe() == "count=100"


def test_namespace_class_subclass_overrides_a_method():
    class Loud(tk.Counter):
        def describe(self):
            return "LOUD " + super().describe()

    obj = Loud()
    obj.bump(3)
    assert obj.describe() == "LOUD count=3"
    assert pickle.loads(pickle.dumps(tk.Counter(1))).count == 1


def test_note_arrives_on_the_same_exception_with_earlier_notes_kept():
    original = KeyError("missing")
    original.add_note("first note")

    def fail():
        raise original

    with pytest.raises(KeyError) as info:
        tk.call_with_note(fail, "second note")
    assert info.value is original
    assert info.value.__notes__ == ["first note", "second note"]


def test_cpp_error_becomes_python_error_with_note():
    with pytest.raises(ValueError, match="bad value") as info:
        tk.fail_in_cpp_with_note("while testing")
    assert info.value.__notes__ == ["while testing"]


def test_replacing_a_text_in_place_changes_the_next_lookup():
    key = "1043"
    old = Glosset[key]
    try:
        Glosset[key] = "binning %s failed"
        assert tk.lookup(key) == "binning %s failed"
        assert tk.lookup_format(key, ("age",)) == "binning age failed"
    finally:
        Glosset[key] = old
    assert tk.lookup(key) == old


def test_lookup_formats_with_a_tuple_even_for_one_tuple_value():
    assert tk.lookup_format("1043", ((1, 2),)) == Glosset["1043"] % ((1, 2),)


@pytest.mark.parametrize(
    "values",
    [
        pd.Series([1.5, None, 3.0], dtype=object),
        pd.Series([1.5, None, 3], dtype="Float64"),
        pd.Series([1.5, np.nan, 3.0]),
        [1.5, None, 3.0],
        np.array([1.5, np.nan, 3.0]),
    ],
    ids=["object", "Float64", "float", "list", "ndarray"],
)
def test_as_f64_turns_missing_values_into_nan(values):
    out = tk.as_f64(values)
    assert out.dtype == np.float64
    assert out[0] == 1.5 and np.isnan(out[1]) and out[2] == 3.0


def test_atomic_write_keeps_the_old_file_when_the_writer_fails(tmp_path):
    target = tmp_path / "result.bin"
    tk.write_atomic(target, b"good")
    assert target.read_bytes() == b"good"
    with pytest.raises(ValueError, match="writer failed"):
        tk.write_atomic(target, b"half", fail=True)
    assert target.read_bytes() == b"good"
    assert [p.name for p in tmp_path.iterdir()] == ["result.bin"]


def test_atomic_write_gives_new_files_the_usual_mode_and_keeps_an_old_files_mode(tmp_path):
    import os

    mask = os.umask(0)
    os.umask(mask)
    fresh = tmp_path / "fresh.bin"
    tk.write_atomic(fresh, b"x")
    assert fresh.stat().st_mode & 0o777 == 0o666 & ~mask

    kept = tmp_path / "kept.bin"
    kept.write_bytes(b"old")
    kept.chmod(0o640)
    tk.write_atomic(kept, b"new")
    assert kept.read_bytes() == b"new" and kept.stat().st_mode & 0o777 == 0o640
