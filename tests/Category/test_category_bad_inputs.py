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


@pytest.mark.parametrize("order_list", ["HomeImp", b"ab", {"a": 1}, 5])
def test_an_order_list_that_is_no_list_is_refused_naming_order_list(order_list):
    # A text was read letter by letter: {'H': 1, 'o': 2, ...}.
    with pytest.raises(TypeError) as info:
        Category.cate_to_num(DAT, is_order=True, order_list=order_list)
    assert str(info.value) == Glosset["4915"] % (repr(order_list),)


@pytest.mark.parametrize("call, error, text", [
    (lambda: Category.cate_to_num(pd.DataFrame({"a": DAT, "b": DAT}), y=Y), ValueError,
     Glosset["3164"] % ("dat", "(20, 2)")),
    (lambda: Category.cate_to_num(DAT, y=Y, unorder_combine_thv="x"), TypeError, Glosset["4960"] % ("'x'",)),
    (lambda: Category.cate_to_num(DAT, y=Y, unorder_combine_thv=True), TypeError, Glosset["4960"] % ("True",)),
    (lambda: Category.cate_to_cateBin("A", None), TypeError, Glosset["4917"] % ("NoneType", "None")),
    (lambda: Category.cate_to_cateBin("A", {"<A>": 1}), TypeError, Glosset["4917"] % ("dict", "{'<A>': 1}")),
], ids=["table as dat", "text as share", "switch as share", "no bins", "bins as a mapping"])
def test_arguments_of_the_wrong_kind_are_refused_naming_them(call, error, text):
    with pytest.raises(error) as info:
        call()
    assert str(info.value) == text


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


# A "," or blanks around a category would be written into a label that reads back as other categories.
@pytest.mark.parametrize("values, bad", [
    (["a,b", "a", "b", "c"], "'a,b'"),
    ([" a", "a", "b"], "' a'"),
    (["x ", "a", "b"], "'x '"),
    (["a\t", "a", "b"], "'a\\t'"),
    (["a,b", 1, 2], "'a,b'"),  # a mixed column, coded row by row
], ids=["comma", "leading blank", "trailing blank", "tab", "mixed column"])
@pytest.mark.parametrize("dtype", [object, "category"])
@pytest.mark.parametrize("kw", [{"y": [0, 1] * 6}, {"is_order": True, "order_list": ["a", "b"]},
                                {"y": [0, 1] * 6, "unorder_combine_thv": 0.5}],
                         ids=["unordered", "ordered", "merged into the wildcard"])
def test_categories_that_no_label_can_hold_are_refused_naming_the_variable(values, bad, dtype, kw):
    dat = pd.Series(values * 4, name="job", dtype=dtype)
    with pytest.raises(ValueError) as info:
        Category.cate_to_num(dat, **kw)
    assert str(info.value) == Glosset["4200"] % ("job", bad)
    assert info.value.__notes__[-1].startswith(Glosset["1179"].split("%s")[0])


def test_an_order_list_entry_that_no_label_can_hold_is_refused():
    with pytest.raises(ValueError) as info:
        Category.cate_to_num(pd.Series(["a", "b"], name="job"), is_order=True, order_list=["a", "b", "c,d"])
    assert str(info.value) == Glosset["4200"] % ("job", "'c,d'")


@pytest.mark.parametrize("values", [["a, b", "c"], ["Sales, retail", "Other"], ["a.b", " c "]])
def test_the_binning_drivers_refuse_such_categories_with_the_variable_note(values):
    from quorvex import Bins
    X = pd.DataFrame({"JOB": values * 10})
    y = pd.Series([0, 1, 1, 0] * 5)
    for call, note in [(lambda: Bins.OptBin(X, y, unorder_cate_vars={"JOB": None}), "1043"),
                       (lambda: Bins.FreqBin(X, y, unorder_cate_vars={"JOB": None}), "1044")]:
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value).startswith("JOB: the category")
        assert info.value.__notes__[-1] == Glosset[note] % ("JOB",)


def test_the_codes_are_a_column_of_their_own():
    for dat in (pd.Series(["a", "b", "a"], name="JOB", index=[5, 6, 7]), ["a", "b", "a"]):
        codes, encoder = Category.cate_to_num(dat, y=[1, 0, 0])
        assert codes.name == "__dat" and encoder.index.name == "__dat"
        assert codes.tolist() == [2, 1, 2]


def test_the_statistics_never_change_a_categorical_bin_list():
    from quorvex import Bins
    bins = ["<c,a>", "<b>", "<a,b>"]
    given = {"c": bins}
    X = pd.DataFrame({"c": ["a,b", "a", "b", "c"] * 5})
    stats = Bins.get_bins_stats(X, pd.Series([0, 1, 1, 0] * 5), given)["c"]
    assert given["c"] is bins and bins == ["<c,a>", "<b>", "<a,b>"]
    # "a,b" is no member of any of them: its rows are the None row, never another bin's
    assert dict(zip(stats["Bins"], stats["Quantity"])) == {"<c,a>": 10, "<b>": 5, None: 5}
