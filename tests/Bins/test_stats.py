import math

import numpy as np
import pandas as pd
import pytest
import exact_specials

from quorvex import Bins, Cutter
from quorvex.Glosset import Glosset

COLUMNS = ["Bins", "Quantity", "Distribution", "Unevent", "Event", "Event rate", "woe", "IV"]
BINS = ["[1.0,4.0)", "[4.0,9.0)", "[9.0,9.0]"]


@pytest.fixture
def small():
    X = pd.DataFrame({"v": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 8.0, 9.0]})
    y = pd.Series([0, 1, 0, 0, 0, 1, 0, 1])
    return X, y


def test_table_with_target(small):
    X, y = small
    bins = {"v": list(BINS)}
    stat = Bins.get_bins_stats(X, y, bins)["v"]
    assert list(stat.columns) == [Glosset[c] for c in COLUMNS[:6]] + ["woe", "IV"]
    assert list(stat.index) == [1, 2, 3]
    assert list(stat["Bins"]) == BINS
    assert list(stat["Quantity"]) == [3, 4, 1]
    assert list(stat["Distribution"]) == [0.375, 0.5, 0.125]
    assert list(stat["Unevent"]) == [2, 3, 0]
    assert list(stat["Event"]) == [1, 1, 1]
    assert list(stat["Event rate"]) == [0.3333, 0.25, 1.0]
    assert list(stat["woe"]) == [-0.1823, -0.5878, 7.4186]
    assert list(stat["IV"]) == [2.6403] * 3
    assert bins == {"v": BINS}


def test_table_without_target(small):
    X, _ = small
    stat = Bins.get_bins_stats(X, bins={"v": list(BINS)})["v"]
    assert list(stat.columns) == ["Bins", "Quantity", "Distribution"]
    assert list(stat["Quantity"]) == [3, 4, 1]
    assert list(stat["Distribution"]) == [0.375, 0.5, 0.125]


def test_column_names_follow_the_message_mapping(small, monkeypatch):
    X, y = small
    monkeypatch.setitem(Glosset, "Event rate", "Taux")
    stat = Bins.get_bins_stats(X, y, {"v": list(BINS)})["v"]
    assert "Taux" in stat.columns and "Event rate" not in stat.columns


def test_fractional_weights_keep_event_rates_within_one():
    # One event row of weight 0.4 in the first bin, ten rows of weight 1 (two
    # events) in the second.
    X = pd.DataFrame({"v": [1.0] + [5.0] * 10})
    y = pd.Series([1, 1, 1] + [0] * 8)
    w = pd.Series([0.4] + [1.0] * 10)
    stat = Bins.get_bins_stats(X, y, {"v": ["[1.0,3.0)", "[3.0,9.0]"]}, w)["v"]
    assert list(stat["Quantity"]) == [0, 10]
    assert list(stat["Event"]) == pytest.approx([0.4, 2.0])
    assert list(stat["Unevent"]) == pytest.approx([0.0, 8.0])
    assert list(stat["Event rate"]) == [1.0, 0.2]
    all_event, all_unevent = 2.4, 10.4 - 2.4  # the total weight as it is, not rounded
    expected_woe = [math.log((e / all_event) / (max(u, 0.001) / all_unevent)) for e, u in [(0.4, 0.0), (2, 8)]]
    assert list(stat["woe"]) == pytest.approx(expected_woe, abs=1e-4)
    assert w.name == "__weight"


@pytest.mark.parametrize("weight, quantity", [(1.25, 2), (1.75, 4), (0.2, 0)])
def test_one_bin_of_fractional_weights_holds_the_whole_share_and_no_information(weight, quantity):
    # One event and one non-event in the only bin: whatever the weights, the bin holds every row's
    # weight (share 1) and tells events from non-events not at all (woe 0, IV 0). Only the count
    # shown is a whole number, rounded half to even.
    X = pd.DataFrame({"v": [1.0, 2.0]})
    stat = Bins.get_bins_stats(X, pd.Series([0, 1]), {"v": ["[1.0,2.0]"]}, pd.Series([weight] * 2))["v"]
    assert stat["Quantity"].iloc[0] == quantity
    assert stat["Distribution"].iloc[0] == 1.0
    assert stat["Event"].iloc[0] == stat["Unevent"].iloc[0] == weight
    assert stat["woe"].iloc[0] == 0.0 and stat["IV"].iloc[0] == 0.0


def test_shares_of_fractional_weights_add_up_to_one():
    # Weights of 1/3 each: the total (7/3 for seven rows) is no whole number.
    X = pd.DataFrame({"v": [1.0, 1.5, 2.0, 5.0, 6.0, 7.0, 8.0]})
    y = pd.Series([0, 1, 0, 0, 1, 1, 0])
    stat = Bins.get_bins_stats(X, y, {"v": ["[1.0,3.0)", "[3.0,9.0]"]}, pd.Series([1 / 3] * 7))["v"]
    assert list(stat["Distribution"]) == [round(3 / 7, 4), round(4 / 7, 4)]
    unweighted = Bins.get_bins_stats(X, y, {"v": ["[1.0,3.0)", "[3.0,9.0]"]})["v"]
    assert list(stat["woe"]) == list(unweighted["woe"])  # equal weights change no WOE
    assert stat["IV"].iloc[0] == unweighted["IV"].iloc[0]


def test_rows_without_target_count_only_in_the_total():
    X = pd.DataFrame({"v": [1.0, 2.0, 5.0, 6.0]})
    stat = Bins.get_bins_stats(X, pd.Series([1, np.nan, 0, 0]), {"v": ["[1.0,4.0)", "[4.0,9.0]"]})["v"]
    assert list(stat["Quantity"]) == [1, 2]
    assert list(stat["Distribution"]) == [0.25, 0.5]
    assert list(stat["Event rate"]) == [1.0, 0.0]


def test_without_target_quantity_is_truncated():
    X = pd.DataFrame({"v": [1.0, 1.5, 5.0]})
    stat = Bins.get_bins_stats(X, None, {"v": ["[1.0,3.0)", "[3.0,9.0]"]}, pd.Series([0.3, 0.6, 1.0]))["v"]
    assert list(stat["Quantity"]) == [0, 1]
    with_target = Bins.get_bins_stats(X, pd.Series([0, 1, 0]), {"v": ["[1.0,3.0)", "[3.0,9.0]"]},
                                      pd.Series([0.3, 0.6, 1.0]))["v"]
    assert list(with_target["Quantity"]) == [1, 1]


def test_row_order_of_special_combine_and_empty_bins():
    X = pd.DataFrame({"v": [-997.0, -999.0, -888.0, -1000.0, np.nan, 1.0, 5.0, 6.0, 20.0]})
    y = pd.Series([1, 0, 0, 1, 0, 0, 1, 0, 1])
    bins = ["[1.0,4.0)", ["[4.0,9.0)", "{-997}"], "[9.0,15.0)", "[15.0,30.0]", "{-999,-888}", "{-1000,None}"]
    stat = Bins.get_bins_stats(X, y, {"v": bins})["v"]
    # Labels of values binned apart that share no value: in text order after the intervals.
    assert list(stat["Bins"]) == ["[1.0,4.0)", ["[4.0,9.0)", "{-997}"], "[15.0,30.0]", "{-1000,None}", "{-999,-888}"]
    assert list(stat.index) == [1, 2, 3, 4, 5]
    assert list(stat["Quantity"]) == [1, 3, 1, 2, 2]
    assert stat["Bins"].iloc[1] is not bins[1]  # the table has its own list


def test_descending_bins_come_in_ascending_order():
    X = pd.DataFrame({"v": [1.0, 2.0, 5.0, 9.5]})
    stat = Bins.get_bins_stats(X, pd.Series([0, 1, 0, 1]), {"v": ["[10,9)", "[9,4)", "[4,1]"]})["v"]
    assert list(stat["Bins"]) == ["[4,1]", "[9,4)", "[10,9)"]


def test_widened_bins_are_written_back_only_with_sync(small):
    X, y = small
    X = pd.concat([X, pd.DataFrame({"v": [12.0, np.nan]})], ignore_index=True)
    y = pd.concat([y, pd.Series([0, 1])], ignore_index=True)
    kept = {"v": list(BINS)}
    stat = Bins.get_bins_stats(X, y, kept, sync_bins=False)["v"]
    assert kept == {"v": BINS}
    assert stat["Bins"].iloc[2] != BINS[2] and stat["Bins"].iloc[3] == "{None}"
    synced = {"v": list(BINS)}
    Bins.get_bins_stats(X, y, synced)
    assert synced["v"][:2] == BINS[:2]
    assert synced["v"][2] == stat["Bins"].iloc[2]
    assert synced["v"][-1] == "{None}"


def test_variables_follow_the_data_columns():
    X = pd.DataFrame({"b": [1.0, 2.0], "a": [1.0, 2.0], "c": [1.0, 2.0]})
    bins = {"a": ["[1.0,2.0]"], "b": ["[1.0,2.0]"], "c": None, "z": ["[0,1]"]}
    assert list(Bins.get_bins_stats(X, bins=bins)) == ["b", "a"]
    assert Bins.get_bins_stats(X) == {}


def test_target_labels():
    X = pd.DataFrame({"v": [1.0, 2.0, 5.0, 6.0]})
    bins = {"v": ["[1.0,4.0)", "[4.0,9.0]"]}
    y = pd.Series(["good", "bad", "bad", "bad"])
    stat = Bins.get_bins_stats(X, y, bins, y_label={"unevent": "good", "event": "bad"})["v"]
    assert list(stat["Event"]) == [1, 2]
    same = Bins.get_bins_stats(X, pd.Series([0, 1, 1, 1]), bins, y_label={"unevent": 0.0, "event": True})["v"]
    flipped = Bins.get_bins_stats(X, pd.Series([1, 0, 0, 0]), bins, y_label={"unevent": 1, "event": 0})["v"]
    pd.testing.assert_frame_equal(stat, same)
    pd.testing.assert_frame_equal(stat, flipped)


def test_categorical_rows_by_event_rate():
    X = pd.DataFrame({"job": ["a", "b", "c", "a", "b", None]})
    y = pd.Series([1, 0, 0, 1, 1, 0])
    bins = {"job": ["<a>", "<b,c>", "{None}"]}
    stat = Bins.get_bins_stats(X, y, bins)["job"]
    assert list(stat["Bins"]) == ["{None}", "<b,c>", "<a>"]
    assert list(stat["Event rate"]) == [0.0, 0.3333, 1.0]
    plain = Bins.get_bins_stats(X, None, bins)["job"]
    assert list(plain["Bins"]) == ["<a>", "<b,c>", "{None}"]
    assert bins == {"job": ["<a>", "<b,c>", "{None}"]}


def _hand_woe_iv(codes, y, w):
    frame = pd.DataFrame({"code": codes, "w": w, "wy": w * y})
    counts = frame.groupby("code").sum()
    all_event = (w * y).sum()
    all_unevent = w.sum() - all_event
    ev, un = counts["wy"], counts["w"] - counts["wy"]
    woe = np.log((ev / all_event) / (un / all_unevent))
    return woe.to_numpy(), float(((ev / all_event - un / all_unevent) * woe).sum())


@pytest.mark.parametrize("column", ["LOAN", "DEBTINC"])
def test_hmeq_woe_and_iv_agree_with_weighted_groupby(hmeq, column):
    x = hmeq[column]
    edges = np.quantile(x.dropna(), [0.2, 0.4, 0.6, 0.8])
    lo, hi = float(x.min()), float(x.max())
    points = [lo, *[float(e) for e in edges]]
    labels = [f"[{a},{b})" for a, b in zip(points, points[1:])] + [f"[{points[-1]},{hi}]", "{None}"]
    w = pd.Series(np.random.default_rng(3).uniform(0.2, 1.8, len(x)))
    y = hmeq["BAD"]
    stat = Bins.get_bins_stats(hmeq[[column]], y, {column: labels}, w)[column]
    codes = np.where(x.isna(), len(points), np.searchsorted(points, x.fillna(0), side="right") - 1)
    codes = np.minimum(codes, len(points))  # the maximum closes the last interval
    codes = np.where(x == hi, len(points) - 1, codes)
    woe, iv = _hand_woe_iv(codes, y, w)
    present = sorted(set(codes))
    assert len(stat) == len(present)
    assert list(stat["woe"]) == pytest.approx(woe, abs=5e-5)
    assert stat["IV"].iloc[0] == pytest.approx(iv, abs=5e-5)
    assert stat["Event rate"].between(0, 1).all()


@pytest.mark.parametrize(
    "values, bins",
    [
        ([0.5, 2.0, 5.0, 12.0, np.nan, 3.0], ["[1.0,4.0)", "[4.0,9.0]"]),
        ([-997.0, 9.5, 1.0, 5.0, -997.0, 12.0], ["[1.0,4.0)", "[4.0,9.0)", ["[9.0,10.0]", "{-997}"]]),
        ([-1000.0, np.nan, -999.0, 2.0, 8.0, -888.0], ["{-999,-888}", "[1.0,4.0)", "[4.0,9.0]", "{-1000,None}"]),
        ([12.0, 9.0, 4.0, 0.0, np.nan, 5.0], ["[10,9)", "[9,4)", "[4,1]"]),
        ([1.0, 1.5, 9.0, 2.0, 9.0, 1.0], ["[1.0,2.0)", "[2.0,5.0)", "[5.0,8.0)", "[8.0,9.0]", "{-997}"]),
        ([3, 1, 7, 12, 0, 5], ["[1,4)", "[4,10]"]),
    ],
)
def test_tables_do_not_depend_on_the_cutter_being_cutters_own(values, bins, monkeypatch):
    X = pd.DataFrame({"v": values})
    y = pd.Series([1, 0, 0, 1, 0, 1])
    w = pd.Series([1.0, 0.5, 2.0, 1.0, 1.5, 0.7])
    later = pd.Series(list(reversed(values)) + [-5.0, 20.0, np.nan], dtype=float)
    native = {"v": list(bins)}
    stats = Bins.get_bins_stats(X, y, native, w)
    woe, table = Bins._x1trans_woe_value(later, stats["v"])

    # A replaced cut_by_bins is honoured, and its labels give the same tables.
    calls = []
    monkeypatch.setattr(Bins, "cut_by_bins", lambda data, b: calls.append(len(data)) or Cutter.cut_by_bins(data, b))
    replaced = {"v": list(bins)}
    stats_again = Bins.get_bins_stats(X, y, replaced, w)
    woe_again, table_again = Bins._x1trans_woe_value(later, stats_again["v"])
    assert calls == [len(values), len(later)]
    pd.testing.assert_frame_equal(stats["v"], stats_again["v"])
    assert native == replaced
    pd.testing.assert_series_equal(woe, woe_again)
    pd.testing.assert_frame_equal(table, table_again)


@pytest.mark.parametrize(
    "bins, error",
    [(["[1.0,x)"], ValueError), (["{-997"], ValueError), (["oops"], ValueError), ([""], IndexError),
     (["[1.0,2.0)"], KeyError)],
)
def test_bins_that_cannot_take_the_values_raise(bins, error):
    with pytest.raises(error):
        Bins.get_bins_stats(pd.DataFrame({"v": [1.0, 5.0]}), pd.Series([0, 1]), {"v": bins})


@pytest.mark.parametrize("values, given, synced, rows", [
    # a point bin sorts after the interval holding the lowest values: that one is the outer one by its bounds
    ([10, 9.5, 9, 8, 6, 5], ["[10,9)", "[9,9]", "(9,4]"], ["[10,9)", "[9,9]", "(9,4]"],
     ["[10,9)", "[10,9)", "[9,9]", "(9,4]", "(9,4]", "(9,4]"]),
    ([12, 9.5, 9, 8, 6, 1], ["[10,9)", "[9,9]", "(9,4]"], ["(9,1.0]", "[12.0,9)", "[9,9]"],
     ["[12.0,9)", "[12.0,9)", "[9,9]", "(9,1.0]", "(9,1.0]", "(9,1.0]"]),
    # an interval opened "(" sorts last, yet holds the lowest values of an ascending list
    ([2, 3, 5, 9, 12], ["(1,4)", "[4,9]"], ["[4,12.0]", "(1,4)"], ["(1,4)", "(1,4)", "[4,12.0]", "[4,12.0]", "[4,12.0]"]),
])
def test_the_intervals_reaching_furthest_by_their_bounds_are_widened(values, given, synced, rows):
    # `synced`: the caller's mapping after the call (rewritten where a bin was widened)
    X = pd.DataFrame({"v": [float(v) for v in values]})
    y = pd.Series([0, 1] * 3)[: len(values)]
    bins = {"v": list(given)}
    stat = Bins.get_bins_stats(X, y, bins)["v"]
    assert bins == {"v": synced}
    quantity = dict(zip(stat["Bins"], stat["Quantity"]))
    assert quantity == {b: rows.count(b) for b in synced}
    assert Cutter.cut_by_bins(X["v"], given)[0].tolist() == rows
    woe = dict(zip(stat["Bins"], stat["woe"]))
    assert Bins.trans_woe_value(X, {"v": stat})["v"].tolist() == [woe[b] for b in rows]
    # The list handed back is one the package takes again, with the same statistics.
    again = Bins.get_bins_stats(X, y, bins)["v"]
    pd.testing.assert_frame_equal(again, stat)
    assert bins == {"v": synced}


def test_inf_beside_a_number_no_double_equals_is_counted_in_the_widened_interval():
    big = "{" + "9" * 400 + "}"
    bins = {"v": ["[0,10]", big]}
    stat = Bins.get_bins_stats(pd.DataFrame({"v": [np.inf, 5.0]}), pd.Series([0, 1]), bins)["v"]
    assert stat["Bins"].tolist() == ["[0,inf]"] and stat["Quantity"].tolist() == [2]
    assert bins == {"v": ["[0,inf]", big]}


@pytest.mark.parametrize("values, dtype, label", exact_specials.CASES, ids=exact_specials.IDS)
def test_a_special_value_bin_counts_the_values_exactly_equal_to_its_number(values, dtype, label):
    X = pd.DataFrame({"v": exact_specials.column(values, dtype)})
    stat = Bins.get_bins_stats(X, pd.Series([0, 1] * len(values))[: len(values)], {"v": ["[0,10]", label]})["v"]
    quantity = dict(zip(stat["Bins"], stat["Quantity"]))
    taken = sum(exact_specials.taken(values, dtype, label))
    assert quantity.get(label, 0) == taken and sum(quantity.values()) == len(values)
