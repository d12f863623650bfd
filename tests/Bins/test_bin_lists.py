import numpy as np
import pandas as pd
import pytest

from quorvex import Bins
from quorvex.Glosset import Glosset


@pytest.mark.parametrize(
    "bins, expected",
    [
        (["[1,5)", "[5,10]", "{None}"], None),
        (["<a,b>", "<**>"], True),
        (["  <a>"], True),
        ([["{-1}", "<a>"], "[0,3)"], True),
        ([], None),
        ([[]], None),
        (pd.Series(["[1,5)", ["{-1}", "<x>"]], dtype=object), True),
    ],
)
def test_is_cate_bins(bins, expected):
    assert Bins.is_cate_bins(bins) is expected


def test_is_cate_bins_refuses_non_text():
    with pytest.raises(AttributeError):
        Bins.is_cate_bins([1.5])
    with pytest.raises(TypeError):
        Bins.is_cate_bins(3)


@pytest.mark.parametrize(
    "cell, text",
    [
        ("[1,5)", "[1,5)"),
        ([], ""),
        (["{-999}", "{None}"], "{-999}, {None}"),
        (["[1,5)", "[5,10]"], "[1,5), [5,10]"),
        ([["{-1}", "{-2}"], "[0,3)"], "[{-1}, {-2}], [0,3)"),
        (["(1,2]"], "(1,2]"),
        ([1, 2.5], "1, 2.5"),
        (["<a,b>", "{None}"], "'<a,b>', {None}"),
        (["{a}b"], "{a}b'"),
    ],
)
def test_rep_list(cell, text):
    assert Bins.repList(cell) == text


def test_rep_list_passes_other_cells_through():
    cell = ("[1,5)",)
    assert Bins.repList(cell) is cell


def _stat(iv):
    return pd.DataFrame({"IV": [iv, iv]}, index=[7, 8])


def test_bins_stats_to_iv_order():
    stats = {"a": _stat(0.3), "b": _stat(0.5), "n": _stat(np.nan), "c": _stat(0.1)}
    assert list(Bins.bins_stats_to_IV(stats).index) == ["b", "a", "c", "n"]
    assert list(Bins.bins_stats_to_IV(stats, asc=True).index) == ["c", "a", "b", "n"]
    assert Bins.bins_stats_to_IV(stats)["b"] == 0.5
    assert Bins.bins_stats_to_IV({}).empty


@pytest.mark.parametrize(
    "stats, error",
    [(None, TypeError), ({"a": pd.DataFrame({"woe": [1.0]})}, AttributeError), ({"a": pd.DataFrame({"IV": []})}, IndexError)],
)
def test_bins_stats_to_iv_errors(stats, error):
    with pytest.raises(error):
        Bins.bins_stats_to_IV(stats)


@pytest.mark.parametrize("entry", [5, None, [0.2]])
def test_bins_stats_to_iv_names_an_entry_that_is_no_table(entry):
    with pytest.raises(TypeError) as err:
        Bins.bins_stats_to_IV({"a": pd.DataFrame({"IV": [0.1]}), "num": entry})
    assert str(err.value) == Glosset["4914"] % ("'num'", repr(entry))
