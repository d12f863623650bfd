"""Filter.Filters in the mode of the variable filtering step: the five indicators on the
optimal-bin statistics and raw data sets, and the removal reasons of the configured filters."""
import math

import numpy as np
import pandas as pd
import pytest

from quorvex import Bins, Brevant, Filter
from quorvex.Glosset import Glosset

from flow_kit import iv, two_binned_sets

INDICATORS = ["iv", "miss", "homogeneity", "psi", "ivCoV"]


def psi(expected, actual):
    e, a = (np.where(np.array(s, dtype=float) == 0, 1e-6, s) for s in (expected, actual))
    return float(np.sum((a - e) * np.log(a / e)))


@pytest.fixture
def flow(make_flow):
    """A weighted training set and an unweighted out-of-time set, binned as the optimal-bins step leaves them."""
    flow = two_binned_sets(make_flow, "train_optbins", "optbins_stat")
    flow.filters = {"small_iv": 0.5, "big_miss": 0.3, "big_homogeneity": 0.9, "big_psi": 0.1, "big_ivCoV": 0.3}
    flow.filter_data_names = {}
    return flow


# By hand: train shares x 4/12 each bin (the two missing rows weigh 2), z 8/12 and 4/12;
# out of time x 2/7, 3/7, 2/7 and z all in its first bin.
IV_X_TRAIN, IV_X_OOT = iv([1, 3, 2], [3, 1, 2]), iv([1, 2, 1], [1, 1, 1])
PSI_X = psi([1 / 3] * 3, [2 / 7, 3 / 7, 2 / 7])
PSI_Z = psi([2 / 3, 1 / 3], [1.0, 0.0])


def test_the_five_indicators_and_the_reasons(flow):
    result = Filter.Filters(flow)
    indices = result.col_indices
    assert list(indices) == INDICATORS
    assert all(s.dtype == "float64" and list(s.index) == ["x", "z"] for s in indices.values())
    expected = {"iv": [IV_X_TRAIN, 0.0], "miss": [4 / 12, 0.0], "homogeneity": [1 / 3, 2 / 3],
                "psi": [PSI_X, PSI_Z], "ivCoV": [np.std([IV_X_TRAIN, IV_X_OOT]) / np.mean([IV_X_TRAIN, IV_X_OOT]),
                                                math.nan]}
    for name, values in expected.items():
        assert indices[name].tolist() == pytest.approx(values, abs=1e-3, nan_ok=True), name
    # The sets' IVs of z are both 0: std / mean is 0 / 0, and a missing indicator removes nothing.
    assert result.filtered_cols == {
        "x": "miss > 0.3 [train(modelData)]\nivCoV > 0.3 [train(modelData),oot(ootData)]",
        "z": "iv < 0.5 [train(modelData)]\npsi > 0.1 [oot(ootData)]",
    }
    middle, = result.filters_middle_data.values()
    assert list(result.filters_middle_data) == [Glosset["0062"]]
    assert list(middle.columns) == ["oot(ootData)", "PSI_MAX", "MAX_LOC"] and list(middle.index) == ["x", "z"]
    assert middle["PSI_MAX"].tolist() == pytest.approx([PSI_X, PSI_Z], abs=1e-3)
    assert middle["MAX_LOC"].tolist() == ["oot(ootData)"] * 2


@pytest.mark.parametrize(
    "filters, removed",
    [
        ({}, {}),
        ({"big_ivCoV": 0.3, "small_iv": 1}, {"x": "ivCoV > 0.3 [train(modelData),oot(ootData)]\n"
                                                  "iv < 1 [train(modelData)]",
                                             "z": "iv < 1 [train(modelData)]"}),
        ({"big_homogeneity": 0.5}, {"z": "homogeneity > 0.5 [train(modelData)]"}),
        ({"big_homogeneity": np.float32(0.5), "big_miss": np.int64(0)},
         {"x": "miss > 0 [train(modelData)]", "z": "homogeneity > 0.5 [train(modelData)]"}),
    ],
)
def test_only_the_filters_set_remove_and_in_their_order(flow, filters, removed):
    flow.filters = filters
    result = Filter.Filters(flow)
    assert result.filtered_cols == removed and list(result.col_indices) == INDICATORS


@pytest.mark.parametrize(
    "names, indicator, x, where",
    [
        ({"small_iv": ["train", "oot"]}, "iv", IV_X_OOT, "oot(ootData)"),
        ({"big_miss": ["oot"]}, "miss", 2 / 7, "oot(ootData)"),
        ({"big_miss": ["oot", "train"]}, "miss", 4 / 12, "train(modelData)"),
        ({"big_psi": ["train"]}, "psi", 0.0, "train(modelData)"),
        ({"big_ivCoV": ["train"]}, "ivCoV", math.nan, None),
    ],
)
def test_filter_data_names_choose_the_data_sets(flow, names, indicator, x, where):
    flow.filter_data_names = names
    flow.filters = {"small_iv": 1.0, "big_miss": 0.0, "big_psi": -1.0, "big_ivCoV": -1.0}
    result = Filter.Filters(flow)
    assert result.col_indices[indicator]["x"] == pytest.approx(x, abs=1e-3, nan_ok=True)
    line = [ln for ln in result.filtered_cols.get("x", "").split("\n") if ln.startswith(indicator + " ")]
    assert (line[0].endswith(f"[{where}]") if where else line == [])


def test_a_name_counts_under_every_data_use_holding_it(flow):
    flow.datas["perfData"] = {"train": flow.datas["ootData"]["oot"]}
    flow.optbins_stat = flow.gen_bins_stat(flow.train_optbins)
    flow.filter_data_names = {"big_psi": ["train"]}
    middle = Filter.Filters(flow).filters_middle_data[Glosset["0062"]]
    assert list(middle.columns) == ["train(modelData)", "train(perfData)", "PSI_MAX", "MAX_LOC"]
    assert middle.loc["z", "MAX_LOC"] == "train(perfData)"


def test_without_another_data_set_psi_is_missing_and_no_table(flow):
    del flow.datas["ootData"]
    flow.optbins_stat = flow.gen_bins_stat(flow.train_optbins)
    result = Filter.Filters(flow)
    assert result.col_indices["psi"].isna().all() and result.col_indices["ivCoV"].isna().all()
    assert result.filters_middle_data == {}
    assert result.filtered_cols == {"x": "miss > 0.3 [train(modelData)]", "z": "iv < 0.5 [train(modelData)]"}


@pytest.mark.parametrize(
    "change, words",
    [
        ({"filters": {"small_iv": 0.1, "big_corr": 0.1}}, ["'big_corr'", "big_ivCoV"]),
        ({"filters": {"big_psi": "0.1"}}, ["big_psi", "'0.1'"]),
        ({"filters": {"big_psi": True}}, ["big_psi", "True"]),
        ({"filters": {"big_psi": None}}, ["big_psi", "None"]),
        ({"filter_data_names": {"psi": ["oot"]}}, ["'psi'", "big_psi"]),
        ({"filter_data_names": {"big_psi": "oot"}}, ["'big_psi'", "'oot'"]),
        ({"filter_data_names": {"big_miss": ["nowhere"]}}, ["big_miss", "'nowhere'"]),
        ({"train_data_name": "other"}, ["'other'"]),
        ({"filters": [("small_iv", 0.1)]}, ["filters", "[('small_iv', 0.1)]"]),
        ({"filter_data_names": "oot"}, ["filter_data_names", "'oot'"]),
    ],
)
def test_wrong_settings_are_refused(flow, change, words):
    for name, value in change.items():
        setattr(flow, name, value)
    with pytest.raises(ValueError) as err:
        Filter.Filters(flow)
    assert all(w in str(err.value) for w in words)


def test_iv_needs_a_target_on_the_data_sets_named_for_it(flow):
    flow.datas["ootData"]["oot"] = flow.datas["ootData"]["oot"].drop(columns="y")
    flow.optbins_stat = flow.gen_bins_stat(flow.train_optbins)
    # By default ivCoV looks only at the sets with a target.
    assert math.isnan(Filter.Filters(flow).col_indices["ivCoV"]["x"])
    flow.filter_data_names = {"small_iv": ["oot"]}
    with pytest.raises(ValueError, match="'oot'"):
        Filter.Filters(flow)


# ---------------------------------------------------------------- on hmeq


@pytest.fixture
def hmeq_filtered(hmeq_folders, bins, capsys):
    """Steps 1 to 6 on hmeq (train and test as model data) with a shifted copy of the test set as
    out-of-time data, weighted by a column of weights."""
    rng = np.random.default_rng(3)
    model = hmeq_folders / "model"
    for name in ["train", "test"]:
        table = pd.read_csv(model / f"{name}.csv")
        table["wt"] = rng.uniform(0.5, 2.0, len(table))
        table.to_csv(model / f"{name}.csv", index=False)
    oot = table.copy()
    oot["MORTDUE"] = oot["MORTDUE"] * 1.4
    oot["DEBTINC"] = oot["DEBTINC"] + 6
    oot.loc[oot.index[::3], "JOB"] = None
    oot.to_csv(hmeq_folders / "oot" / "oot.csv", index=False)
    ini = hmeq_folders / "card.ini"
    ini.write_text(
        "[PROJECT INST]\nwork_space = %s\nno_cores = 1\n"
        "[DATA INST]\nmodel_data_file_path = %s\noot_data_file_path = %s\ntrain_data_name = train\ny = BAD\n"
        "sample_weight_col = wt\n"
        "[CATE DATA INST]\nunorder_cate_vars = {'REASON': None, 'JOB': None}\n"
        % (hmeq_folders / "ws", model, hmeq_folders / "oot")
    )
    flow = Brevant.ZireDuve(str(ini))
    flow.start(end_step=6)
    capsys.readouterr()
    return flow


def test_indicators_on_hmeq_agree_with_independent_computations(hmeq_filtered):
    flow = hmeq_filtered
    result = Filter.Filters(flow)
    stats = flow.optbins_stat
    train = stats["modelData"]["train"]
    variables = list(train)
    indices = result.col_indices
    assert all(list(indices[n].index) == variables for n in INDICATORS)

    ivs = Bins.bins_stats_to_IV(train)
    assert indices["iv"].to_dict() == pytest.approx(ivs.to_dict())

    table = flow.datas["modelData"]["train"]
    missing = table[variables].isna().mul(table["wt"], axis=0).sum() / table["wt"].sum()
    assert indices["miss"].to_dict() == pytest.approx(missing.to_dict())
    assert indices["miss"][["JOB", "DEBTINC"]].gt(0).all()

    share = Glosset["Distribution"]
    assert indices["homogeneity"].to_dict() == pytest.approx({v: train[v][share].max() for v in variables})

    sets = [("modelData", "test"), ("ootData", "oot")]
    by_hand = {}
    for v in variables:
        psis = []
        for use, name in sets:
            e = train[v].assign(b=train[v][Glosset["Bins"]].astype(str)).set_index("b")[share]
            other = stats[use][name][v]
            a = other.assign(b=other[Glosset["Bins"]].astype(str)).set_index("b")[share]
            both = pd.concat([e, a], axis=1, keys=["e", "a"]).fillna(0)
            psis.append(psi(both["e"], both["a"]))
        by_hand[v] = psis
    middle = result.filters_middle_data[Glosset["0062"]]
    assert list(middle.columns) == ["test(modelData)", "oot(ootData)", "PSI_MAX", "MAX_LOC"]
    for v, psis in by_hand.items():
        assert middle.loc[v, ["test(modelData)", "oot(ootData)"]].tolist() == pytest.approx(psis)
        assert indices["psi"][v] == pytest.approx(max(psis))
    # The shifted columns move to other bins out of time.
    assert middle.loc["DEBTINC", "MAX_LOC"] == "oot(ootData)" and indices["psi"]["DEBTINC"] > 0.1

    all_ivs = [Bins.bins_stats_to_IV(stats[use][name]) for use, name in [("modelData", "train")] + sets]
    for v in variables:
        values = [s[v] for s in all_ivs]
        assert indices["ivCoV"][v] == pytest.approx(np.std(values) / np.mean(values))
