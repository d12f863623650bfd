import pandas as pd
import pytest

from quorvex.Category import cate_to_num, numInterval_to_cateBin
from quorvex.Glosset import Glosset

# A 1, B 2, D 3, E 4 and the wildcard, added last by the treatment "M", with 3.
ENCODER = pd.Series([1, 2, 3, 4, 3], index=["A", "B", "D", "E", "**"])


@pytest.mark.parametrize(
    "label, expected",
    [
        ("[1,3)", "<A,B>"),
        ("[2,4]", "<B,D,E,**>"),
        ("(1,3]", "<B,D,**>"),
        ("[4,2)", "<D,E,**>"),
        ("(4,2]", "<B,D,**>"),
        ("[3,3]", "<D,**>"),
        ("[3,3)", "<>"),
        ("[1.0,3.0)", "<A,B>"),
        ("[0.5,3.5)", "<>"),
        ("  [1,2)\t", "<A>"),
        (" {-999} ", "{-999}"),
        ("{-1000,None}", "{-1000,None}"),
    ],
)
def test_code_interval_to_category_set(label, expected):
    assert numInterval_to_cateBin(ENCODER, label) == expected


@pytest.mark.parametrize("label, expected", [("[7,4)", "<e,f,g>"), ("(7,4]", "<d,e,f>")])
def test_descending_intervals_list_members_in_entry_order(label, expected):
    encoder = pd.Series(range(1, 8), index=list("abcdefg"))
    assert numInterval_to_cateBin(encoder, label) == expected


def test_wildcard_member_comes_last_even_with_the_smallest_code():
    _, encoder = cate_to_num(["b", "a", "c"], is_order=True, no_wild_treat="L")
    assert numInterval_to_cateBin(encoder, "[1,2]") == "<a,b,**>"


def test_numeric_categories_are_written_as_their_text():
    encoder = pd.Series([1, 2, 3], index=[3, 2.5, "x"], dtype="int64")
    assert numInterval_to_cateBin(encoder, "[1,4)") == "<3,2.5,x>"


def test_combine_bin_converts_member_by_member_into_a_new_list():
    bin_ = ["[1,2)", " {-999}"]
    out = numInterval_to_cateBin(encoder=ENCODER, numer_interval=bin_)
    assert out == ["<A>", "{-999}"] and out is not bin_
    assert bin_ == ["[1,2)", " {-999}"]


@pytest.mark.parametrize(
    "label, error",
    [
        ("[1;3)", ValueError),
        ("<A,B>", ValueError),
        (("[1,2)", "{-999}"), AttributeError),
        (["[1,2)", "[x,3)"], ValueError),
        ("[1,inf)", ValueError),
        ("", ValueError),
    ],
)
def test_errors_carry_the_note(label, error):
    with pytest.raises(error) as info:
        numInterval_to_cateBin(ENCODER, label)
    assert info.value.__notes__ == [Glosset["1180"] % (str(label), str(ENCODER))]
