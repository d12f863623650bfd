import numpy as np
import pandas as pd
import pytest

from quorvex import Bins, Brevant
from quorvex.Category import cate_to_cateBin
from quorvex.Glosset import Glosset

COMBINED = ["<c,**>", "{-999}"]
BINS = ["<a,b>", "<b,3,3.0,True>", COMBINED, "{-1000,None}", "<NoneOfAbove>", "<x, y>"]


@pytest.mark.parametrize(
    "x, expected",
    [
        ("a", "<a,b>"),
        ("b", "<a,b>"),  # held by two bins: the first wins
        (" a\t", "<a,b>"),
        ("c", COMBINED),
        ("zz", COMBINED),  # named by no bin: the wildcard bin
        (-999, COMBINED),
        (-1000, "{-1000,None}"),
        (None, "{-1000,None}"),
        (np.nan, "{-1000,None}"),
        ("None", "{-1000,None}"),
        (pd.NA, "{-1000,None}"),
        ("NoneOfAbove", "<NoneOfAbove>"),
        (3, "<b,3,3.0,True>"),
        (3.0, "<b,3,3.0,True>"),
        (True, "<b,3,3.0,True>"),
        ("y", COMBINED),  # the member is " y": no match without the blank
        (" y", COMBINED),
    ],
)
def test_value_finds_its_bin(x, expected):
    found = cate_to_cateBin(x, BINS)
    assert found == expected
    if isinstance(expected, list):
        assert found is COMBINED


@pytest.mark.parametrize(
    "x, bins, expected",
    [
        ("zz", ["<a>", "<b>"], None),
        (None, ["<a>", "<b,**>"], "<b,**>"),  # no bin names None
        ("NoneOfAbove", ["<a>", "{None}"], None),  # members match exactly, not as part of a text
        # a missing value goes to the first label holding None anywhere in its text
        (None, ["<NoneOfAbove>", "<a,**>"], "<NoneOfAbove>"),
        (None, ["<a>", "<NoneOfAbove,x>"], "<NoneOfAbove,x>"),
        ("None", ["<a,**>", "<b,NoneOfAbove>", "{None}"], "<b,NoneOfAbove>"),
        (" None ", ["<NoneOfAbove>", "<None>"], "<None>"),  # a text that is not "None" itself matches members only
        (np.nan, ["<a>", "<nan>"], "<nan>"),
        # a special-value label naming None takes the missing values, wherever it stands ...
        (np.nan, ["<NoneOfAbove>", "{None}"], "{None}"),
        (np.nan, ["<nan>", "{None}"], "{None}"),
        (None, ["<None>", "<a>", "{-1000,None}"], "{-1000,None}"),
        (pd.NA, ["<a,None>", "{None}"], "{None}"),
        # ... and a category set naming "None" the text "None"
        ("None", ["{None}", "<a>", "<None>"], "<None>"),
        ("None", ["{-1,None}", "<a,None,b>"], "<a,None,b>"),
        ("None", ["{None}", "<a,**>"], "{None}"),  # no category set names it
        ("", ["<>", "<a,**>"], "<a,**>"),  # the empty set holds nothing
        (1.5, ["<1.50>", "<1.5>"], "<1.5>"),
    ],
)
def test_lookup_edges(x, bins, expected):
    assert cate_to_cateBin(x, bins) == expected


def test_own_wildcard_and_keywords():
    assert cate_to_cateBin(x="q", cate_bins=["<a,**>", "<b,OTHER>"], wild="OTHER") == "<b,OTHER>"


def test_element_that_is_no_label_fails_only_when_reached():
    bins = ["<a>", 7, "<b,**>"]
    assert cate_to_cateBin("a", bins) == "<a>"
    with pytest.raises(AttributeError) as info:
        cate_to_cateBin("b", bins)
    assert info.value.__notes__ == [Glosset["1153"] % ("b", str(bins), "**")]


def test_column_lookup_equals_value_lookup():
    values = ["a", "c", "zz", None, np.nan, "None", " a ", -999, 3, "NoneOfAbove"]
    column = pd.Series(values, index=list("pqrstuvwxy"), name="JOB", dtype=object)
    found = cate_to_cateBin(column, BINS)
    assert found.name == "JOB" and list(found.index) == list(column.index)
    assert found.tolist() == [cate_to_cateBin(v, BINS) for v in values]
    assert found["q"] is COMBINED and found["r"] is COMBINED


@pytest.mark.parametrize(
    "column",
    [
        pd.Series([3.0, np.nan, 1.5, 3.0]),
        pd.Series([3, 1, 3], dtype="int64"),
        pd.Series(["b", None, "q"]),
        np.array(["b", "q", "b"]),
        pd.Index(["b", "q"]),
    ],
)
def test_column_kinds(column):
    bins = ["<1.5,b>", "<3.0,3,None>", "<**>"]
    found = cate_to_cateBin(column, bins)
    assert list(found) == [cate_to_cateBin(v, bins) for v in column]


def test_column_error_names_the_value_that_reached_the_bad_element():
    with pytest.raises(AttributeError) as info:
        cate_to_cateBin(pd.Series(["a", "q"]), ["<a>", ("<q>",)])
    assert info.value.__notes__ == [Glosset["1153"] % ("q", str(["<a>", ("<q>",)]), "**")]


def test_two_dimensional_values_are_refused():
    with pytest.raises(ValueError):
        cate_to_cateBin(np.array([["a"]]), ["<a>"])


ONE, ONE_F, NAN_B = "<1,A>", "<1.0,True,-0.0,0>", "<nan,B>"
TYPED_BINS = [ONE, ONE_F, NAN_B, "<None>", "<**>"]


@pytest.mark.parametrize(
    "values, expected",
    [
        # a whole-number float is also named by its integer: the first bin naming either takes it
        ([1, 1.0, 1, 1.0], [ONE, ONE, ONE, ONE]),
        ([1.5, 1, 1, 1.5], ["<**>", ONE, ONE, "<**>"]),
        ([True, 1, 1.0, "1", np.float64(1.0), "1.0"], [ONE_F, ONE, ONE, ONE, ONE, ONE_F]),
        ([0.0, -0.0, 0, False], [ONE_F, ONE_F, ONE_F, "<**>"]),
        ([None, np.nan, "None", pd.NA, "x"], ["<None>", NAN_B, "<None>", "<None>", "<**>"]),
    ],
)
def test_column_values_are_told_apart_by_type_and_text(values, expected):
    column = pd.Series(values, dtype=object)
    assert cate_to_cateBin(column, TYPED_BINS).tolist() == expected
    assert [cate_to_cateBin(v, TYPED_BINS) for v in values] == expected


def test_numbers_are_matched_by_the_text_python_writes():
    rng = np.random.default_rng(5)
    numbers = np.concatenate([rng.normal(0, 1e3, 200), rng.normal(0, 1e-6, 50), 10.0 ** rng.integers(-20, 20, 50),
                              [1e16, 1e-5, 0.1, 123456789012345678.0, -0.0, 5e-324]])
    bins = ["<" + str(float(v)) + ">" for v in numbers] + ["<**>"]
    found = cate_to_cateBin(pd.Series(numbers), bins)
    assert found.tolist() == bins[:-1]
    ints = pd.Series([0, -7, 2**62, -(2**63)], dtype="int64")
    assert cate_to_cateBin(ints, ["<" + str(v) + ">" for v in ints.tolist()] + ["<**>"]).tolist()[:4] == [
        "<" + str(v) + ">" for v in ints.tolist()]


@pytest.mark.parametrize("optimal", [False, True], ids=["FreqBin", "OptBin"])
def test_the_text_none_and_missing_values_keep_their_own_bins_on_every_path(optimal, capsys):
    rng = np.random.default_rng(1)
    c = pd.Series(rng.choice(["None", "x", "y"], 300).astype(object))
    c[::7] = np.nan
    X = pd.DataFrame({"c": c})
    y = pd.Series(rng.integers(0, 2, 300))
    if optimal:
        cut = Bins.OptBin(X, y, unorder_cate_vars={"c": None}, default_distr_min=0.01)
    else:
        cut = Bins.FreqBin(X, y, unorder_cate_vars={"c": None})
    assert sorted(cut["c"]) == sorted(["<x>", "<y>", "<None>", "{None}"])
    stats = Bins.get_bins_stats(X, y, cut)["c"]
    quantity = dict(zip(stats[Glosset["Bins"]], stats[Glosset["Quantity"]]))
    assert quantity["{None}"] == c.isna().sum() == 43 and quantity["<None>"] == (c == "None").sum() == 81
    # Each row's own bin, whatever the order of the bins (the table sorts "{None}" before "<None>").
    own = c.map({"None": "<None>", "x": "<x>", "y": "<y>"}).fillna("{None}")
    for bins in (cut["c"], stats[Glosset["Bins"]].tolist()):
        assert cate_to_cateBin(c, bins).tolist() == own.tolist()
    woe = dict(zip(stats[Glosset["Bins"]], stats["woe"]))
    assert Bins.trans_woe_value(X, {"c": stats})["c"].tolist() == own.map(woe).tolist()
    points = {b: float(k) for k, b in enumerate(stats[Glosset["Bins"]])}
    card = {"c": pd.DataFrame({Glosset["Bins"]: stats[Glosset["Bins"]], Glosset["Points"]: list(points.values())})}
    assert Brevant.get_X_score(card, X)[0]["c"].tolist() == own.map(points).tolist()
    assert [Brevant.get_row_score(card, {"c": v}) for v in c] == own.map(points).tolist()
    capsys.readouterr()


@pytest.mark.parametrize("cate_bins", ["<A>", "<A,**>", b"<A>"])
def test_bins_given_as_one_text_are_a_type_error_naming_cate_bins(cate_bins):
    # read letter by letter, "<A>" would give None for "A"
    with pytest.raises(TypeError) as info:
        cate_to_cateBin("A", cate_bins)
    assert str(info.value) == Glosset["4917"] % (type(cate_bins).__name__, repr(cate_bins))


SURROGATE = "A\ud800"


@pytest.mark.parametrize(
    "x, bins, expected",
    [
        (SURROGATE, ["<A>", "<**>"], "<**>"),  # named by no member: the wildcard bin
        (SURROGATE, ["<A>"], None),
        (SURROGATE, ["<A>", ["{-1}", "<B,**>"]], ["{-1}", "<B,**>"]),
        (pd.Series(["A", SURROGATE, "\udfff", None]), ["<A>", "{None}", "<**>"], ["<A>", "<**>", "<**>", "{None}"]),
        (pd.Series([SURROGATE, "B"]), ["<A>", "<B>"], [None, "<B>"]),
        (np.array([SURROGATE, "A"], dtype=object), ["<A>", "<**>"], ["<**>", "<A>"]),
    ],
    ids=["value", "no wildcard", "combine bin", "column", "column without wildcard", "array"],
)
def test_a_text_without_a_utf8_form_is_named_by_no_member(x, bins, expected):
    found = cate_to_cateBin(x, bins)
    assert (list(found) if isinstance(x, (pd.Series, np.ndarray)) else found) == expected


def test_a_wildcard_without_a_utf8_form_is_held_by_no_bin():
    assert cate_to_cateBin("q", ["<A>", "<**>"], wild=SURROGATE) is None
