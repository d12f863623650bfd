"""Odd inputs of the category functions: texts are categories here; targets and weights that do not line up,
and encoders that are no numbers, are clear errors."""
import numpy as np
import pandas as pd
import pytest

from quorvex import Category
from quorvex.Glosset import Glosset

DAT = pd.Series(list("abab") * 5, name="cat")
Y = pd.Series([0, 1, 1, 1] * 5)


@pytest.mark.parametrize("kw, error, text", [
    ({"y": pd.Series([0, 1] * 10, index=range(100, 120))}, ValueError, "y is a Series whose row labels do not cover"),
    ({"y": [0, 1]}, ValueError, "y holds 2 values but dat has 20 rows"),
    ({"y": pd.Series([0, 1] * 10, index=[0] * 20)}, ValueError, "y repeats the row label 0"),
    ({"y": Y, "weight": [1.0] * 19 + [np.inf]}, ValueError, "weight must hold finite weights"),
    ({"y": Y, "weight": ["1"] * 20}, TypeError, "weight must hold numbers"),
    ({"y": Y, "weight": [1.0, 1.0]}, ValueError, "weight holds 2 values but dat has 20 rows"),
], ids=["y other labels", "y short", "y repeated labels", "weight inf", "weight text", "weight short"])
def test_unordered_coding_refuses_targets_and_weights_that_do_not_line_up(kw, error, text):
    with pytest.raises(error) as info:
        Category.cate_to_num(DAT, **kw)
    assert text in str(info.value)
    assert info.value.__notes__[-1].startswith(Glosset["1179"].split("%s")[0])


def test_a_target_on_the_same_rows_in_another_order_gives_the_same_coding():
    codes, encoder = Category.cate_to_num(DAT, y=Y)
    again, encoder_again = Category.cate_to_num(DAT, y=Y.iloc[::-1])
    pd.testing.assert_series_equal(encoder, encoder_again)
    assert encoder.to_dict() == {"a": 1, "b": 2, "**": 2}  # a (1 of 2 events) below b (all events)


@pytest.mark.parametrize("x, expected", [
    (pd.Series(["a", "1", "2", None, "zz"]), ["<a,b>", "<1,2>", "<1,2>", "{None}", "<**>"]),
    (pd.Series([1, 2, 3]), ["<1,2>", "<1,2>", "<**>"]),
    (pd.Series([True, False]), ["<True>", "<**>"]),
    (pd.Series(pd.to_datetime(["2024-01-01"])), ["<**>"]),
], ids=["texts", "ints", "bools", "datetimes"])
def test_category_values_of_any_kind_are_matched_as_texts(x, expected):
    bins = ["<a,b>", "<1,2>", "<True>", "{None}", "<**>"]
    assert Category.cate_to_cateBin(x, bins).tolist() == expected


@pytest.mark.parametrize("encoder, shown", [
    (pd.Series(["1", "2"], index=["a", "b"]), "'1' (str)"),
    (pd.Series(pd.to_datetime(["2024", "2025"]), index=["a", "b"]), "dtype datetime64"),
])
def test_an_encoder_of_no_numbers_is_refused(encoder, shown):
    with pytest.raises(TypeError) as info:
        Category.numInterval_to_cateBin(encoder, "[1,2]")
    assert str(info.value).startswith("encoder must hold numbers") and shown in str(info.value)


def test_the_codes_are_a_column_of_their_own():
    for dat in (pd.Series(["a", "b", "a"], name="JOB", index=[5, 6, 7]), ["a", "b", "a"]):
        codes, encoder = Category.cate_to_num(dat, y=[1, 0, 0])
        assert codes.name == "__dat" and encoder.index.name == "__dat"
        assert codes.tolist() == [2, 1, 2]
