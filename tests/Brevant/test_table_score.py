import copy

import numpy as np
import pandas as pd
import pytest
import exact_specials
from scoring_cards import plain_scores, random_card, random_data, snapshot, table

from quorvex import Brevant
from quorvex.Glosset import Glosset

NAN = float("nan")

# The descending list "[10,9)", "[9,4)", "[4,1]", "{-997}" in the order of its statistics.
DESC = table(["[4,1]", "[9,4)", "[10,9)", "{-997}"], [301.0, 302.0, 303.0, 304.0])
# Rows without a bin for missing values, and a top interval that does not widen.
OPEN_TOP = table(["[1.0,4.0)", "[4.0,10.0)", "{-997}"], [303.0, 321.0, 314.0])
EXAMPLE = {
    "x": table(["[1.0,4.0)", "[4.0,6.0)", "[6.0,9.0)", "[9.0,10.0]"], [303.0, 321.0, 314.0, 310.0]),
    "y": table(["<A,B,C>", "<a,b,c,**>"], [320.0, 306.0]),
}


def col_score(t, values, **kw):
    return Brevant._get_col_score({"v": t}, pd.Series(values, name="v", dtype=kw.pop("dtype", None)), **kw).tolist()


@pytest.mark.parametrize(
    "t, values, points",
    [
        # widened at both ends, every value keeps its own bin's points
        (DESC, [12.0, 0.0, 5.0, 9.5, -997.0, 4.0, 10.0], [303.0, 301.0, 302.0, 303.0, 304.0, 301.0, 303.0]),
        # one missing value, or one value past a top closed with ")", take the value fallback alone
        (OPEN_TOP, [2.0, NAN, 5.0, -997.0], [303.0, 303.0, 321.0, 314.0]),
        (OPEN_TOP, [2.0, 10.0, 5.0, 0.5], [303.0, 303.0, 321.0, 303.0]),
        # a missing value goes to the first bin holding None
        (table(["[0,5)", "[5,9]", "{-1,None}", "{None}"], [1.0, 2.0, 3.0, 4.0]), [NAN, -1, 9, 99], [3.0, 3.0, 2.0, 2.0]),
        # a member of a combine bin gives the combine bin's points
        (table([["[0,2)", "{-997}"], "[2,5)", ["[5,7)", "[7,9]"]], [5.0, 6.0, 7.0]), [-997, 8, 1, 6], [5.0, 7.0, 5.0, 7.0]),
        # two rows of one text: the first row's points
        (table(["[0,5)", "[5,9]", "[0,5)"], [10.0, 20.0, 30.0]), [1.0, 7.0], [10.0, 20.0]),
        # categories: holding set, wildcard, None bin
        (EXAMPLE["y"], ["B", "Z", " a ", None], [320.0, 306.0, 306.0, 306.0]),
        (table(["<A,B>", "<C>", "{None}"], [300.0, 310.0, 320.0]), ["A", "Z", NAN, "C"], [300.0, 300.0, 320.0, 310.0]),
        (table([["<A>", "{None}"], "<B,**>"], [300.0, 310.0]), [None, "Q", "A"], [300.0, 310.0, 300.0]),
        # the text "None" beside missing values: each to the bin naming it as such, in either order
        (table(["<x>", "{None}", "<None>"], [300.0, 310.0, 320.0]), ["None", NAN, None, "x"],
         [320.0, 310.0, 310.0, 300.0]),
        # the outer intervals by their bounds: "(9,4]" holds the lowest values, though it sorts first
        (table(["[10,9)", "[9,9]", "(9,4]"], [1.0, 2.0, 3.0]), [12.0, 2.0, 9.0, 9.5], [1.0, 3.0, 2.0, 1.0]),
    ],
)
def test_values_take_their_rows_points(t, values, points):
    before = snapshot({"v": t})
    assert col_score(t, values) == points
    assert snapshot({"v": t}) == before


def test_widening_leaves_the_card_and_a_shared_combine_bin_alone():
    comb = ["[9.0,10.0]", "{-997}"]
    t = table(["[1.0,9.0)", comb], [300.0, 310.0])
    assert col_score(t, [12.0, 0.0, -997]) == [310.0, 300.0, 310.0]
    assert comb == ["[9.0,10.0]", "{-997}"] and t[Glosset["Bins"]].iloc[1] is comb


@pytest.mark.parametrize(
    "err_handle, value_fb, column_fb",
    [(np.min, 303.0, 303.0), (np.max, 321.0, 321.0), (np.mean, 313.0, 938 / 3)],
)
def test_fallbacks_follow_err_handle(err_handle, value_fb, column_fb):
    # a value without a row is rounded to the decimals of the smallest points; a column that cannot
    # be labelled at all (a lookup that reaches an element that is no label) is not
    assert col_score(OPEN_TOP, [NAN, 5.0], err_handle=err_handle) == [value_fb, 321.0]
    broken = table(["<A>", 7, "<B,**>"], [303.0, 321.0, 314.0])
    assert col_score(broken, ["A", "Q"], err_handle=err_handle) == pytest.approx([column_fb] * 2)


@pytest.mark.parametrize(
    "values, dtype, shown",
    [
        ([1.5, 3.0, "abc"], None, "'abc'"),
        (["12.5", "3"], None, "'12.5'"),
        (["12.5", "3"], "str", "'12.5'"),
        ([1.5, b"7"], "object", "b'7'"),
    ],
)
def test_text_where_the_bins_are_intervals_is_refused(values, dtype, shown):
    X = pd.DataFrame({"z": [0] * len(values), "x": pd.Series(values, dtype=dtype)})
    with pytest.raises(TypeError) as err:
        Brevant.get_X_score(EXAMPLE, X)
    assert "x" in str(err.value) and shown in str(err.value)


def test_value_fallback_rounds_to_the_decimals_of_the_smallest_points():
    t = table(["<A>", "<B>"], [300.25, 310.5])
    assert col_score(t, ["Q"], err_handle=np.max) == [310.5]
    assert col_score(t, ["Q"], err_handle=lambda p: 310.123) == [310.12]


def test_categorical_value_without_wildcard_or_none_bin_falls_back_alone():
    t = table(["<A,B>", "<C>"], [300.0, 310.0])
    assert col_score(t, ["A", "Q", None, "C"]) == [300.0, 300.0, 300.0, 310.0]


@pytest.mark.parametrize("points", [["303", "321.0", " 314 "], [303, 321, 314]])
def test_points_held_as_texts_or_integers_score_as_numbers(points):
    t = table(OPEN_TOP[Glosset["Bins"]].tolist(), points)
    assert col_score(t, [5.0, 2.0, NAN]) == [321.0, 303.0, 303.0]


def test_name_given_explicitly_picks_the_table_and_names_the_result():
    card = {"x": EXAMPLE["x"], "y": EXAMPLE["y"]}
    s = Brevant._get_col_score(card, pd.Series([5.0, 20.0], index=["a", "b"], name="y"), name="x")
    assert s.name == "x" and s.index.tolist() == ["a", "b"] and s.tolist() == [321.0, 310.0]


@pytest.mark.parametrize("dtype", ["int64", "float32", "object", "bool"])
def test_column_types_that_hold_numbers(dtype):
    t = table(["[0,1)", "[1,5]"], [10.0, 20.0])
    values = [0, 1, 1, 0] if dtype == "bool" else [0, 1, 7, -3]
    expected = [10.0, 20.0, 20.0, 10.0]
    assert col_score(t, values, dtype=dtype) == expected


@pytest.mark.parametrize(
    "t, error",
    [
        (table(["[0,1]"], ["abc"]), ValueError),
        (table(["[0,1]"], [None]), TypeError),
        (EXAMPLE["x"].drop(columns=Glosset["Points"]), KeyError),
        (EXAMPLE["x"].drop(columns=Glosset["Bins"]), KeyError),
    ],
)
def test_tables_that_cannot_give_points_raise(t, error):
    with pytest.raises(error):
        Brevant.get_X_score({"v": t}, pd.DataFrame({"v": [1.0]}))


# A table without its points or bins, or with points that are no number, keeps its own error, noted with the
# variable and the column, in every scoring call.
SCORERS = {
    "table": lambda card: Brevant.get_X_score(card, pd.DataFrame({"LOAN": [1500.0, 3000.0]})),
    "column": lambda card: Brevant._get_col_score(card, pd.Series([1500.0], name="LOAN")),
    "record": lambda card: Brevant.get_row_score(card, {"LOAN": 1500.0}),
}


@pytest.mark.parametrize("scorer", SCORERS.values(), ids=SCORERS)
@pytest.mark.parametrize("columns, error, column", [
    ({"Bins": ["[1100,2000)", "[2000,90000]"], "Pts": [10.0, 20.0]}, KeyError, "Points"),
    ({"Bins": ["[1100,2000)", "[2000,90000]"], "Points": ["ten", 20.0]}, ValueError, "Points"),
    ({"Bin": ["[1100,2000)", "[2000,90000]"], "Points": [10.0, 20.0]}, KeyError, "Bins"),
], ids=["no points", "points as a word", "no bins"])
def test_a_table_that_gives_no_points_is_noted_with_the_variable_and_the_column(scorer, columns, error, column):
    renamed = {"Bins": Glosset["Bins"], "Points": Glosset["Points"]}
    card = {"LOAN": pd.DataFrame({renamed.get(k, k): v for k, v in columns.items()})}
    with pytest.raises(error) as err:
        scorer(card)
    assert err.value.__notes__ == [Glosset["3936"] % ("'LOAN'", repr(Glosset[column]))]
    # The error itself is the one reading the table gives.
    assert type(err.value) is error and (error is ValueError or err.value.args == (Glosset[column],))


def test_errors_of_err_handle_reach_the_caller():
    def broken(points):
        raise RuntimeError("no fallback")

    with pytest.raises(RuntimeError, match="no fallback"):
        col_score(OPEN_TOP, [NAN], err_handle=broken)
    assert col_score(OPEN_TOP, [5.0], err_handle=broken) == [321.0]  # asked only when needed


@pytest.mark.parametrize("returned", ["low", None, [1.0, 2.0], b"7"], ids=["text", "None", "two numbers", "bytes"])
@pytest.mark.parametrize("score", [
    lambda h: col_score(OPEN_TOP, [NAN, 5.0], err_handle=h),  # a value without a row
    lambda h: col_score(table(["<A>", 7], [303.0, 321.0]), ["Q"], err_handle=h),  # a column without labels
    lambda h: Brevant.get_X_score({"v": OPEN_TOP}, pd.DataFrame({"v": [NAN]}), err_handle=h),
    lambda h: Brevant.get_row_score({"v": EXAMPLE["y"].iloc[:1]}, {"v": "Z"}, err_handle=h),
], ids=["value fallback", "column fallback", "get_X_score", "get_row_score"])
def test_an_err_handle_that_gives_no_number_is_named(score, returned, capsys):
    with pytest.raises(TypeError) as info:
        score(lambda points: returned)
    assert str(info.value) == Glosset["4203"] % ("v", repr(returned))


@pytest.mark.parametrize(
    "args, error, text",
    [
        (([("x", EXAMPLE["x"])], pd.DataFrame({"x": [1.0]})), TypeError, "card"),
        ((EXAMPLE, {"x": [1.0]}), TypeError, "DataFrame"),
        ((EXAMPLE, pd.DataFrame({"x": [1.0]}), None, "min"), TypeError, "err_handle"),
    ],
)
def test_wrong_arguments_are_refused(args, error, text):
    with pytest.raises(error, match=text):
        Brevant.get_X_score(*args)


def test_table_scores_keep_the_order_and_index_of_x():
    X = pd.DataFrame({"z": [1, 2], "y": ["A", "q"], "x": [5.0, 0.0]}, index=[7, 3])
    scores, total = Brevant.get_X_score(EXAMPLE, X, cores=4)
    assert list(scores.columns) == ["y", "x"] and scores.index.tolist() == [7, 3]
    assert scores.to_numpy().tolist() == [[320.0, 321.0], [306.0, 303.0]]
    assert total.index.tolist() == [7, 3] and total.tolist() == [641.0, 609.0]


def test_table_without_card_variables_scores_zero():
    X = pd.DataFrame({"z": [1, 2, 3]}, index=list("abc"))
    scores, total = Brevant.get_X_score(EXAMPLE, X)
    assert scores.shape == (3, 0) and scores.index.tolist() == list("abc")
    assert total.tolist() == [0.0, 0.0, 0.0]


@pytest.mark.parametrize("columns, lacking", [
    (["z", "y", "x"], None),
    (["z", "y", "x_renamed"], ["x"]),  # a renamed model column: its points are lost on every row
    (["y"], ["x"]),
    (["z"], ["x", "y"]),
])
def test_the_card_s_variables_that_x_lacks_are_named_once_and_the_scores_stay(capsys, columns, lacking):
    X = pd.DataFrame({"z": [1, 2], "y": ["A", "q"], "x": [5.0, 0.0], "x_renamed": [5.0, 0.0]}, index=[7, 3])[columns]
    scores, total = Brevant.get_X_score(EXAMPLE, X)
    out = capsys.readouterr().out
    scored = [c for c in columns if c in EXAMPLE]
    assert list(scores.columns) == scored
    assert total.tolist() == scores.sum(axis=1).tolist()
    if lacking is None:
        assert out == ""
    else:
        assert out == Glosset["4790"] % (lacking,) + "\n"


@pytest.mark.parametrize("points", [[NAN, 2.0], [1.0, None]])
def test_missing_points_are_refused_naming_the_variable_and_bin(points):
    card = {"x": table(["[0,1)", ["[1,2]", "{-997}"]], points), "y": EXAMPLE["y"]}
    X = pd.DataFrame({"x": [0.5], "y": ["A"]})
    with pytest.raises(ValueError) as err:
        Brevant.get_X_score(card, X)
    bin_text = "[0,1)" if np.isnan(points[0]) else "['[1,2]', '{-997}']"
    assert "x" in str(err.value) and bin_text in str(err.value)
    with pytest.raises(ValueError, match="NaN"):
        Brevant.get_row_score(card, {"x": 0.5, "y": "A"})



@pytest.mark.parametrize("points, bin_text, shown", [
    ([float("inf"), 2.0], "[0,1)", "inf"),
    ([1.0, float("-inf")], "['[1,2]', '{-997}']", "-inf"),
])
def test_points_that_are_not_finite_are_refused_as_missing_ones_are(points, bin_text, shown):
    card = {"x": table(["[0,1)", ["[1,2]", "{-997}"]], points), "y": EXAMPLE["y"]}
    expected = Glosset["4941"] % ("x", bin_text, shown)
    with pytest.raises(ValueError) as err:
        Brevant.get_X_score(card, pd.DataFrame({"x": [0.5], "y": ["A"]}))
    assert str(err.value) == expected
    with pytest.raises(ValueError) as err:
        Brevant.get_row_score(card, {"x": 0.5, "y": "A"})
    assert str(err.value) == expected


@pytest.mark.parametrize("columns", [
    [("x", ""), ("y", "")],  # a single-column selection, X[["x"]], of a table with two levels
    [("x", "a"), ("y", "b")],
    [("x",), ("y",)],  # one level, whose labels are still tuples: every row scored 0
])
def test_column_labels_in_a_multiindex_are_refused_naming_x(columns):
    X = pd.DataFrame([[5.0, "A"]], columns=pd.MultiIndex.from_tuples(columns))
    with pytest.raises(TypeError) as err:
        Brevant.get_X_score(EXAMPLE, X)
    assert str(err.value) == Glosset["4942"] % (len(columns[0]), repr(columns[0]))


def test_points_each_finite_that_add_up_beyond_a_number_are_refused_naming_the_row():
    # Each bin's points are finite; their sum was an infinite score without a word.
    card = {"x": table(["[0,1)", ["[1,2]", "{-997}"]], [1e308, 1.0]), "y": table(["<A>", "<B,C>"], [1.5e308, 2.0])}
    X = pd.DataFrame({"x": [1.5, 0.5], "y": ["B", "A"]}, index=["p", "q"])
    with pytest.raises(ValueError) as err:
        Brevant.get_X_score(card, X)
    assert str(err.value) == Glosset["4946"] % ("the row 'q'", "inf")
    assert Brevant.get_row_score(card, {"x": 1.5, "y": "B"}) == 3.0
    with pytest.raises(ValueError) as err:
        Brevant.get_row_score(card, {"x": 0.5, "y": "A"})
    assert str(err.value) == Glosset["4946"] % ("the record", "inf")


def test_a_variable_that_x_repeats_is_refused():
    X = pd.DataFrame([[5.0, "A", 1.0]], columns=["x", "y", "x"])
    with pytest.raises(ValueError, match="2 columns named 'x'"):
        Brevant.get_X_score(EXAMPLE, X)
    # a repeated column that the points table does not name is left alone
    X = pd.DataFrame([[5.0, "A", 1, 2]], columns=["x", "y", "z", "z"])
    assert Brevant.get_X_score(EXAMPLE, X)[1].tolist() == [641.0]


@pytest.mark.parametrize("seed", range(12))
def test_random_cards_score_as_the_plain_scorer(seed):
    rng = np.random.default_rng(seed)
    card = random_card(rng)
    X = random_data(rng, 300)
    before = copy.deepcopy(snapshot(card))

    scores, total = Brevant.get_X_score(card, X)
    expected_scores, expected_total = plain_scores(card, X)
    pd.testing.assert_frame_equal(scores, expected_scores)
    assert total.tolist() == expected_total.tolist()
    assert snapshot(card) == before

    again, again_total = Brevant.get_X_score(card, X)
    pd.testing.assert_frame_equal(again, scores)
    assert again_total.tolist() == total.tolist()


@pytest.mark.parametrize("service", ["cut_by_bins", "cate_to_cateBin", "is_cate_bins"])
def test_services_of_the_users_own_score_as_the_modules(service, monkeypatch):
    rng = np.random.default_rng(40)
    card = random_card(rng, widening=True)
    X = random_data(rng, 400)
    expected = Brevant.get_X_score(card, X)
    own = getattr(Brevant, service)
    calls = []

    def counted(*args):
        calls.append(args[0])
        return own(*args)

    monkeypatch.setattr(Brevant, service, counted)
    scores, total = Brevant.get_X_score(card, X)
    pd.testing.assert_frame_equal(scores, expected[0])
    assert total.tolist() == expected[1].tolist()
    # a lookup of the user's own is asked for every value, a cutter for every column
    assert len(calls) == {"cut_by_bins": 3, "cate_to_cateBin": 2 * len(X), "is_cate_bins": 5}[service]


@pytest.mark.parametrize("values, dtype, label", exact_specials.CASES, ids=exact_specials.IDS)
def test_a_special_value_bin_scores_the_values_exactly_equal_to_its_number(values, dtype, label):
    t = table(["[0,10]", label], [1.0, 2.0])
    points = [2.0 if taken else 1.0 for taken in exact_specials.taken(values, dtype, label)]
    assert col_score(t, values, dtype=dtype) == points
    scores = Brevant.get_X_score({"v": t}, pd.DataFrame({"v": exact_specials.column(values, dtype)}))[0]
    assert scores["v"].tolist() == points
