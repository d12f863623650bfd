import copy
import multiprocessing
import pickle

import numpy as np
import pandas as pd
import pytest
from extras import load_testkit
from file_faults import FaultsOnFiles

from quorvex.Glosset import Glosset

tk = load_testkit()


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


@pytest.mark.parametrize(
    "kind, error, text",
    [
        ("bad_alloc", MemoryError, ""),
        ("out_of_range", IndexError, "past the end"),
        ("label", ValueError, "'[1;2)'"),
        ("empty label", IndexError, "is empty"),
        ("plain", RuntimeError, "plain"),
    ],
)
def test_cpp_errors_keep_the_type_pybind11_gives_them_and_carry_the_note(kind, error, text):
    with pytest.raises(error) as info:
        tk.cpp_error_with_note(kind)
    assert type(info.value) is error
    assert text in str(info.value)
    assert info.value.__notes__ == ["noted"]


def test_a_label_error_keeps_its_whole_text_past_a_nul():
    with pytest.raises(ValueError) as info:
        tk.cpp_error_with_note("nul label")
    assert "'[1,2\0x)'" in str(info.value)


def test_an_interrupt_passes_without_a_note():
    def stop():
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt) as info:
        tk.call_with_note(stop, "never")
    assert not getattr(info.value, "__notes__", None)


@pytest.mark.parametrize(
    "values, expected",
    [
        (np.array([1, 2], dtype=np.int8), [1.0, 2.0]),
        (np.array([2**63 - 1], dtype=np.int64), [float(2**63 - 1)]),
        (np.array([True, False]), [1.0, 0.0]),
        (pd.Series([True, None], dtype="boolean"), [1.0, np.nan]),
        (pd.Series([1, None], dtype="Int64"), [1.0, np.nan]),
        (pd.Series([1.5, 2.5], dtype=np.float32), [1.5, 2.5]),
        (pd.Series([2, None, pd.NA], dtype=object), [2.0, np.nan, np.nan]),
        (pd.Categorical([3, 1, None]), [3.0, 1.0, np.nan]),
        (np.array([], dtype=object), []),
        ([1, None, 2.5], [1.0, np.nan, 2.5]),
    ],
    ids=["int8", "int64 max", "bool", "nullable bool", "nullable int", "float32", "objects", "categorical",
         "no value", "list"],
)
def test_as_f64_takes_numbers_bools_and_missing_values(values, expected):
    np.testing.assert_array_equal(tk.as_f64(values), np.array(expected, dtype=float))


@pytest.mark.parametrize(
    "values, shown",
    [
        (np.array(["a", "b"]), "'a' (str)"),
        (pd.Series(["1", "2"], dtype=object), "'1' (str)"),
        (pd.Series(["1", "2"]), "'1' (str)"),
        ([1.0, "2"], "'1.0' (str)"),
        (pd.Series([1.0, "x", None], dtype=object), "'x' (str)"),
        (pd.Series(pd.to_datetime(["2024-01-01"])), "dtype datetime64"),
        (np.array([1, 2], dtype="timedelta64[s]"), "dtype timedelta64[s]"),
        (np.array([1 + 2j]), "dtype complex128"),
        (pd.Series([1, 2j], dtype=object), "2j (complex)"),
        (pd.Categorical(["a", "b"]), "'a' (str)"),
        (pd.Series([object()], dtype=object), "(object)"),
    ],
    ids=["str array", "object texts", "str dtype", "list with text", "mixed objects", "datetimes", "timedeltas",
         "complex", "object complex", "text categories", "other object"],
)
def test_as_f64_refuses_what_is_not_a_number_naming_the_argument(values, shown):
    with pytest.raises(TypeError) as info:
        tk.as_f64(values, "weight")
    assert str(info.value).startswith("weight must hold numbers")
    assert shown in str(info.value)


@pytest.mark.parametrize(
    "values, key, shown",
    [
        (pd.Series(["200 DM", ">= 200 DM"], name="checking"), "3175", "'200 DM' (str)"),  # a text column
        (pd.Series(pd.Categorical(["a", "b"]), name="grade"), "3175", "'a' (str)"),
        (pd.Index(["x", "y"], name="JOB"), "3175", "'x' (str)"),
        (pd.Series(pd.to_datetime(["2024-01-01"]), name="opened"), "3174", None),  # shown by its dtype
        (pd.Series([1 + 2j], name=0), "3174", None),
        (pd.Series(["a"], name="__weight"), "3160", "'a' (str)"),  # a module's own working name: no column
    ],
    ids=["text column", "categories", "named index", "dates", "complex", "working name"],
)
def test_as_f64_names_the_column_of_named_values_and_how_to_declare_texts(values, key, shown):
    shown = shown or f"values of dtype {values.dtype}"
    with pytest.raises(TypeError) as info:
        tk.as_f64(values, "data")
    if key == "3160":
        assert str(info.value) == Glosset[key] % ("data", shown)
    else:
        assert str(info.value) == Glosset[key] % ("data", repr(values.name), shown)
    if key == "3175":
        assert "unorder_cate_vars" in str(info.value) and "order_cate_vars" in str(info.value)


@pytest.mark.parametrize(
    "values, error, text",
    [
        (pd.Series([1, 2**64 - 1], dtype="uint64"), ValueError, "18446744073709551615"),
        (pd.Series([1, None], dtype="Int64"), TypeError, "missing values"),
        (np.array([1.5]), TypeError, "dtype float64"),
    ],
)
def test_as_i64_refuses_what_it_cannot_hold_exactly(values, error, text):
    with pytest.raises(error, match=text):
        tk.as_i64(values)
    np.testing.assert_array_equal(tk.as_i64(pd.Series([2**63 - 1], dtype="uint64")), [2**63 - 1])


def test_aligned_rows_lines_a_series_up_by_label_and_anything_else_by_position():
    x = pd.Series([1.0, 2.0, 3.0], index=[10, 20, 30])
    same = pd.Series([7, 8, 9], index=[10, 20, 30])
    assert tk.aligned_rows(same, x) is same
    shuffled = pd.Series([9, 7, 8, 5], index=[30, 10, 20, 99])  # another order and an extra row
    assert tk.aligned_rows(shuffled, x).tolist() == [7, 8, 9]
    assert tk.aligned_rows([7, 8, 9], x) == [7, 8, 9]
    assert tk.aligned_rows(None, x) is None


@pytest.mark.parametrize(
    "values, text",
    [
        ([1, 2], "w holds 2 values but x has 3 rows"),
        (np.ones((3, 1)), r"w must be one column of values, got an object of shape \(3, 1\)"),
        (pd.DataFrame({"a": [1, 2, 3]}), "w must be one column"),
        (pd.Series([1, 2, 3], index=[10, 20, 40]), "no value for the row label 30"),
        (pd.Series([1, 2, 3], index=[10, 10, 30]), "w repeats the row label 10"),
        (5.0, "w must be one column"),
    ],
    ids=["length", "2-D array", "table", "labels", "repeated labels", "scalar"],
)
def test_aligned_rows_names_each_kind_of_fault(values, text):
    x = pd.Series([1.0, 2.0, 3.0], index=[10, 20, 30])
    with pytest.raises(ValueError, match=text):
        tk.aligned_rows(values, x)


def test_atomic_write_leaves_the_process_umask_alone(tmp_path):
    import os

    mask = os.umask(0o027)
    try:
        tk.write_atomic(tmp_path / "a.bin", b"x")
        assert os.umask(0o027) == 0o027
        assert (tmp_path / "a.bin").stat().st_mode & 0o777 == 0o640
    finally:
        os.umask(mask)


GONE_PID = 2**31 - 1  # beyond any process id the system hands out


@pytest.mark.parametrize("leftover, removed", [
    (f".result.bin.tmp-{GONE_PID}-0123456789abcdef.bin", True),  # a write killed part-way
    (f".result.bin.old-{GONE_PID}-0123456789abcdef.bin", True),  # an earlier file kept aside by a killed write
    (".result.bin.tmp-0123456789abcdef.bin", True),  # of a version whose names held no process id
    # a writer that writes its side file through a side file of its own, killed inside
    (f"..result.bin.tmp-{GONE_PID}-0123456789abcdef.bin.tmp-{GONE_PID}-fedcba9876543210.bin", True),
    (None, False),  # this process's own: it may be writing it now
    (f".other.bin.tmp-{GONE_PID}-0123456789abcdef.bin", False),  # another file's
    (f".result.bin.tmp-{GONE_PID}-0123456789abcdef.xlsx", False),
    ("result.bin.tmp-0123456789abcdef.bin", False),
    (f"..result.bin.tmp-{GONE_PID}.bin", False),
])
def test_the_next_write_of_a_file_removes_what_killed_writes_of_it_left(tmp_path, leftover, removed):
    import os

    leftover = leftover or f".result.bin.tmp-{os.getpid()}-0123456789abcdef.bin"
    (tmp_path / leftover).write_bytes(b"half")
    tk.write_atomic(tmp_path / "result.bin", b"good")
    assert (tmp_path / "result.bin").read_bytes() == b"good"
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(["result.bin"] + ([] if removed else [leftover]))


def test_the_only_copy_of_an_earlier_file_stays_until_a_write_of_it_has_put_a_new_one_in_place(tmp_path):
    # What a killed write left: result.bin away, its earlier content in the copy kept aside. Before, the
    # next write removed that copy as it began, and lost it when that write failed.
    result, copy = tmp_path / "result.bin", tmp_path / f".result.bin.old-{GONE_PID}-0123456789abcdef.bin"
    copy.write_bytes(b"earlier")
    blocked = tmp_path / "z.bin"
    blocked.mkdir()  # the last move cannot replace a folder
    with pytest.raises(IsADirectoryError):
        tk.write_atomic_all([result, blocked], [b"new", b"new z"])
    assert sorted(p.name for p in tmp_path.iterdir()) == [copy.name, "z.bin"]
    assert copy.read_bytes() == b"earlier"
    blocked.rmdir()
    tk.write_atomic_all([result, blocked], [b"new", b"new z"])
    assert sorted(p.name for p in tmp_path.iterdir()) == ["result.bin", "z.bin"]


def test_an_earlier_files_copy_whose_removal_failed_after_a_write_goes_at_the_next_write_of_that_file(tmp_path):
    # The write succeeds but the removal of the earlier file's copy fails. Before, the copy stayed for
    # good: the sweep passes over the side files of a process that runs, and this one's runs.
    import errno
    import os

    result, other = tmp_path / "result.bin", tmp_path / "other.bin"
    result.write_bytes(b"earlier")
    with pytest.MonkeyPatch.context() as patch:
        faults = FaultsOnFiles(patch, ("remove", ".result.bin.old-*", OSError(errno.EIO, "Input/output error")))
        tk.write_atomic(result, b"new")
    copy = os.path.basename(faults.paths[0])
    assert result.read_bytes() == b"new" and sorted(p.name for p in tmp_path.iterdir()) == [copy, "result.bin"]
    tk.write_atomic(other, b"other")  # a write of another file leaves it
    assert (tmp_path / copy).read_bytes() == b"earlier"
    tk.write_atomic(result, b"newer")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["other.bin", "result.bin"]


def test_files_written_as_one_are_all_put_back_when_a_move_fails(tmp_path):
    a, b, c = tmp_path / "a.bin", tmp_path / "b.bin", tmp_path / "c.bin"
    a.write_bytes(b"old a")
    c.mkdir()  # the last move cannot replace a folder
    with pytest.raises(IsADirectoryError):
        tk.write_atomic_all([a, b, c], [b"new a", b"new b", b"new c"])
    assert a.read_bytes() == b"old a" and not b.exists() and c.is_dir()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.bin", "c.bin"]
    c.rmdir()
    tk.write_atomic_all([a, b, c], [b"new a", b"new b", b"new c"])
    assert [p.read_bytes() for p in (a, b, c)] == [b"new a", b"new b", b"new c"]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.bin", "b.bin", "c.bin"]


def test_aligned_rows_pairs_by_label_on_unique_labels_and_hands_back_a_series_when_asked():
    x = pd.Series([1.0, 2.0, 3.0], index=[10, 10, 30])
    w = pd.Series([5.0, 7.0], index=[10, 30])
    # Paired by label, a repeated label of x takes the same value twice...
    assert tk.aligned_rows(w, x).tolist() == [5.0, 5.0, 7.0]
    # ...which the estimators refuse.
    with pytest.raises(ValueError, match=r"x repeats the row labels \[10\], so its rows cannot be paired with w"):
        tk.aligned_rows(w, x, unique_data_labels=True)
    # By position the labels of x do not matter.
    assert tk.aligned_rows([4, 5, 6], x, unique_data_labels=True) == [4, 5, 6]
    made = tk.aligned_rows([4, 5, 6], x, as_series=True)
    assert made.index.tolist() == [10, 10, 30] and made.tolist() == [4, 5, 6]


def test_weighted_rows_drops_the_rows_whose_weight_is_missing_by_label():
    table = pd.DataFrame({"a": [1.0, 2.0, 3.0]}, index=[3, 1, 2])
    w = pd.Series([np.nan, 1.0, 2.0], index=[1, 2, 3])  # label 1, the table's second row, has none
    kept = tk.weighted_rows(table, w)
    assert kept.index.tolist() == [3, 2] and kept["a"].tolist() == [1.0, 3.0]
    assert tk.weighted_rows(table["a"], w).tolist() == [1.0, 3.0]
    full = pd.Series([1.0, 1.0, 2.0], index=[1, 2, 3])
    assert tk.weighted_rows(table, full) is table
    assert tk.weighted_rows(table, None) is table


def _raise(error):
    def step():
        raise error
    return step


@pytest.mark.parametrize("step, ran", [
    (lambda: None, True),
    (_raise(ValueError("ordinary")), False),
    ("runtime_error", False),
])
def test_quietly_drops_an_ordinary_error(step, ran):
    assert tk.quietly(step) is ran


@pytest.mark.parametrize("step, error", [
    (_raise(MemoryError()), MemoryError),
    ("bad_alloc", MemoryError),
    (_raise(KeyboardInterrupt()), KeyboardInterrupt),
])
def test_quietly_lets_running_out_of_memory_and_interrupts_travel(step, error):
    with pytest.raises(error):
        tk.quietly(step)


def _next_check():
    """A Python call: the interpreter checks there for what waits to be raised; nothing may."""


@pytest.mark.parametrize("step, noted, then", [
    (_raise(ValueError("ordinary")), False, LookupError),
    (_raise(KeyboardInterrupt()), False, KeyboardInterrupt),  # the call's exception, the first error its context
    (_raise(MemoryError()), True, LookupError),
    ("bad_alloc", True, LookupError),
])
def test_a_clean_up_after_an_error_never_hides_it_and_notes_memory_that_ran_out(step, noted, then):
    first = LookupError("the first error")
    with pytest.raises(then) as raised:
        tk.quietly(step, after=first)
    _next_check()
    reported = raised.value if then is LookupError else raised.value.__context__
    assert reported is first
    assert (Glosset["3909"] in getattr(first, "__notes__", [])) is noted


def test_an_interrupt_in_a_clean_up_after_an_interrupt_replaces_it_with_it_as_context():
    first, second = KeyboardInterrupt("first"), KeyboardInterrupt("second")
    with pytest.raises(KeyboardInterrupt) as info:
        tk.quietly(_raise(second), after=first)
    _next_check()  # nothing follows
    assert info.value is second and info.value.__context__ is first
