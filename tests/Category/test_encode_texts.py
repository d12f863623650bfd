"""Coding of text columns: the per-category coding must give exactly what the row-by-row
coding gives (which runs whenever one of the module's services is replaced)."""
import numpy as np
import pandas as pd
import pytest

from quorvex import Category
from quorvex.Category import cate_to_num

NAN = float("nan")


def row_by_row(monkeypatch, *args, **kwargs):
    """The coding through the row-by-row path: a replaced service (here one that only
    forwards) keeps the per-category shortcut out."""
    own = Category._spec_del
    with monkeypatch.context() as m:
        m.setattr(Category, "_spec_del", lambda *a, **k: own(*a, **k))
        return cate_to_num(*args, **kwargs)


def same_result(got, expected):
    for g, e in zip(got, expected):
        pd.testing.assert_series_equal(g, e, check_exact=True, check_index_type=True, check_series_type=True)
        assert g.index.dtype == e.index.dtype and g.index.name == e.index.name
        # Cells keep their kind: codes are ints, raw values stay as they were (None is not NaN).
        assert [type(v) for v in g] == [type(v) for v in e]
        assert [v is None for v in g] == [v is None for v in e]


CASES = {
    "none_and_nan": (["b", "a", None, "c", "a", NAN, "b", None], [1, 0, 1, 0, 1, 0, 1, 1], {}),
    "repeated_labels_in_runs": (["x"] * 5 + ["y"] * 3 + ["x"] * 2, [1, 0, 0, 1, 0, 1, 1, 0, 0, 0], {}),
    "empty_strings": (["", "a", "", "b", ""], [1, 0, 1, 0, 0], {}),
    "one_category": (["only"] * 4, [0, 1, 0, 0], {}),
    "one_category_and_missing": (["only", None, "only"], [0, 1, 1], {}),
    "wildcard_text_in_data": (["**", "a", "b", "**"], [1, 0, 1, 1], {}),
    "wildcard_merges_small_ones": (
        ["a"] * 6 + ["b"] * 5 + ["c", "**", "d"],
        [1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0],
        {"unorder_combine_thv": 0.1},
    ),
    "threshold_keeps_every_category": (["a", "b", "a", "b"], [1, 0, 0, 0], {"unorder_combine_thv": 0.5}),
    "equal_event_rates_keep_sorted_order": (["d", "c", "b", "a"], [1, 1, 0, 0], {}),
    "no_event_at_all": (["q", "p", "q"], [0, 0, 0], {}),
    "descending": (["a", "b", "c", "a"], [1, 0, 1, 0], {"prob_asc": False}),
    "wider_characters": (["é", "中", "😀", "e", "中", "ab", "\u6261"], [1, 0, 1, 0, 0, 1, 0], {}),
    "texts_that_look_like_numbers": (["-999", "1", "1.0", "nan", "None"], [1, 0, 1, 0, 1], {"spec_value": ["{-999}"]}),
    "missing_values_named_special": (["a", None, "b", NAN], [0, 1, 1, 0], {"spec_value": ["{None}", "{-999}"]}),
    "own_wildcard": (["a", "b", "c"] * 3 + ["d"], [1, 0, 0, 0, 1, 0, 0, 0, 1, 1], {"unorder_combine_thv": 0.2, "wild": "OTHER"}),
    "no_wildcard_code": (["a", "b", "a"], [1, 0, 0], {"no_wild_treat": None}),
    "lowest_wildcard_code": (["a", "b", "a"], [1, 0, 0], {"no_wild_treat": "L"}),
    "own_event_value": (["a", "b", "a", "b"], ["bad", "good", "good", "bad"],
                        {"y_label": {"unevent": "good", "event": "bad"}}),
    "mixed_texts_and_numbers": ([1, "a", 2.5, None, "a"], [1, 0, 1, 0, 0], {}),
}


@pytest.mark.parametrize("dtype", [object, "str"])
@pytest.mark.parametrize("case", list(CASES))
def test_per_category_coding_equals_row_coding(monkeypatch, case, dtype):
    values, y, settings = CASES[case]
    if dtype == "str" and any(v is not None and not isinstance(v, str) and v == v for v in values):
        pytest.skip("a str column holds texts only")
    dat = pd.Series(values, dtype=dtype, name="grade", index=[10 * i + 3 for i in range(len(values))])
    got = cate_to_num(dat, y=y, **settings)
    same_result(got, row_by_row(monkeypatch, dat, y=y, **settings))


@pytest.mark.parametrize(
    "weight",
    [
        # Sums that depend on the order of the additions, shares on both sides of the threshold.
        [0.1, 0.7, 1e-9, 0.2, 0.3, 1e8, 0.1, 2.5, 0.05, 0.6],
        [1, 2, 3, 1, 2, 3, 1, 2, 3, 1],
        # A missing or infinite weight among the categories is left to the row path's rules.
        [0.1, NAN, 1.0, 0.2, 0.3, 1.0, 0.1, 2.5, 0.05, 0.6],
        [0.1, 0.2, 1.0, 0.2, 0.3, 1.0, 0.1, 2.5, 0.05, 0.6],
    ],
)
def test_weighted_coding_equals_row_coding(monkeypatch, weight):
    dat = pd.Series(["a", "b", "a", "c", "b", "a", None, "c", "d", "b"], dtype=object, name="job")
    y = [1, 0, 0, 1, 1, 0, 1, 0, 1, 0]
    for thv in (None, 0.05, 0.15):
        got = cate_to_num(dat, y=y, weight=weight, unorder_combine_thv=thv)
        same_result(got, row_by_row(monkeypatch, dat, y=y, weight=weight, unorder_combine_thv=thv))


def test_many_categories_and_rows_against_pandas(monkeypatch):
    # Enough distinct texts to grow the table of categories several times.
    rng = np.random.default_rng(5)
    labels = np.array([f"c{k:03d}" for k in range(700)] + ["", "é"], dtype=object)
    values = labels[rng.integers(0, len(labels), 20000)]
    values[rng.random(20000) < 0.05] = None
    y = (rng.random(20000) < 0.3).astype(int)
    dat = pd.Series(values, dtype=object, name="region")
    got = cate_to_num(dat, y=y, unorder_combine_thv=0.001)
    same_result(got, row_by_row(monkeypatch, dat, y=y, unorder_combine_thv=0.001))
    # And against the plain pandas statement of the coding.
    codes, encoder = got
    rows = dat.notna()
    rates = pd.Series(y)[rows.to_numpy()].groupby(dat[rows].to_numpy()).mean()
    shares = dat[rows].value_counts(normalize=True)
    kept = rates[shares.reindex(rates.index) >= 0.001]
    assert set(kept.index) <= set(encoder.index)
    assert encoder[kept.sort_values(kind="stable").index].is_monotonic_increasing
    assert codes[rows].astype(int).equals(dat[rows].map(lambda v: encoder[v if v in encoder.index else "**"]))


@pytest.mark.parametrize("dtype", [object, "str"])
@pytest.mark.parametrize(
    "settings",
    [
        {"y": [1, 0, 1]},  # one value short
        {"y": [1, 0, 1, 1], "unorder_combine_thv": "x"},
        {"y": [1, 0, 1, 1], "y_label": {"unevent": 0}},
        {"y": [1, 0, 1, 1], "spec_value": ["{a}"]},
    ],
)
def test_failures_carry_the_same_error_and_note(monkeypatch, settings, dtype):
    dat = pd.Series(["a", "b", None, "a"], dtype=dtype, name="g")

    def failure(run):
        with pytest.raises(Exception) as info:
            run(dat, **settings)
        return type(info.value), str(info.value), info.value.__notes__

    assert failure(cate_to_num) == failure(lambda *a, **k: row_by_row(monkeypatch, *a, **k))


ORDERED = {
    "letters_with_missing_and_specials": (["b", None, "a", "c", NAN, "b", "-999"], {"spec_value": ["{-999}"]}),
    "letters_descending": (["b", "a", "c", "é", "中", "ab", "\u6261"], {"letter_asc": False}),
    "letters_wildcard_in_data": (["b", "**", "a"], {"no_wild_treat": "L"}),
    "listed_with_unlisted_rows_coded_as_wildcard": (["red", "blue", "green", None, "pink"],
                                                    {"order_list": ["red", "**", "blue"]}),
    "listed_unlisted_rows_without_code": (["a", "b", None, "x", "NA", "x"],
                                          {"order_list": ["a", "b", "a"], "no_wild_treat": None}),
    "listed_with_odd_members": (["a", "b", "1", "c"], {"order_list": ["b", 1, None, "a", NAN], "no_wild_treat": "H"}),
    "listed_own_wildcard": (["x", "y", "z"], {"order_list": ["x", "OTHER"], "wild": "OTHER"}),
    "listed_all_categories": (["q", "p", "q", None], {"order_list": ["p", "q"], "no_wild_treat": "m"}),
    "listed_none_of_them": (["q", "p"], {"order_list": ["z"], "no_wild_treat": "M"}),
}


@pytest.mark.parametrize("dtype", [object, "str"])
@pytest.mark.parametrize("case", list(ORDERED))
def test_per_category_ordered_coding_equals_row_coding(monkeypatch, case, dtype):
    values, settings = ORDERED[case]
    dat = pd.Series(values, dtype=dtype, name="grade", index=[5 * i + 1 for i in range(len(values))])
    got = cate_to_num(dat, is_order=True, **settings)
    same_result(got, row_by_row(monkeypatch, dat, is_order=True, **settings))


@pytest.mark.parametrize(
    "settings",
    [
        # No entry to take the wildcard's code from; the note shows the rows already rewritten.
        {"order_list": [], "no_wild_treat": "M"},
        {"order_list": [["a"], "b"]},  # a member that cannot be looked up
    ],
)
def test_ordered_failures_carry_the_same_error_and_note(monkeypatch, settings):
    dat = pd.Series(["a", "b", None, "a"], dtype=object, name="g")

    def failure(run):
        with pytest.raises(Exception) as info:
            run(dat, is_order=True, **settings)
        return type(info.value), str(info.value), info.value.__notes__

    assert failure(cate_to_num) == failure(lambda *a, **k: row_by_row(monkeypatch, *a, **k))
