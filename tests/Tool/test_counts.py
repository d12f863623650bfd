import numpy as np
import pandas as pd
import pytest

from quorvex.Glosset import Glosset
from quorvex.Tool import value_counts_weight, value_counts_weight_y


def test_counts_and_shares_sorted_with_missing_as_own_value():
    x = pd.Series([2.5, np.nan, -997.0, 2.5, 1.0], name="x")
    counts, shares = value_counts_weight(x)
    assert counts.index.tolist()[:3] == [-997.0, 1.0, 2.5]
    assert np.isnan(counts.index[3])
    assert counts.tolist() == [1.0, 1.0, 2.0, 1.0]
    assert shares.sum() == pytest.approx(1.0)
    assert shares.iloc[2] == pytest.approx(0.4)


def test_weights_are_matched_by_index_label():
    x = pd.Series([7, 3, 7], index=[10, 20, 30])
    w = pd.Series([5.0, 1.0, 2.0], index=[30, 20, 10])  # row 10 weighs 2, row 30 weighs 5
    counts, shares = value_counts_weight(x, w)
    assert counts.to_dict() == {3: 1.0, 7: 7.0}
    assert shares.to_dict() == {3: 0.125, 7: 0.875}


def test_integer_column_keeps_integer_values():
    counts, _ = value_counts_weight(pd.Series([4, 1, 4], dtype="int64"))
    assert counts.index.dtype == np.int64


@pytest.mark.parametrize(
    "values",
    [
        [2**62, -(2**62), 0, 1],  # the widest range the counting array is tried on
        [-(2**62), 2**62, 2**62, 5],
        [2**62 + 1, -(2**62), 3],  # just beyond it
        [2**63 - 1, -(2**63), 0],  # the int64 extremes
    ],
)
def test_whole_numbers_far_apart_are_each_counted(values):
    counts, shares = value_counts_weight(pd.Series(values, dtype="int64"))
    expected = pd.Series(values).value_counts().sort_index()
    assert counts.to_dict() == {k: float(v) for k, v in expected.items()}
    assert shares.to_dict() == {k: v / len(values) for k, v in expected.items()}


def shown(index):
    """The labels of an index with their element types, a missing value as None."""
    return [(None, None) if isinstance(v, float) and np.isnan(v) else (v, type(v)) for v in index]


NAN = (None, None)
# Bools held as objects count as 0 and 1 and keep their labels (each group of 0
# or 1 shown by its first int or bool, a float giving way to them); ints beside
# equal floats are shown as the ints.
BOOL_LABELS = [
    ([True, False, True, False], [(False, bool), (True, bool)], [2, 2]),
    ([np.True_, np.False_, np.True_], [(False, np.bool_), (True, np.bool_)], [1, 2]),
    ([True, 2.5, False, 0.5, True], [(False, bool), (0.5, float), (True, bool), (2.5, float)], [1, 1, 2, 1]),
    ([np.True_, None, 1.5, False, np.nan], [(False, bool), (True, np.bool_), (1.5, float), NAN], [1, 1, 1, 2]),
    ([1.0, True, 1, 0.0], [(0.0, float), (True, bool)], [1, 3]),
    ([1, True, 0.0, False, 0], [(False, bool), (1, int)], [3, 2]),
    ([np.int64(0), False, 2, 1.0], [(0, int), (1.0, float), (2, int)], [2, 1, 1]),
]
BOOL_IDS = ["Python bools", "numpy bools", "beside floats", "with gaps", "first of 1 a bool", "first of 1 an int",
            "a numpy int first"]


@pytest.mark.parametrize("values, labels, counts", BOOL_LABELS, ids=BOOL_IDS)
def test_bools_held_as_objects_keep_their_labels(values, labels, counts):
    x = pd.Series(values, dtype=object, name="x")
    got, shares = value_counts_weight(x)
    assert shown(got.index) == labels and got.index.name == "x"
    assert got.tolist() == counts and shares.tolist() == [c / len(values) for c in counts]
    y = pd.Series([1, 0] * len(values))[: len(values)]
    table = value_counts_weight_y(x, y)
    assert shown(table.index) == labels
    assert table[Glosset["Quantity"]].tolist() == counts


def test_a_bool_without_weight_shows_no_label():
    counts, _ = value_counts_weight(pd.Series([True, 1, 1.0, False], dtype=object), [np.nan, 1.0, 1.0, 1.0])
    assert shown(counts.index) == [(False, bool), (1, int)] and counts.tolist() == [1.0, 2.0]


def test_text_column_counts_categories():
    counts, shares = value_counts_weight(pd.Series(["b", "a", None, "b"]), [1.0, 1.0, 2.0, 0.0])
    assert counts.iloc[:2].to_dict() == {"a": 1.0, "b": 1.0}
    assert pd.isna(counts.index[2]) and counts.iloc[2] == 2.0
    assert shares.iloc[2] == pytest.approx(0.5)


def test_weights_of_the_wrong_length_are_refused():
    with pytest.raises(ValueError, match="weight"):
        value_counts_weight(pd.Series([1.0, 2.0]), [1.0])


def test_event_rate_per_value_uses_weights_and_event_label(hmeq):
    x = hmeq["REASON"]
    y = hmeq["BAD"].map({0: "good", 1: "bad"})
    w = pd.Series(np.linspace(0.5, 2.0, len(hmeq)), index=hmeq.index)
    table = value_counts_weight_y(x, y=y, y_label={"unevent": "good", "event": "bad"}, weight=w)
    expected = (w * hmeq["BAD"]).groupby(x, dropna=False).sum() / w.groupby(x, dropna=False).sum()
    got = table[Glosset["Event rate"]]
    for key in ["DebtCon", "HomeImp"]:
        assert got[key] == pytest.approx(expected[key])
    assert got[got.index.isna()].iloc[0] == pytest.approx(expected[expected.index.isna()].iloc[0])


def test_event_rate_needs_a_target():
    with pytest.raises(ValueError):
        value_counts_weight_y(pd.Series([1, 2]))
