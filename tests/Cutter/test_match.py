import numpy as np
import pandas as pd
import pytest
import exact_specials

from quorvex.Cutter import _ext_bins, cut_by_bins

ASC = ["[1.0,4.0)", "[4.0,6.0)", "[6.0,9.0)", "[9.0,10.0]", "{-997}", "{-1000,None}"]


def test_labels_widening_and_returned_list():
    data = pd.Series([0.5, 4.0, 10.0, 12.0, -997, -1000, np.nan], index=list("abcdefg"))
    given = list(ASC)
    labels, changed, bins = cut_by_bins(data, given)
    assert labels.tolist() == [
        "[0.5,4.0)", "[4.0,6.0)", "[9.0,12.0]", "[9.0,12.0]", "{-997}", "{-1000,None}", "{-1000,None}",
    ]
    assert labels.index.tolist() == list("abcdefg") and labels.name is None and labels.dtype == object
    assert changed is True
    assert bins == ["[0.5,4.0)", "[4.0,6.0)", "[6.0,9.0)", "[9.0,12.0]", "{-997}", "{-1000,None}"]
    assert given == ASC and bins is not given
    assert labels["c"] is labels["d"]  # one object per bin


def test_uncovered_missing_values_get_a_none_bin_last():
    labels, changed, bins = cut_by_bins([2.0, np.nan], ASC[:5])
    assert labels == ["[1.0,4.0)", "{None}"]
    assert changed is True and bins[-1] == "{None}" and len(bins) == 6


def test_missing_values_take_a_label_holding_none():
    labels, changed, bins = cut_by_bins([np.nan, 5.0, None], ["[1.0,6.0]", "{-1000,None}"])
    assert labels == ["{-1000,None}", "[1.0,6.0]", "{-1000,None}"]
    assert changed is False and "{None}" not in bins


def test_combine_bin_is_the_label_of_all_its_members():
    comb = ["[9.0,10.0]", "{-997}"]
    labels, changed, bins = cut_by_bins((9.5, -997, 1.0), ["[1.0,4.0)", "[4.0,9.0)", comb])
    assert isinstance(labels, tuple)
    assert labels[0] == comb and labels[0] is labels[1] and labels[2] == "[1.0,4.0)"
    assert changed is False and bins[-1] is comb


def test_widening_a_combine_bin_leaves_the_callers_list_alone():
    comb = ["[9.0,10.0]", "{-997}"]
    labels, changed, bins = cut_by_bins([12.0, -997], ["[1.0,9.0)", comb])
    assert labels[0] == ["[9.0,12.0]", "{-997}"] and labels[0] is labels[1]
    assert bins[1] is labels[0]
    assert changed is True and comb == ["[9.0,10.0]", "{-997}"]


def test_integer_labels_stay_integer():
    labels, changed, bins = cut_by_bins(pd.Series(range(13)), ["[1,4)", "[4,10]"])
    assert bins == ["[0,4)", "[4,12]"] and changed is True
    assert labels.iloc[0] == "[0,4)" and labels.iloc[12] == "[4,12]"


@pytest.mark.parametrize("column, widened", [
    (pd.Series([0, 12], dtype=object), ["[0,4)", "[4,12]"]),
    (pd.Series([0, None, 12], dtype=object), ["[0,4)", "[4,12]", "{None}"]),
    (pd.Series([np.int64(0), True, 12], dtype=object), ["[0,4)", "[4,12]"]),
    (pd.Series([0, 12.0], dtype=object), ["[0,4)", "[4,12.0]"]),  # a float among them: each as itself
    (pd.Series([0, 12], dtype="Int64"), ["[0,4)", "[4,12]"]),
    (pd.Series([0, None, 12], dtype="Int64"), ["[0,4)", "[4,12]", "{None}"]),
], ids=["ints as objects", "with None", "numpy int and bool", "with a float", "Int64", "Int64 with NA"])
def test_whole_numbers_of_any_column_widen_as_integers(column, widened):
    labels, changed, bins = cut_by_bins(column, ["[1,4)", "[4,9]"])
    assert bins == widened and changed is True
    assert labels.iloc[0] == widened[0] and labels.iloc[-1] == widened[1]


@pytest.mark.parametrize(
    "values, low, high",
    [([0.25, 20.0], "0.25", "20.0"), ([-np.inf, np.inf], "-inf", "inf"), ([1e-05, 3e16], "1e-05", "3e+16")],
)
def test_widening_writes_the_extremes_as_python_does(values, low, high):
    _, _, bins = cut_by_bins(values, ["[1.0,4.0)", "[4.0,10.0]"])
    assert bins == [f"[{low},4.0)", f"[4.0,{high}]"]


def test_descending_list():
    labels, changed, bins = cut_by_bins(pd.Series([10, 9, 4, 1, -997]), ["[10,9)", "[9,4)", "[4,1]", "{-997}"])
    assert labels.tolist() == ["[10,9)", "[9,4)", "[4,1]", "[4,1]", "{-997}"]
    assert changed is False and bins == ["{-997}", "[10,9)", "[9,4)", "[4,1]"]
    _, changed, bins = cut_by_bins([12, 0], ["[10,9)", "[9,4)", "[4,1]"])
    assert changed is True and bins == ["[12,9)", "[9,4)", "[4,0]"]


def test_open_outer_bounds_are_never_widened():
    labels, changed, bins = cut_by_bins([2.0, 9.5], ["(1.0,4.0]", "(4.0,10.0)"])
    assert changed is False and bins == ["(1.0,4.0]", "(4.0,10.0)"]
    with pytest.raises(KeyError, match="10.0"):
        cut_by_bins([10.0], ["[1.0,4.0)", "[4.0,10.0)"])
    with pytest.raises(KeyError):
        cut_by_bins([0.5], ["(1.0,4.0]"])


def test_first_matching_label_wins_and_specials_before_intervals():
    labels, _, _ = cut_by_bins([-5.0, 2.0], ["[-10.0,5.0]", "{-5,-6}", "{-5}"])
    assert labels == ["{-5,-6}", "[-10.0,5.0]"]


@pytest.mark.parametrize(
    "data, bins, labels, bins_out",
    [
        (pd.Series([], dtype=float), ["{-1}", "[1,2]"], [], ["[1,2]", "{-1}"]),
        ([np.nan, None], ["[1.0,2.0]"], ["{None}", "{None}"], ["[1.0,2.0]", "{None}"]),
        ([np.nan], [], ["{None}"], ["{None}"]),
        ([1.0, 2.0], ["{-1}", "{None}"], None, None),
    ],
)
def test_edge_inputs(data, bins, labels, bins_out):
    if labels is None:
        with pytest.raises(KeyError):
            cut_by_bins(data, bins)
        return
    got, _, out = cut_by_bins(data, bins)
    assert list(got) == labels and out == bins_out


@pytest.mark.parametrize(
    "bins, error",
    [
        (["{__import__('os').system('true')}"], ValueError),
        (["{-997"], ValueError),
        (["[1.0;4.0)"], ValueError),
        (["[1.0,x)"], ValueError),
        (["oops"], ValueError),
        ([1.5], AttributeError),
    ],
)
def test_malformed_bins_raise(bins, error):
    with pytest.raises(error):
        cut_by_bins([1.0], bins)


def test_special_members_read_as_literals():
    bins = ["{ -999 , 1_000 , 2.5e-1 }", "{+7}", "[0.0,1.0]"]
    labels, _, _ = cut_by_bins([1000, -999, 0.25, 7, 0.5], bins)
    assert labels == [bins[0], bins[0], bins[0], "{+7}", "[0.0,1.0]"]


def test_text_values_are_refused():
    with pytest.raises(TypeError):
        cut_by_bins(["a"], ["[1.0,2.0]"])


def test_hmeq_column_against_searchsorted(hmeq):
    col = hmeq["DEBTINC"]
    bins = ["[5.0,20.0)", "[20.0,30.0)", "[30.0,40.0)", "[40.0,100.0]"]
    labels, changed, out = cut_by_bins(col, bins)
    assert changed is True  # both outer edges widened and missing values found
    assert out == [f"[{col.min()},20.0)", "[20.0,30.0)", "[30.0,40.0)", f"[40.0,{col.max()}]", "{None}"]
    position = np.searchsorted([20.0, 30.0, 40.0], col.to_numpy(), side="right")
    expected = np.where(col.isna(), "{None}", np.array(out[:4], dtype=object)[np.minimum(position, 3)])
    assert labels.tolist() == expected.tolist()


@pytest.mark.parametrize(
    "members, values, expected, changed",
    [
        (["[1.0,4.0)", "[4.0,9.0]"], [1.0, 9.0], ["[1.0,4.0)", "[4.0,9.0]"], False),
        (["[2.0,5.0]"], [1.0, 7.0], ["[1.0,7.0]"], True),
        (["[9.0,9.0]"], [1.0, 12.0], ["[12.0,1.0]"], True),
        (["{-1}", "{-2}"], [1.0], ["{-1}", "{-2}"], False),
        (["(1.0,4.0]"], [0.5, 3.0], ["(1.0,4.0]"], False),
        (["[1.0,9.0)", "[9.0,10.0)"], [1.0, 12.0], ["[1.0,9.0)", "[9.0,10.0)"], False),
        (["[4.0,9.0]", "{-1}", "[1.0,4.0)"], [], ["[1.0,4.0)", "[4.0,9.0]", "{-1}"], False),
    ],
)
def test_ext_bins(members, values, expected, changed):
    ser_bin = pd.Series(members, index=members, dtype=object)
    out, flag = _ext_bins(pd.Series(values, dtype=float), ser_bin)
    assert out.index.tolist() == expected and out.tolist() == expected and flag is changed
    assert ser_bin.index.tolist() == members


def test_ext_bins_rewrites_a_combine_member_under_every_member():
    comb = ["[9.0,10.0]", "{-997}"]
    ser_bin = pd.Series([comb, comb, "[1.0,9.0)"], index=comb + ["[1.0,9.0)"], dtype=object)
    out, flag = _ext_bins(pd.Series([1.0, 12.0]), ser_bin)
    assert flag is True and "[9.0,12.0]" in out.index
    assert out["[9.0,12.0]"] == ["[9.0,12.0]", "{-997}"] and out["[9.0,12.0]"] is out["{-997}"]


MANY = [1, 2, 3, 7, 8, 31, 63, 64, 200]


def _edge_labels(n_bins, descending, last_closed=True):
    edges = np.arange(n_bins + 1, dtype=float) * 2 - n_bins
    close = "]" if last_closed else ")"
    if descending:  # "[b,a)" takes b >= x > a, the last "[e1,e0]" takes e0 too
        bins = [f"[{b},{a})" for a, b in zip(edges[1:-1], edges[2:])][::-1] + [f"[{edges[1]},{edges[0]}{close}"]
    else:
        bins = [f"[{a},{b})" for a, b in zip(edges[:-2], edges[1:-1])] + [f"[{edges[-2]},{edges[-1]}{close}"]
    return edges, bins


@pytest.mark.parametrize("n_bins", MANY)
@pytest.mark.parametrize("descending", [False, True])
def test_many_bins_against_searchsorted(n_bins, descending):
    edges, bins = _edge_labels(n_bins, descending)
    values = np.concatenate([edges, edges[:-1] + 0.5, edges[:-1] + 1.999, [np.nan, -997.0, 997.0]])
    np.random.default_rng(n_bins).shuffle(values)
    if descending:
        index = np.maximum(np.searchsorted(edges, values, side="left") - 1, 0)
        by_index = bins[::-1]
    else:
        index = np.minimum(np.searchsorted(edges, values, side="right") - 1, n_bins - 1)
        by_index = bins
    labels, changed, out = cut_by_bins(pd.Series(values), bins + ["{-997}", "{997}"])
    expected = ["{None}" if np.isnan(v) else "{%d}" % v if abs(v) == 997 else by_index[i] for v, i in zip(values, index)]
    assert labels.tolist() == expected
    specials = ["{-997}", "{997}"]
    assert changed is True and out == (specials + bins if descending else bins + specials) + ["{None}"]


@pytest.mark.parametrize("n_bins", MANY)
@pytest.mark.parametrize("beyond", [np.inf, 1000.0])
def test_a_value_beyond_an_open_top_has_no_bin(n_bins, beyond):
    _, bins = _edge_labels(n_bins, False, last_closed=False)
    with pytest.raises(KeyError):
        cut_by_bins([0.0, beyond], bins + ["{-997}"])


@pytest.mark.parametrize("special", [[], ["{-997}"]])
@pytest.mark.parametrize(
    "values, bins, widened",
    [
        ([-0.0, 0.0, 5.0], ["[1,4)", "[4,9]"], "[-0.0,4)"),
        ([0.0, -0.0, 5.0], ["[1,4)", "[4,9]"], "[0.0,4)"),
        ([1.0, -0.0, 0.0], ["[9,4)", "[4,2]"], "[4,-0.0]"),
        ([1.0, 0.0, -0.0], ["[9,4)", "[4,2]"], "[4,0.0]"),
    ],
)
def test_a_zero_extreme_is_written_as_the_first_zero(values, bins, widened, special):
    _, changed, out = cut_by_bins(values + [-997.0] * len(special), bins + special)
    assert changed is True and widened in out


def test_float32_values_compare_with_the_bounds_as_pandas_does():
    x = pd.Series([0.5, 0.7, 0.9, 0.3], dtype="float32")
    bins = ["[0.3,0.7)", "[0.7,0.9]"]
    labels, changed, out = cut_by_bins(x, bins)
    # pandas compares a float32 column with a float bound in float32: 0.7 is in the second bin
    assert (x >= 0.7).tolist() == [False, True, True, False]
    assert labels.tolist() == ["[0.3,0.7)", "[0.7,0.9]", "[0.7,0.9]", "[0.3,0.7)"]
    assert changed is False and out == bins


def test_float32_maximum_beyond_the_top_falls_in_its_widened_bin():
    labels, changed, out = cut_by_bins(pd.Series([0.0, 0.1], dtype="float32"), ["[0.0,0.05]"])
    assert labels.tolist() == ["[0.0,0.1]", "[0.0,0.1]"] and changed is True and out == ["[0.0,0.1]"]


def test_a_number_no_double_equals_leaves_inf_to_the_intervals():
    big = "{" + "9" * 400 + "}"
    labels, changed, out = cut_by_bins(pd.Series([np.inf, 5.0]), ["[0,10]", big])
    assert labels.tolist() == ["[0,inf]", "[0,inf]"] and changed and out == ["[0,inf]", big]


@pytest.mark.parametrize("values, dtype, label", exact_specials.CASES, ids=exact_specials.IDS)
def test_a_special_value_label_takes_the_values_exactly_equal_to_its_number(values, dtype, label):
    labels, _, out = cut_by_bins(exact_specials.column(values, dtype), ["[0,10]", label])
    assert [b == label for b in labels] == exact_specials.taken(values, dtype, label)
    # every other value is the interval's, widened over it
    assert all(b == out[0] for b in labels if b != label)
