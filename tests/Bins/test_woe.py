import multiprocessing
import threading

import numpy as np
import pandas as pd
import pytest

from quorvex import Bins

RATE_COLUMNS = ["Bins", "Quantity", "Event rate", "woe", "IV"]


def _table(bins, rates, woes, index=None):
    return pd.DataFrame(
        {
            "Bins": pd.Series(bins, dtype=object, index=index),
            "Quantity": pd.Series([10] * len(bins), index=index),
            "Event rate": pd.Series(rates, index=index),
            "woe": pd.Series(woes, index=index),
            "IV": pd.Series([0.5] * len(bins), index=index),
        }
    )


@pytest.fixture
def stat():
    return _table(["[1.0,4.0)", "[4.0,6.0)", "[6.0,9.0)", "[9.0,10.0]"], [0.1, 0.2, 0.3, 0.6], [-0.5, -0.2, 0.1, 0.9],
                  index=[1, 2, 3, 4])


def test_values_take_their_bins_woe(stat):
    before = stat.copy()
    woe, table = Bins._x1trans_woe_value(pd.Series([1, 5, 7, 9.5], index=[10, 20, 30, 40]), stat)
    assert list(woe) == [-0.5, -0.2, 0.1, 0.9]
    assert list(woe.index) == [10, 20, 30, 40]
    pd.testing.assert_frame_equal(table, before)
    pd.testing.assert_frame_equal(stat, before)


def test_value_beyond_the_top_widens_the_returned_table_only(stat):
    woe, table = Bins._x1trans_woe_value(pd.Series([1.0, 12.0]), stat)
    assert list(woe) == [-0.5, 0.9]
    assert table["Bins"].iloc[3] != "[9.0,10.0]" and table["Bins"].iloc[3].startswith("[9.0,")
    assert list(table["Bins"].iloc[:3]) == list(stat["Bins"].iloc[:3])
    assert stat["Bins"].iloc[3] == "[9.0,10.0]"


def test_missing_values_join_the_highest_rate_bin(stat):
    woe, table = Bins._x1trans_woe_value(pd.Series([np.nan, 9.5, 2.0]), stat)
    assert list(woe) == [0.9, 0.9, -0.5]
    assert len(table) == 4
    assert Bins.eq_bin(table["Bins"].iloc[3], ["[9.0,10.0]", "{None}"])
    assert list(table["Quantity"]) == [10] * 4 and list(table["woe"]) == [-0.5, -0.2, 0.1, 0.9]
    # the adapted table serves again, missing values included
    again, _ = Bins._x1trans_woe_value(pd.Series([np.nan, 1.0]), table)
    assert list(again) == [0.9, -0.5]


def test_missing_and_both_outer_bounds_in_one_call(stat):
    woe, table = Bins._x1trans_woe_value(pd.Series([0.0, 15.0, np.nan]), stat)
    assert list(woe) == [-0.5, 0.9, 0.9]
    assert table["Bins"].iloc[0].startswith("[0")
    merged = table["Bins"].iloc[3]
    assert isinstance(merged, list) and merged[1] == "{None}" and merged[0].endswith("15.0]")


def test_first_of_equal_highest_rates_absorbs():
    stat = _table(["[1.0,4.0)", "[4.0,6.0)", "[6.0,9.0]"], [0.1, 0.6, 0.6], [-0.5, 0.4, 0.9])
    woe, table = Bins._x1trans_woe_value(pd.Series([np.nan, 7.0, 5.0]), stat)
    assert list(woe) == [0.4, 0.9, 0.4]
    assert table["Bins"].iloc[2] == "[6.0,9.0]"


def test_combine_bin_with_the_highest_rate_absorbs_and_caller_keeps_its_list():
    members = ["{-997}", "[9.0,10.0]"]
    stat = _table(["[1.0,9.0)", members], [0.1, 0.6], [-0.5, 0.9])
    woe, table = Bins._x1trans_woe_value(pd.Series([-997.0, 9.5, np.nan, 2.0]), stat)
    assert list(woe) == [0.9, 0.9, 0.9, -0.5]
    assert table["Bins"].iloc[1] == ["{-997}", "[9.0,10.0]", "{None}"]
    assert members == ["{-997}", "[9.0,10.0]"] and stat["Bins"].iloc[1] is members


def test_table_with_a_none_bin_merges_nothing():
    stat = _table(["[1.0,9.0]", "{None}"], [0.1, 0.6], [-0.5, 0.9])
    woe, table = Bins._x1trans_woe_value(pd.Series([np.nan, 3.0]), stat)
    assert list(woe) == [0.9, -0.5]
    assert list(table["Bins"]) == ["[1.0,9.0]", "{None}"]


def test_rows_come_back_in_bin_order_with_their_labels():
    stat = _table(["[6.0,9.0]", "{-1}", "[1.0,6.0)"], [0.3, 0.2, 0.1], [0.1, 0.0, -0.5], index=[1, 2, 3])
    woe, table = Bins._x1trans_woe_value(pd.Series([-1.0, 2.0, 7.0]), stat)
    assert list(woe) == [0.0, -0.5, 0.1]
    assert list(table.index) == [3, 1, 2]
    assert list(table["Bins"]) == ["[1.0,6.0)", "[6.0,9.0]", "{-1}"]


def test_widened_descending_bins_stay_on_their_rows():
    stat = _table(["[10.0,6.0)", "[6.0,1.0]"], [0.6, 0.1], [0.9, -0.5])
    woe, table = Bins._x1trans_woe_value(pd.Series([0.0, 3.0, 8.0, 20.0]), stat)
    assert list(woe) == [-0.5, -0.5, 0.9, 0.9]
    by_woe = dict(zip(table["woe"], table["Bins"]))
    assert by_woe[0.9].startswith("[20") and by_woe[-0.5].endswith(",0.0]")


def test_categorical_values():
    stat = _table(["<a,b>", "<c,**>", "{None}"], [0.1, 0.2, 0.3], [-0.5, 0.1, 0.4])
    woe, table = Bins._x1trans_woe_value(pd.Series(["b", "zzz", None, "c"]), stat)
    assert list(woe) == [-0.5, 0.1, 0.4, 0.1]
    assert list(table["Bins"]) == ["<a,b>", "<c,**>", "{None}"]
    with pytest.raises(KeyError):
        Bins._x1trans_woe_value(pd.Series(["zzz"]), _table(["<a>"], [0.1], [0.3]))


def test_categorical_table_holds_combine_bins_of_its_own():
    members = ["<a,b>", "{None}"]
    stat = _table([members, "<c,**>"], [0.1, 0.2], [-0.5, 0.1])
    woe, table = Bins._x1trans_woe_value(pd.Series(["a", None, "q"]), stat)
    assert list(woe) == [-0.5, -0.5, 0.1]
    assert table["Bins"].iloc[0] == members and table["Bins"].iloc[0] is not members
    assert stat["Bins"].iloc[0] is members


@pytest.mark.parametrize("drop", ["woe", "Bins"])
def test_missing_columns_are_lookup_errors(stat, drop):
    with pytest.raises(KeyError):
        Bins._x1trans_woe_value(pd.Series([1.0]), stat.drop(columns=drop))


@pytest.fixture
def data_and_stats(stat):
    X = pd.DataFrame({"a": [1.0, 12.0, np.nan], "target": [0, 1, 0], "b": [2.0, 5.0, 7.0]}, index=[5, 6, 7])
    stats = {"b": stat, "a": stat.copy()}
    return X, stats


@pytest.mark.parametrize("driver", [Bins.trans_woe_value, lambda X, s, sync=True: Bins.trans_woe_value_mp(X, s, sync, 2)])
def test_table_transformation(data_and_stats, driver):
    X, stats = data_and_stats
    kept = dict(stats)
    table = driver(X, stats, False)
    assert list(table.columns) == ["b", "a"]
    assert list(table.index) == [5, 6, 7]
    assert table.to_numpy().tolist() == [[-0.5, -0.5], [-0.2, 0.9], [0.1, 0.9]]
    assert all(stats[k] is kept[k] for k in stats)
    again = driver(X, stats)
    pd.testing.assert_frame_equal(again, table)
    assert stats["a"] is not kept["a"]
    assert Bins.eq_bin(stats["a"]["Bins"].iloc[3], [kept["a"]["Bins"].iloc[3].replace("10.0", "12.0"), "{None}"])
    # the written-back statistics serve again
    pd.testing.assert_frame_equal(driver(X, stats), table)


@pytest.mark.parametrize("driver", [Bins.trans_woe_value, lambda X, s, sync=True: Bins.trans_woe_value_mp(X, s, sync, 2)])
def test_failing_variable_carries_its_note(stat, driver):
    X = pd.DataFrame({"a": [1.0], "b": [2.0], "c": [3.0]})
    stats = {"a": stat, "b": stat.drop(columns="woe"), "c": stat}
    threads = threading.active_count()
    with pytest.raises(KeyError) as err:
        driver(X, stats)
    assert err.value.__notes__ == ["while WOE-transforming variable b"]
    assert stats["a"] is not stat and stats["c"] is stat
    assert multiprocessing.active_children() == []
    assert threading.active_count() == threads


def test_empty_statistics_and_missing_variable(stat):
    assert Bins.trans_woe_value(pd.DataFrame({"a": [1.0]}), {}).shape == (1, 0)
    with pytest.raises(KeyError) as err:
        Bins.trans_woe_value(pd.DataFrame({"a": [1.0]}), {"z": stat})
    assert err.value.__notes__ == ["while WOE-transforming variable z"]
    with pytest.raises(KeyError) as err:
        Bins.trans_woe_value_mp(pd.DataFrame({"a": [1.0]}), {"z": stat}, cores=1)
    assert not getattr(err.value, "__notes__", [])
    assert multiprocessing.active_children() == []


def test_pool_of_zero_workers_is_refused(data_and_stats):
    X, stats = data_and_stats
    with pytest.raises(ValueError):
        Bins.trans_woe_value_mp(X, stats, cores=0)


def test_pool_form_under_spawn(data_and_stats, monkeypatch):
    X, stats = data_and_stats
    single = Bins.trans_woe_value(X, dict(stats), False)
    monkeypatch.setattr(Bins, "Pool", multiprocessing.get_context("spawn").Pool)
    pd.testing.assert_frame_equal(Bins.trans_woe_value_mp(X, stats, False, 2), single)


def _int_column(x, stat):
    return pd.Series(np.arange(len(x)), index=x.index, name=x.name), stat


def _reversed_index(x, stat):
    return pd.Series(np.full(len(x), 0.25), index=x.index[::-1], name=x.name), stat


def _renamed_index(x, stat):
    return pd.Series(np.full(len(x), 0.5), index=x.index.rename("row"), name=("woe", x.name)), stat


def _with_attrs(x, stat):
    column = pd.Series(np.full(len(x), 1.5), index=x.index, name=x.name)
    column.attrs["source"] = "worker"
    return column, stat


def _as_list(x, stat):
    return [pd.Series(np.linspace(0, 1, len(x)), index=x.index, name=x.name), stat.iloc[:1]]


@pytest.mark.parametrize("worker", [_int_column, _reversed_index, _renamed_index, _with_attrs, _as_list])
def test_pool_form_hands_back_worker_results_of_any_form(data_and_stats, monkeypatch, worker):
    # Only a float64 column over X's own rows travels outside the pickle; every other form comes back whole.
    X, stats = data_and_stats
    monkeypatch.setattr(Bins, "_x1trans_woe_value", worker)
    single_stats, pooled_stats = dict(stats), dict(stats)
    single = Bins.trans_woe_value(X, single_stats)
    pooled = Bins.trans_woe_value_mp(X, pooled_stats, True, 2)
    pd.testing.assert_frame_equal(pooled, single)
    assert pooled.attrs == single.attrs
    for k in stats:
        pd.testing.assert_frame_equal(pooled_stats[k], single_stats[k])


def test_pool_form_result_is_not_shared_with_later_processes():
    # A process forked after the call that writes into the result must not change the caller's copy.
    index = pd.RangeIndex(1000, 1000 + 5000)
    X = pd.DataFrame({"a": np.tile([1.0, 5.0, 7.0, 9.5], 1250), "b": np.tile([9.5, 7.0], 2500)}, index=index)
    stat = _table(["[1.0,4.0)", "[4.0,6.0)", "[6.0,9.0)", "[9.0,10.0]"], [0.1, 0.2, 0.3, 0.6], [-0.5, -0.2, 0.1, 0.9])
    table = Bins.trans_woe_value_mp(X, {"a": stat, "b": stat.copy()}, False, 2)
    expected = Bins.trans_woe_value(X, {"a": stat, "b": stat.copy()}, False)
    pd.testing.assert_frame_equal(table, expected)
    child = multiprocessing.get_context("fork").Process(target=_overwrite, args=(table,))
    child.start()
    child.join()
    assert child.exitcode == 0
    pd.testing.assert_frame_equal(table, expected)


def _overwrite(table):
    table.iloc[:, 0] = 7.0
    table.iloc[100, 1] = 3.0


# ---------------------------------------------------------------- the table filled in place

def _stats_table(bins, rates, woes):
    return _table(bins, rates, woes, index=range(1, len(bins) + 1))


def _columns_and_stats():
    rng = np.random.default_rng(3)
    n = 3000
    X, stats = {}, {}
    a = rng.uniform(-2, 14, n)
    a[rng.random(n) < 0.05] = np.nan
    a[rng.random(n) < 0.05] = -997
    X["widened"] = a  # both outer bounds widened, missing values merged, a special value
    stats["widened"] = _stats_table(["[1.0,4.0)", "[4.0,6.0)", ["[6.0,9.0)", "{-997}"], "[9.0,10.0]"],
                                    [0.1, 0.4, 0.3, 0.4], [-0.5, -0.2, 0.1, 0.9])
    X["ints"] = rng.integers(-5, 30, n)
    stats["ints"] = _stats_table(["[0,10)", "[10,20)", "[20,25]"], [0.2, 0.1, 0.3], [0.3, -0.3, 0.6])
    X["float32"] = rng.uniform(0, 1.2, n).astype("float32")
    stats["float32"] = _stats_table(["[0.1,0.5)", "[0.5,1.0]", "{None}"], [0.1, 0.2, 0.3], [-0.1, 0.2, 0.4])
    d = rng.uniform(-1, 12, n)
    d[::7] = np.nan
    X["descending"] = d
    stats["descending"] = _stats_table(["[10.0,6.0)", "[6.0,1.0]", "{None}"], [0.6, 0.1, 0.2], [0.9, -0.5, 0.05])
    X["repeated_rows"] = rng.uniform(0, 12, n)  # a table holding one bin on two rows
    stats["repeated_rows"] = _stats_table(["[0.0,5.0)", "[5.0,10.0]", "[0.0,5.0)"], [0.1, 0.2, 0.3], [0.1, 0.2, 0.3])
    X["categories"] = pd.Series(rng.choice(np.array(["a", "b", "c", 1, 1.0, True, None, "q"], dtype=object), n),
                                dtype=object)
    stats["categories"] = _stats_table(["<a,1>", "<b,1.0,**>", "<c,True>", "{None}"], [0.1, 0.2, 0.3, 0.4],
                                       [-0.4, 0.1, 0.2, 0.7])
    for k in range(14):  # more variables than are filled at a time
        X[f"more{k}"] = rng.uniform(0, 10, n)
        stats[f"more{k}"] = _stats_table(["[0.0,3.0)", "[3.0,6.0)", "[6.0,10.0]"], [0.1, 0.2, 0.3], [k, -k, 0.5])
    return pd.DataFrame(X, index=rng.permutation(n) + 10), stats


@pytest.mark.parametrize("sync", [False, True])
def test_table_filled_in_place_equals_the_plain_transformation(monkeypatch, sync):
    X, stats = _columns_and_stats()
    fast_stats, plain_stats = dict(stats), dict(stats)
    fast = Bins.trans_woe_value(X, fast_stats, sync)
    own_one, own_cut = Bins._x1trans_woe_value, Bins.cut_by_bins
    # a one-variable transformation and a cutter of the user's own take the plain road: column by
    # column, every value labelled by the cutter
    monkeypatch.setattr(Bins, "_x1trans_woe_value", lambda x, s: own_one(x, s))
    monkeypatch.setattr(Bins, "cut_by_bins", lambda data, bins: own_cut(data, bins))
    plain = Bins.trans_woe_value(X, plain_stats, sync)
    pd.testing.assert_frame_equal(fast, plain)
    assert list(fast.columns) == list(stats) and fast.index.equals(X.index)
    for k in stats:
        pd.testing.assert_frame_equal(fast_stats[k], plain_stats[k])
        assert (fast_stats[k] is stats[k]) is not sync
    # each value by its own text: 1 in "<a,1>", True in "<c,True>"; 1.0 also by its integer's text,
    # so in "<a,1>", the first bin naming either
    expected = {"a": -0.4, "1": -0.4, "b": 0.1, "q": 0.1, "1.0": -0.4, "c": 0.2, "True": 0.2}
    assert fast["categories"].tolist() == [0.7 if pd.isna(v) else expected[str(v)] for v in X["categories"]]


def test_value_without_a_bin_fails_before_what_the_table_lacks():
    stat = _table(["[1.0,4.0)", "[4.0,9.0)"], [0.1, 0.2], [-0.5, 0.5])
    X = pd.DataFrame({"a": [1.0, 9.5, np.nan]})
    for table in (stat, stat.drop(columns="woe"), stat.drop(columns="Event rate")):
        with pytest.raises(KeyError) as err:
            Bins.trans_woe_value(X, {"a": table})
        assert "9.5" in str(err.value)


@pytest.mark.parametrize("driver", [
    lambda X, s, sync: Bins.trans_woe_value(X, s, sync),
    lambda X, s, sync: Bins.trans_woe_value_mp(X, s, sync, 2),
], ids=["one process", "pool"])
@pytest.mark.parametrize("sync", [False, True])
def test_statistics_of_a_data_set_without_rows_are_refused_naming_the_variable(stat, driver, sync):
    # An empty month or slice gives a table without rows: no bin, so no WOE for any value.
    X = pd.DataFrame({"a": [1.0, 2.0, 3.0, 4.0], "x": [1.0, 2.0, 3.0, 4.0]})
    y = pd.Series([0, 1, 0, 1])
    empty = Bins.get_bins_stats(X.iloc[:0], y.iloc[:0], {"x": ["[1,3)", "[3,4]"]})["x"]
    assert len(empty) == 0
    stats = {"a": stat, "x": empty}
    threads = threading.active_count()
    with pytest.raises(ValueError, match=r"statistics table of variable 'x' has no rows") as err:
        driver(X, stats, sync)
    assert err.value.__notes__ == ["while WOE-transforming variable x"]
    assert stats["a"] is stat and stats["x"] is empty  # refused before any variable is transformed
    assert multiprocessing.active_children() == []
    assert threading.active_count() == threads


def test_one_variable_with_statistics_without_rows_is_refused():
    empty = Bins.get_bins_stats(pd.DataFrame({"x": []}, dtype=float), pd.Series([], dtype=int),
                                {"x": ["[1,3)", "[3,4]"]})["x"]
    with pytest.raises(ValueError, match=r"statistics table of variable 'x' has no rows"):
        Bins._x1trans_woe_value(pd.Series([1.0, np.nan], name="x"), empty)
