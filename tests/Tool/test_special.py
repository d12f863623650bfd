import decimal
import numpy as np
import pandas as pd
import pytest
import exact_specials

from quorvex.Tool import _spec_del, _spec_None, is_spec_value


@pytest.mark.parametrize(
    "values, spec_value, expected",
    [
        (pd.Series([1.0, np.nan]), ["{-997}"], ["{-997}", "{None}"]),
        (pd.Series([1.0, np.nan]), ["{-997}", "{-1000,None}"], ["{-997}", "{-1000,None}"]),
        (pd.Series([1.0, 2.0]), ["{-997}"], ["{-997}"]),
        (pd.Index([1.0, None]), [], ["{None}"]),
        (pd.Series(["a", None]), None, ["{None}"]),
    ],
)
def test_spec_none(values, spec_value, expected):
    given = None if spec_value is None else list(spec_value)
    out = _spec_None(values, given)
    assert out == expected
    assert given == spec_value and out is not given


def test_spec_del_keeps_index_and_drops_covered_rows():
    s = pd.Series([1.5, -997.0, np.nan, -999, 4.0, -888], index=list("abcdef"))
    out = _spec_del(s, ["{-997}", "{-999, -888}"])
    assert out.index.tolist() == ["a", "c", "e"]
    out = _spec_del(s, ["{-997,None}"])
    assert out.index.tolist() == ["a", "d", "e", "f"]


BIG = 2**60


@pytest.mark.parametrize(
    "s, spec_value, kept",
    [
        # numpy number columns compare members as pandas' isin does
        (pd.Series([-0.0, 0.5, np.nan]), ["{0}"], [1, 2]),
        (pd.Series([0.1, 0.5], dtype="float32"), ["{0.1,0.5}"], [0]),   # float32 0.1 is not 0.1
        (pd.Series([-999, 3, 7], dtype="int32"), ["{-999,7.0}"], [1]),
        (pd.Series([5, 2**63], dtype="uint64"), ["{5}"], [1]),
        # whole-number members beyond 2**53 compare exactly
        (pd.Series([BIG, BIG + 1]), [f"{{{BIG}}}"], [1]),
        # other columns through pandas
        (pd.Series([1, None, 3], dtype="Int64"), ["{3,None}"], [0]),
        (pd.Series([True, False]), ["{1}"], [1]),
        # ints among floats held as objects, gaps of every kind, numpy's numbers
        (pd.Series([1, 2.5, None, -999, np.nan, -999.0, 3, pd.NA], dtype=object), ["{-999}"], [0, 1, 2, 4, 6, 7]),
        (pd.Series([1, 2.5, None, -999, np.nan, -999.0, 3, pd.NA], dtype=object), ["{-999,None}"], [0, 1, 6]),
        (pd.Series([np.int64(5), np.float64(0.5), True, -0.0, np.float32(0.5)], dtype=object), ["{1,0,0.5}"], [0]),
        # an int past 2**53 beside the float it rounds to
        (pd.Series([2**53 + 1, float(2**53), 1], dtype=object), ["{1}"], [0, 1]),
        (pd.Series([2**53 + 1, float(2**53), 1], dtype=object), [f"{{{2**53}}}"], [0, 2]),
    ],
)
def test_spec_del_matches_pandas_comparison(s, spec_value, kept):
    out = _spec_del(s, spec_value)
    assert out.dtype == s.dtype and out.index.tolist() == kept


def test_spec_del_never_runs_label_text():
    s = pd.Series([1.0, 2.0])
    with pytest.raises(ValueError, match="__import__"):
        _spec_del(s, ["{__import__('os').getcwd()}"])


@pytest.mark.parametrize(
    "v, spec_value, expected",
    [
        (-997, ["{-997}"], True),
        (-997.0, ["{-999,-997}"], True),
        (np.nan, ["{-1000,None}"], True),
        (None, ["{-997}"], False),
        (1e-05, ["{1e-05}"], True),
        (3, ["{-997}"], False),
        ("x", ["{-997}"], False),
    ],
)
def test_is_spec_value(v, spec_value, expected):
    assert is_spec_value(v, spec_value) is expected


MIXED = [
    ["a", None, "b", np.nan, 3, 2.5, True],  # texts, numbers and both kinds of missing value
    ["a", "b", 1, np.float64("nan")],  # numpy's float NaN among plain objects
    ["a", pd.NA, None, pd.NaT],  # missing values only pandas knows
    ["a", "b", pd.NaT],  # the first missing value after texts, one pandas knows
    [None, decimal.Decimal("nan"), "c"],  # a missing value first, then one only pandas knows
    ["x", "y", "z"],  # nothing missing
    [decimal.Decimal("1.5"), "y", None],
]


@pytest.mark.parametrize("values", MIXED)
@pytest.mark.parametrize("as_index", [False, True])
def test_object_columns_see_missing_values_as_pandas_does(values, as_index):
    data = pd.Series(values, dtype=object)
    data = pd.Index(data, dtype=object) if as_index else data
    missing = pd.isna(data)
    assert _spec_None(data, ["{-1}"]) == (["{-1}", "{None}"] if missing.any() else ["{-1}"])
    kept = _spec_del(data, ["{None}"])
    assert list(kept) == [v for v, m in zip(values, missing) if not m]


@pytest.mark.parametrize("values, dtype, label", exact_specials.CASES, ids=exact_specials.IDS)
def test_special_values_are_the_values_exactly_equal_to_a_member(values, dtype, label):
    taken = exact_specials.taken(values, dtype, label)
    s = exact_specials.column(values, dtype)
    assert _spec_del(s, [label]).index.tolist() == [i for i, t in enumerate(taken) if not t]
    assert [is_spec_value(v, [label]) for v in s] == taken


@pytest.mark.parametrize("s", [
    pd.Series([1.5, 2.0, np.nan], index=list("abc"), name="v"),
    pd.Series([1, 2.5, None], index=list("abc"), dtype=object, name="v"),
], ids=["float64", "ints among floats held as objects"])
def test_spec_del_covering_no_row_gives_every_row_apart_from_the_column(s):
    out = _spec_del(s, ["{-999}"])
    pd.testing.assert_series_equal(out, s)
    out.iloc[0] = -1.0
    assert s.iloc[0] == s.iloc[0] and s.iloc[0] != -1.0
