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
