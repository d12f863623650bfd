import numpy as np
import pandas as pd
import pytest

from quorvex import Bins, Category
from quorvex.Category import cate_to_num
from quorvex.Glosset import Glosset


def repeat(table):
    """Rows from (category, rows, events) triples: data and target."""
    dat, y = [], []
    for cat, rows, events in table:
        dat += [cat] * rows
        y += [1] * events + [0] * (rows - events)
    return pd.Series(dat, name="job"), y


# Shares 0.50, 0.30, 0.15, 0.05; event rates 0.10, 0.30, 0.05, 0.50.
ABDE = [("A", 200, 20), ("B", 120, 36), ("D", 60, 3), ("E", 20, 10)]


def test_small_category_merges_into_wildcard_and_codes_follow_event_rate():
    dat, y = repeat(ABDE)
    codes, encoder = cate_to_num(dat, y=y, unorder_combine_thv=0.1)
    assert encoder.to_dict() == {"D": 1, "A": 2, "B": 3, "**": 4}
    assert codes.name == "__dat" and encoder.index.name == "__dat"
    assert codes[dat == "E"].eq(4).all() and codes[dat == "D"].eq(1).all()
    assert encoder.name is None and encoder.dtype == np.int64


@pytest.mark.parametrize(
    "thv, merged",
    [(0.05, False), (0.0500001, True), (0.01, False)],
)
def test_share_equal_to_threshold_stays(thv, merged):
    dat, y = repeat(ABDE)
    _, encoder = cate_to_num(dat, y=y, unorder_combine_thv=thv)
    assert ("E" in encoder.index) is not merged
    if not merged:
        # No category maps to the wildcard: "M" gives it the code of entry n div 2.
        assert list(encoder.index) == ["D", "A", "B", "E", "**"]
        assert encoder["**"] == 3


def test_threshold_above_every_share_leaves_the_wildcard_alone():
    dat, y = repeat(ABDE)
    codes, encoder = cate_to_num(dat, y=y, unorder_combine_thv=0.9)
    assert encoder.to_dict() == {"**": 1}
    assert codes.eq(1).all()


def test_descending_event_rate_and_own_event_value():
    dat, y = repeat(ABDE)
    y = ["bad" if v else "good" for v in y]
    _, encoder = cate_to_num(dat, y=y, y_label={"unevent": "good", "event": "bad"}, prob_asc=False,
                             no_wild_treat=None)
    assert encoder.to_dict() == {"E": 1, "B": 2, "A": 3, "D": 4}


def test_weights_decide_shares_and_event_rates():
    dat = pd.Series(["a", "a", "b", "b", "c"])
    y = [1, 0, 1, 0, 0]
    # Unweighted a and b tie; the weights make b riskier and c small.
    weight = [1.0, 1.0, 3.0, 1.0, 0.5]
    codes, encoder = cate_to_num(dat, y=y, weight=weight, unorder_combine_thv=0.1, no_wild_treat=None)
    assert encoder.to_dict() == {"**": 1, "a": 2, "b": 3}
    assert codes.tolist() == [2, 2, 3, 3, 1]


def test_rows_are_matched_by_position_when_index_labels_repeat():
    dat = pd.Series(["a", "b", "a", "b"], index=[7, 7, 7, 7])
    _, encoder = cate_to_num(dat, y=[1, 0, 1, 0], no_wild_treat=None)
    assert encoder.to_dict() == {"b": 1, "a": 2}


def test_hmeq_job_codes_ascend_with_event_rate(hmeq):
    codes, encoder = cate_to_num(hmeq["JOB"], y=hmeq["BAD"], no_wild_treat=None)
    rates = hmeq.groupby("JOB")["BAD"].mean().sort_values()
    assert list(encoder.index) == list(rates.index)
    assert codes.name == "__dat"
    # Missing jobs stay missing; every other row carries its job's code.
    assert codes[hmeq["JOB"].isna()].isna().all()
    known = hmeq["JOB"].notna()
    assert (codes[known].astype(int) == hmeq.loc[known, "JOB"].map(encoder)).all()


def test_unordered_without_target_is_refused_with_note():
    with pytest.raises(ValueError) as info:
        cate_to_num(["a", "b"])
    shares = Category.value_counts_weight(pd.Series(["a", "b"], name="__dat"))[1]
    assert info.value.__notes__ == [Glosset["1179"] % ("__dat", str(shares), False, "[]", "**")]


def test_a_missing_target_is_refused_naming_y_and_the_row(hmeq):
    # A row without a target is no non-event: its category's event rate would count it as one.
    with pytest.raises(ValueError) as info:
        cate_to_num(hmeq["JOB"], y=hmeq["BAD"].where(hmeq.index != 5))
    assert str(info.value) == Glosset["4035"] % ("y['BAD']", 5, 1)
    # The refusal the binning calls give for the same target.
    with pytest.raises(ValueError) as binning:
        Bins.FreqBin(hmeq[["JOB"]], hmeq["BAD"].where(hmeq.index != 5), unorder_cate_vars={"JOB": None})
    assert str(binning.value) == str(info.value)


@pytest.mark.parametrize("y_label, event, unevent", [(None, 1, 0), ({"unevent": "good", "event": "bad"}, "bad", "good")],
                         ids=["0 and 1", "texts"])
def test_a_row_without_a_weight_needs_no_target(y_label, event, unevent):
    # Such a row counts nowhere, so the coding is that of the other rows whatever its target.
    dat = pd.Series(["a", "b", "a", "c", "b", "a", None, "c", "b", "a"], name="job")
    y = pd.Series([event, unevent, None, event, event, unevent, event, unevent, None, unevent], dtype=object)
    weight = pd.Series([1.0, 2.0, np.nan, 1.0, 1.0, 0.5, 1.0, 1.0, np.nan, 1.0])
    codes, encoder = cate_to_num(dat, y=y, y_label=y_label, weight=weight)
    for filled in (event, unevent):
        again, encoder_again = cate_to_num(dat, y=y.fillna(filled), y_label=y_label, weight=weight)
        pd.testing.assert_series_equal(codes, again)
        pd.testing.assert_series_equal(encoder, encoder_again)
    assert encoder.index.tolist() == ["b", "a", "c", "**"]  # weighted event rates 1/3, 1/2.5, 1/2
    # Once the row holds a weight, it needs a target.
    weighed = weight.copy()
    weighed[2] = 1.0
    with pytest.raises(ValueError, match=r"has no target at row 2 \(1 missing in all\)"):
        cate_to_num(dat, y=y, y_label=y_label, weight=weighed)


@pytest.mark.parametrize("is_order", [False, True], ids=["by event rate", "ordered"])
def test_a_y_label_without_its_event_value_is_refused_naming_y_label(is_order):
    with pytest.raises(ValueError) as info:
        cate_to_num(pd.Series(["a", "b"], name="g"), is_order=is_order, y=[0, 1], y_label={"unevent": 0})
    assert str(info.value) == Glosset["4911"] % (repr({"unevent": 0}),)


@pytest.mark.parametrize(
    "letter_asc, expected",
    [(True, {"a": 1, "b": 2, "c": 3, "**": 2}), (False, {"c": 1, "b": 2, "a": 3, "**": 2})],
)
def test_ordered_by_letter(letter_asc, expected):
    codes, encoder = cate_to_num(["b", "a", "c"], is_order=True, letter_asc=letter_asc)
    assert encoder.to_dict() == expected
    assert list(encoder.index)[-1] == "**"
    assert codes.tolist() == [expected["b"], expected["a"], expected["c"]]


@pytest.mark.parametrize(
    "treat, n, wild_code",
    [("M", 4, 3), ("m", 4, 2), ("L", 4, 1), ("H", 4, 4), ("M", 5, 3), ("m", 5, 3), ("l", 4, None), (None, 4, None)],
)
def test_no_wildcard_treatment(treat, n, wild_code):
    cats = list("abcde")[:n]
    _, encoder = cate_to_num(cats, is_order=True, no_wild_treat=treat)
    assert ("**" in encoder.index) is (wild_code is not None)
    if wild_code is not None:
        assert list(encoder.index) == cats + ["**"] and encoder["**"] == wild_code


def test_order_list_with_wildcard_takes_unlisted_categories():
    codes, encoder = cate_to_num(["red", "blue", "green"], is_order=True, order_list=["red", "**", "blue"])
    assert encoder.to_dict() == {"red": 1, "**": 2, "blue": 3}
    assert codes.tolist() == [1, 3, 2]


def test_order_list_repeats_and_unlisted_rows_without_code():
    dat = pd.Series(["a", "b", None, "x", "NA"], index=list("vwxyz"), name="grade")
    before = dat.copy()
    codes, encoder = cate_to_num(dat, is_order=True, order_list=["a", "b", "a"], no_wild_treat=None)
    # "a" stands first but takes the code of its last occurrence; code 1 is nobody's.
    assert list(encoder.index) == ["a", "b"] and encoder.tolist() == [3, 2]
    assert codes.iloc[[0, 1, 3, 4]].tolist() == [3, 2, "**", "**"] and pd.isna(codes.iloc[2])
    assert list(codes.index) == list("vwxyz") and codes.name == "__dat"
    pd.testing.assert_series_equal(dat, before)


def test_special_values_keep_raw_values_in_a_numeric_column():
    dat = pd.Series([1, 2, 3, -999, np.nan])
    codes, encoder = cate_to_num(dat, is_order=True, order_list=[2, 1], spec_value=["{-999}"],
                                 no_wild_treat=None)
    assert encoder.to_dict() == {2: 1, 1: 2}
    assert codes.iloc[:4].tolist() == [2, 1, "**", -999] and np.isnan(codes.iloc[4])
    assert dat.tolist()[:4] == [1, 2, 3, -999]


def test_wildcard_text_in_the_data_is_a_category_of_its_own():
    codes, encoder = cate_to_num(["b", "**", "a"], is_order=True, no_wild_treat="L")
    assert encoder.to_dict() == {"**": 1, "a": 2, "b": 3}
    assert codes.tolist() == [3, 1, 2]


def test_own_wildcard_text():
    _, encoder = cate_to_num(["x", "y"], is_order=True, order_list=["x", "OTHER"], wild="OTHER")
    assert encoder.to_dict() == {"x": 1, "OTHER": 2}


@pytest.mark.parametrize("treat", ["M", "m"])
def test_no_category_for_the_middle_wildcard_code_is_an_error(treat):
    with pytest.raises(ValueError) as info:
        cate_to_num(["a", "b"], is_order=True, order_list=[], no_wild_treat=treat)
    assert len(info.value.__notes__) == 1


@pytest.mark.parametrize("treat", ["L", "H"])
@pytest.mark.parametrize(
    "dat, order_list, expected",
    [
        ([np.nan, -999.0], None, [np.nan, -999.0]),  # no category at all
        ([np.nan, -999.0], [], [np.nan, -999.0]),
        (["a", np.nan, "b"], [], [np.nan, np.nan, np.nan]),  # every category rewritten to the wildcard
    ],
)
def test_lowest_or_highest_code_of_no_category_is_missing(treat, dat, order_list, expected):
    codes, encoder = cate_to_num(pd.Series(dat, dtype=object), is_order=True, spec_value=["{-999}"],
                                 no_wild_treat=treat, order_list=order_list)
    assert list(encoder.index) == ["**"] and np.isnan(encoder["**"])
    assert pd.isna(codes.tolist()).tolist() == pd.isna(expected).tolist()
    assert [c for c in codes if not pd.isna(c)] == [e for e in expected if not pd.isna(e)]


def test_equal_frequency_bins_of_a_column_without_categories():
    X = pd.DataFrame({"c": pd.Series([np.nan, -999.0, -999.0, np.nan], dtype=object)})
    bins = Bins.FreqBin(X, default_spec_value=["{-999}"], order_cate_vars={"c": None}, default_no_wild_treat="L")
    assert bins == {"c": ["{-999}", "{None}"]}


@pytest.mark.parametrize("name, shown", [("mixed", "mixed"), (None, "__dat")], ids=["named", "unnamed"])
def test_unsortable_categories_fail_with_note_naming_the_column(name, shown):
    # The note named the codes' own column, "__dat", whatever the caller's column was called.
    dat = pd.Series(["a", 1, "b"], name=name, dtype=object)
    with pytest.raises(TypeError) as info:
        cate_to_num(dat, is_order=True, spec_value=["{-999}"], wild="?")
    (note,) = info.value.__notes__
    shares = Category.value_counts_weight(dat.rename(shown))[1]
    assert note == Glosset["1179"] % (shown, str(shares), True, str(["{-999}"]), "?")


def test_failure_note_when_the_data_never_became_a_series(monkeypatch):
    def broken(*args):
        raise KeyError("no series")

    monkeypatch.setattr(Category, "to_series", broken)
    with pytest.raises(KeyError) as info:
        cate_to_num(["a"], is_order=True)
    assert "__dat" in info.value.__notes__[0]


def test_failure_note_shows_the_column_after_merging(monkeypatch):
    def broken(*args, **kwargs):
        raise RuntimeError("no event rates")

    monkeypatch.setattr(Category, "value_counts_weight_y", broken)
    dat, y = repeat(ABDE)
    with pytest.raises(RuntimeError) as info:
        cate_to_num(dat, y=y, unorder_combine_thv=0.1)
    merged = dat.where(dat != "E", "**").astype(object)
    shares = Category.value_counts_weight(merged)[1]
    assert info.value.__notes__ == [Glosset["1179"] % ("job", str(shares), False, "[]", "**")]


# ---------------------------------------------------------------- categories written alike


@pytest.mark.parametrize(
    "values, order_list, pair",
    [
        ([1, "1", "a"] * 4, None, ("1", "'1'")),
        (["2", 2.0, "b"] * 4, None, ("'2'", "2.0")),
        ([True, "True", "c"] * 4, None, ("True", "'True'")),
        (["x", 5, "y"] * 4, ["x", 5, "5"], ("5", "'5'")),
    ],
)
def test_categories_written_alike_are_refused(values, order_list, pair):
    dat = pd.Series(values, dtype=object, name="C")
    y = pd.Series([k % 2 for k in range(len(values))])
    with pytest.raises(ValueError) as info:
        cate_to_num(dat, is_order=order_list is not None, order_list=order_list, y=y)
    text = str(info.value)
    assert text.startswith("C:") and all(v in text for v in pair)


def test_optimal_bins_refuse_a_column_holding_1_and_the_text_1():
    # the example: two bins both labelled <1>, their rows then merged under one label
    X = pd.DataFrame({"C": pd.Series([1, "1", "a"] * 66 + [None] * 2, dtype=object)})
    y = pd.Series(np.random.default_rng(0).integers(0, 2, len(X)))
    with pytest.raises(ValueError, match=r"C: the categories .*'1'"):
        Bins.OptBin(X, y, unorder_cate_vars={"C": None})
