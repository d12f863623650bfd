import copy
import types

import numpy as np
import pandas as pd
import pytest
import exact_specials
from scoring_cards import numeric_row, random_card, random_data, snapshot, table

from quorvex import Brevant, Cutter
from quorvex.Glosset import Glosset

NAN = float("nan")
X_BINS = ["[1.0,4.0)", "[4.0,6.0)", "[6.0,9.0)", "[9.0,10.0]"]


@pytest.fixture
def card():
    return {
        "x": table(X_BINS, [303.0, 321.0, 314.0, 310.0]),
        "y": table(["<A,B,C>", "<a,b,c,**>"], [320.0, 306.0]),
    }


def bins_of(card, name):
    return card[name][Glosset["Bins"]].tolist()


def test_records_of_the_example(card, capsys):
    assert Brevant.get_row_score(card, {"x": 5, "y": "B"}) == 641.0
    assert bins_of(card, "x") == X_BINS
    assert Brevant.get_row_score(card, {"x": 12, "y": "Z"}) == 616.0
    assert bins_of(card, "x") == Cutter.cut_by_bins(12, X_BINS)[2] == X_BINS[:3] + ["[9.0,12]"]
    assert capsys.readouterr().out == ""


def test_record_without_a_row_prints_and_falls_back(card, capsys):
    card["y"] = table(["<A,B,C>", "<a,b,c>"], [320.0, 306.0])
    assert Brevant.get_row_score(card, pd.Series({"x": 5, "y": "Z"})) == 627.0
    out = capsys.readouterr().out
    assert out.count("\n") > 1 and "y" in out and "Z" in out and "<a,b,c>" in out


def test_widening_moves_the_bounds_outward_only(card):
    Brevant.get_row_score(card, {"x": 0.5, "y": "A"})
    Brevant.get_row_score(card, {"x": -3.0, "y": "A"})
    Brevant.get_row_score(card, {"x": 0.0, "y": "A"})
    assert bins_of(card, "x") == ["[-3.0,4.0)"] + X_BINS[1:]


@pytest.mark.parametrize("own_cutter", [True, False])
def test_descending_card_widened_keeps_each_bins_own_points(own_cutter, monkeypatch):
    if not own_cutter:  # a cutter of the user's own returns the bins in sort order: each goes back to its row
        own = Brevant.cut_by_bins
        monkeypatch.setattr(Brevant, "cut_by_bins", lambda data, bins: own(data, bins))
    card = {"v": table(["[4,1]", "[9,4)", "[10,9)", "{-997}"], [301.0, 302.0, 303.0, 304.0])}
    scores = [Brevant.get_row_score(card, {"v": v}) for v in [12, 0, 5, 9.5, -997]]
    assert scores == [303.0, 301.0, 302.0, 303.0, 304.0]
    assert bins_of(card, "v") == ["[4,0]", "[9,4)", "[12,9)", "{-997}"]


@pytest.mark.parametrize("value", [12, 12.0, np.int64(12), np.float32(12.5), 10**30, -0.5])
def test_widened_bound_is_written_as_cutting_writes_it(value):
    bins = ["[0,5)", "[5,9]"]
    card = {"v": table(bins, [1.0, 2.0])}
    Brevant.get_row_score(card, {"v": value})
    if value == 10**30:
        # a whole number beyond int64 is refused by cutting; the record is scored as its float
        with pytest.raises(ValueError, match="beyond the whole numbers"):
            Cutter.cut_by_bins(value, bins)
        value = float(value)
    assert bins_of(card, "v") == Cutter.cut_by_bins(value, bins)[2]


def test_numeric_text_is_refused_as_cutting_refuses_it():
    bins = ["[0,5)", "[5,9]"]
    card = {"v": table(bins, [1.0, 2.0])}
    with pytest.raises(TypeError):
        Cutter.cut_by_bins("12", bins)
    with pytest.raises(TypeError):
        Brevant.get_row_score(card, {"v": "12"})
    assert bins_of(card, "v") == bins


def test_widened_combine_bin_is_a_new_list():
    comb = ["[9.0,10.0]", "{-997}"]
    card = {"v": table(["[1.0,9.0)", comb], [300.0, 310.0])}
    assert Brevant.get_row_score(card, {"v": 12.5}) == 310.0
    assert bins_of(card, "v") == ["[1.0,9.0)", ["[9.0,12.5]", "{-997}"]]
    assert comb == ["[9.0,10.0]", "{-997}"]


@pytest.mark.parametrize(
    "bins, value, points",
    [
        (["[0,5)", "[5,9]", "{-1000,None}"], NAN, 3.0),
        (["[0,5)", "[5,9]", "{-1000,None}"], None, 3.0),
        ([["[0,5)", "{None}"], "[5,9]", "{-1}"], NAN, 1.0),
        ([["[0,5)", "{-997}"], "[5,9]", "{-1}"], -997, 1.0),
        (["[0,5)", "[5,9]", "[0,5)"], 1, 1.0),  # two rows of one text: the first row
        (["<A>", "<B,**>", "{None}"], None, 3.0),
        (["<A>", "<B,**>", "{None}"], "Q", 2.0),
        (["<A>", ["<B>", "{None}"], "<C,**>"], NAN, 2.0),
        # the outer intervals by their bounds: "(9,4]" holds the lowest values, though it sorts first
        (["[10,9)", "[9,9]", "(9,4]"], 2, 3.0),
        (["[10,9)", "[9,9]", "(9,4]"], 12, 1.0),
        # the text "None" and a missing value each go to the bin naming them as such, in either order
        (["<x>", "<None>", "{None}"], NAN, 3.0),
        (["<x>", "<None>", "{None}"], "None", 2.0),
        (["<x>", "{None}", "<None>"], None, 2.0),
        (["<x>", "{None}", "<None>"], "None", 3.0),
    ],
)
def test_record_bins(bins, value, points, capsys):
    card = {"v": table(bins, [1.0, 2.0, 3.0])}
    assert Brevant.get_row_score(card, {"v": value}) == points
    assert capsys.readouterr().out == ""


def test_missing_number_without_a_none_bin_falls_back_and_leaves_the_card(capsys):
    card = {"v": table(["[0,5)", "[5,9]"], [300.0, 310.0])}
    assert Brevant.get_row_score(card, {"v": NAN}, err_handle=np.max) == 310.0
    assert "{None}" in capsys.readouterr().out
    assert bins_of(card, "v") == ["[0,5)", "[5,9]"]


def test_cutting_errors_reach_the_caller(card):
    card["z"] = table(["[0,5)", "[5,9)"], [1.0, 2.0])
    with pytest.raises(KeyError):
        Brevant.get_row_score(card, {"x": 12.0, "y": "A", "z": 9.5})
    assert bins_of(card, "x")[-1] == "[9.0,12.0]"  # variables before the failing one stay widened
    with pytest.raises(TypeError):
        Brevant.get_row_score(card, {"x": "high", "y": "A", "z": 1})


@pytest.mark.parametrize(
    "row, error",
    [
        ({"x": 5}, KeyError),
        ({"x": [5, 6], "y": "A"}, ValueError),
        ({"x": np.array([5.0]), "y": "A"}, ValueError),
        ([("x", 5), ("y", "A")], TypeError),
    ],
)
def test_records_that_cannot_be_scored_raise(card, row, error):
    with pytest.raises(error):
        Brevant.get_row_score(card, row)



@pytest.mark.parametrize("row", [
    {"x": 5, "Y": "A"},
    pd.Series({"x": 5, "Y": "A"}),
    types.MappingProxyType({"x": 5}),
], ids=["dict", "Series", "mapping"])
def test_a_record_that_lacks_a_variable_of_the_card_names_it(card, row):
    with pytest.raises(KeyError) as err:
        Brevant.get_row_score(card, row)
    assert err.value.args == (Glosset["4944"] % ("'y'",),)


@pytest.mark.parametrize("labels", [[("x", ""), ("y", "")], [("x",), ("y",)]], ids=["two levels", "one level"])
def test_a_record_with_labels_in_a_multiindex_is_refused_naming_row(card, labels):
    X = pd.DataFrame([[5.0, "A"]], columns=pd.MultiIndex.from_tuples(labels))
    with pytest.raises(TypeError) as err:
        Brevant.get_row_score(card, X.iloc[0])
    assert str(err.value) == Glosset["4943"] % (len(labels[0]), repr(labels[0]))


def test_empty_card_and_extra_keys(card):
    assert Brevant.get_row_score({}, {"x": 1}) == 0
    assert Brevant.get_row_score(card, {"x": 5, "y": "B", "other": "skipped"}) == 641.0


@pytest.mark.parametrize("seed", range(6))
def test_records_score_their_rows_total(seed, capsys):
    rng = np.random.default_rng(100 + seed)
    card = random_card(rng, widening=True)
    X = random_data(rng, 150)
    _, total = Brevant.get_X_score(card, X)
    kept = copy.deepcopy(card)
    for (label, row), expected in zip(X.iterrows(), total):
        assert Brevant.get_row_score(kept, row) == expected, label
    # the widened bins hold the data's extremes, row for row
    for name, t in kept.items():
        bins = t[Glosset["Bins"]].tolist()
        if name.startswith("n"):
            assert [numeric_row(bins, v) for v in X[name]] == [numeric_row(bins_of(card, name), v) for v in X[name]]


def test_number_in_no_bin_raises_in_record_scoring_only(capsys):
    card = {"v": table(["[0,5)", "[5,9)"], [1.0, 2.0])}
    X = pd.DataFrame({"v": [9.5, 1.0]})
    assert Brevant.get_X_score(card, X)[1].tolist() == [1.0, 1.0]
    with pytest.raises(KeyError):
        Brevant.get_row_score(card, X.iloc[0])
    assert snapshot(card) == snapshot({"v": table(["[0,5)", "[5,9)"], [1.0, 2.0])})


@pytest.mark.parametrize("value", ["high", "12.5", b"7"])
def test_text_for_interval_bins_names_the_variable_and_the_value(card, value):
    with pytest.raises(TypeError) as err:
        Brevant.get_row_score(card, {"x": value, "y": "A"})
    assert "x" in str(err.value) and repr(value) in str(err.value)
    assert bins_of(card, "x") == X_BINS


# ---------------------------------------------------------------- records scored again

B, P = Glosset["Bins"], Glosset["Points"]
RECORDS = [
    {"x": 5, "y": "B", "v": -997},
    {"x": 12.5, "y": "Z", "v": 3},  # widens x's top
    {"x": -2, "y": None, "v": NAN},  # widens x's bottom; missing category
    {"x": NAN, "y": "a", "v": 99},  # no bin for a missing x: notice and fallback
    {"x": 7, "y": " c ", "v": 8.5},
    {"x": True, "y": 1, "v": np.float64(4.0)},
    {"x": np.int64(9), "y": 1.0, "v": 2**60},
]


def edit_card(card, how):
    if how == "points in place":
        card["x"].loc[2, P] = 999.0
    elif how == "points by position":
        card["y"].iloc[1, 1] = 1.0
    elif how == "bins in place":
        card["x"].loc[1, B] = "[0.5,4.0)"
    elif how == "combine bin grows":  # 3 moves to the combine bin
        card["v"][B].iloc[1].append("{3}")
    elif how == "combine bin member":  # -997 is no special value any more
        card["v"][B].iloc[1][1] = "{-5}"
    elif how == "row added":
        card["y"].loc[9] = ["<Z>", 1.5]
    elif how == "points column replaced":
        card["x"][P] = card["x"][P] + 1
    elif how == "columns relabelled":
        card["v"].columns = pd.Index([B, P])
    elif how == "bins relabelled":
        card["v"].insert(2, "spare", np.array(["[0,5)", "[5,9]", "{-997}"], dtype=object))
        card["v"].columns = ["spare", P, B]
    elif how == "new table":
        card["x"] = table(["[0,6)", "[6,10]", "{None}"], [1.0, 2.0, 3.0])
    elif how == "variable added":
        card["w"] = table(["<B,**>", "<A>"], [7.0, 8.0])
    elif how == "variable removed":
        del card["y"]
    elif how == "variables reordered":
        card["y"] = card.pop("y")


def record_card():
    return {
        "x": table(X_BINS, [303.0, 321.0, 314.0, 310.0]),
        "y": table(["<A,B,C>", "<a,b,c,**>", "<1>"], [320.0, 306.0, 330.0]),
        "v": table(["[0,5)", ["[5,9]", "{-997}"], "{None}"], [11.0, 12.0, 13.0]),
    }


def score_all(card, records, plain, monkeypatch, capsys):
    """Scores of the records and the notices printed, by the cached path or, with a service of the
    user's own, by the plain one."""
    with monkeypatch.context() as m:
        if plain:
            own = Brevant.is_cate_bins
            m.setattr(Brevant, "is_cate_bins", lambda bins: own(bins))
        scores = [Brevant.get_row_score(card, r) for r in records]
    return scores, capsys.readouterr().out


@pytest.mark.parametrize(
    "how",
    ["points in place", "points by position", "bins in place", "combine bin grows", "combine bin member",
     "row added", "points column replaced", "columns relabelled", "bins relabelled", "new table", "variable added",
     "variable removed", "variables reordered"],
)
def test_records_scored_again_after_the_card_changes_as_the_plain_scorer(how, monkeypatch, capsys):
    kept, plain = record_card(), record_card()
    records = [dict(r, w="A") for r in RECORDS]
    for step in range(4):  # twice before the edit (the second time with bins widened before), twice after it
        if step == 2:
            edit_card(kept, how)
            edit_card(plain, how)
        assert score_all(kept, records, False, monkeypatch, capsys) == score_all(plain, records, True, monkeypatch,
                                                                                 capsys)
        assert snapshot(kept) == snapshot(plain)  # the widened bins written back alike


@pytest.mark.parametrize("service", ["cut_by_bins", "cate_to_cateBin"])
def test_replaced_services_are_called_for_every_record(service, monkeypatch):
    card = record_card()
    own = getattr(Brevant, service)
    calls = []

    def counted(*args):
        calls.append(args[0])
        return own(*args)

    Brevant.get_row_score(card, RECORDS[0])
    monkeypatch.setattr(Brevant, service, counted)
    expected = Brevant.get_row_score(record_card(), RECORDS[0])
    assert Brevant.get_row_score(card, RECORDS[0]) == expected
    assert len(calls) == (2 if service == "cut_by_bins" else 1) * 2


@pytest.mark.parametrize("values, dtype, label", exact_specials.CASES, ids=exact_specials.IDS)
def test_a_record_scores_in_a_special_value_bin_when_exactly_equal_to_its_number(values, dtype, label, capsys):
    column = exact_specials.column(values, dtype)
    for k, taken in enumerate(exact_specials.taken(values, dtype, label)):
        # as a Python number and as numpy's
        for value in (column.tolist()[k], column.to_numpy()[k]):
            card = {"v": table(["[0,10]", label], [1.0, 2.0])}
            assert Brevant.get_row_score(card, {"v": value}) == (2.0 if taken else 1.0)
    assert capsys.readouterr().out == ""
