import numpy as np
import pandas as pd
import pytest

from quorvex.Glosset import Glosset
from quorvex.Tool import get_decimals, to_series, trans_y, value_counts_weight_y


@pytest.mark.parametrize(
    "v, places",
    [(4.0, 0), (12, 0), (0.25, 2), (123.456, 3), (1e-05, 5), (1.5e-07, 8), (-3.5, 1), (np.float32(0.1), 1),
     (np.nan, 0), (np.inf, 0), (np.int64(7), 0), (1e20, 0)],
)
def test_get_decimals(v, places):
    assert get_decimals(v) == places


def test_to_series_names_and_aligns():
    s = pd.Series([1, 2, 3], index=[7, 8, 9], name="old")
    out = to_series(s, "__y")
    assert out.name == "__y" and s.name == "old"
    assert to_series(s, "__y", pd.Index([9, 7])).tolist() == [3, 1]
    ones = to_series(None, "__w", pd.Index(["a", "b"]))
    assert ones.tolist() == [1.0, 1.0] and ones.index.tolist() == ["a", "b"]
    assert to_series([4, 5], "x", pd.Index([1, 2])).loc[2] == 5


@pytest.mark.parametrize(
    "v, y_label, expected",
    [(1, None, 1), (0, None, 0), (1.0, None, 1), ("bad", {"unevent": "good", "event": "bad"}, 1),
     (1, {"unevent": 1, "event": 0}, 0)],
)
def test_trans_y(v, y_label, expected):
    assert trans_y(v, y_label=y_label) == expected


def test_trans_y_refuses_an_unknown_value():
    with pytest.raises(ValueError, match="'maybe'"):
        trans_y("maybe", y_label={"unevent": "good", "event": "bad"})


@pytest.mark.parametrize("y_label, error", [
    ({"unevent": 0}, ValueError), ({"event": "bad"}, ValueError), ({"unevent": 1, "event": 1.0}, ValueError),
    ([0, 1], TypeError), ("event", TypeError),
], ids=["no event", "no non-event", "one value for both", "a list", "a text"])
@pytest.mark.parametrize("call", [
    lambda y_label: trans_y(0, y_label=y_label),
    lambda y_label: value_counts_weight_y(pd.Series([1, 2]), y=pd.Series([0, 1]), y_label=y_label),
], ids=["trans_y", "value_counts_weight_y"])
def test_a_y_label_without_its_two_values_names_y_label(call, y_label, error):
    with pytest.raises(error) as info:
        call(y_label)
    assert str(info.value) == Glosset["4911"] % (repr(y_label),)


def test_get_decimals_refuses_non_numbers():
    with pytest.raises(TypeError):
        get_decimals([1.5])


def test_to_series_pairs_a_series_with_the_index_by_label():
    s = pd.Series([1, 2, 3], index=[7, 8, 9])
    assert to_series(s, "__w", pd.Index([9, 8, 7])).tolist() == [3, 2, 1]
    # A row of the index that the Series has no value for is refused, not filled with NaN.
    with pytest.raises(ValueError, match="no value for the row label 6"):
        to_series(s, "__w", pd.Index([7, 6]))
    ones = to_series(None, "__w", pd.RangeIndex(3))
    assert ones.dtype == np.float64 and ones.name == "__w"
