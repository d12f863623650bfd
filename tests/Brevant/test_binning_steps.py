import os
import pickle

import openpyxl
import pandas as pd
import pytest

from quorvex import Cutter
from quorvex.Glosset import Glosset

from flow_kit import messages, mtimes

STEP_FILES = ["1_datas.pkl", "2_freqbins.pkl", "3_fore_filter.pkl", "4_mono_suggest.pkl", "5_optbins.pkl", "6_woe.pkl"]


@pytest.mark.parametrize(
    "window, restores, runs",
    [
        ({"end_step": 6}, [], [1, 2, 3, 4, 5, 6]),
        ({"start_step": 3, "end_step": 6}, [1, 2], [3, 4, 5, 6]),
        ({"start_step": 2.5, "end_step": 6}, [1, 2], [3, 4, 5, 6]),
        ({"start_step": 5, "end_step": 3}, [1, 2, 3], []),
        ({"start_step": 4, "end_step": 4}, [1, 2, 3], [4]),
        ({"load_step": 4}, [1, 2, 3, 4], []),
        ({"load_step": 4.5}, [1, 2, 3, 4], [5]),
        ({"load_step": 6}, [1, 2, 3, 4, 5, 6], []),
        ({"load_step": 0}, [], []),
        ({"load_step": -1, "start_step": 3, "end_step": 6.9}, [1, 2], [3, 4, 5, 6]),
    ],
)
def test_windows_within_steps_1_to_6(hmeq_flow, bins, capsys, window, restores, runs):
    hmeq_flow().start(end_step=6)
    capsys.readouterr()
    flow = hmeq_flow()
    before = mtimes(flow.work_space)
    flow.start(**window)
    assert messages(capsys.readouterr().out) == [("restore", s) for s in restores] + [("run", s) for s in runs]
    after = mtimes(flow.work_space)
    rewritten = sorted(f for f in after if f != "0_insts.pkl" and after[f] != before.get(f))
    assert rewritten == sorted(f for f in STEP_FILES + ["2_freqbins.xlsx", "5_optbins.xlsx"]
                               if int(f[0]) in runs)


def test_a_resumed_flow_restores_equal_results_and_writes_nothing(hmeq_flow, capsys):
    settings = dict(fore_filters={"small_iv": 0.05}, mono_suggest=True, default_mono="A")
    first = hmeq_flow(**settings)
    first.start(end_step=6)
    assert first.fore_filtered_cols and first.mono_suggests and first.train_optbins
    before = mtimes(first.work_space)
    second = hmeq_flow(**settings)
    second.start(load_step=6)
    assert messages(capsys.readouterr().out) == [("restore", s) for s in range(1, 7)]
    after = mtimes(second.work_space)
    assert {f: t for f, t in after.items() if f != "0_insts.pkl"} == {
        f: t for f, t in before.items() if f != "0_insts.pkl"}
    for name in ["train_freqbins", "fore_filtered_cols", "mono_suggests", "train_optbins"]:
        assert getattr(second, name) == getattr(first, name)
    for name in ["datas", "woes"]:
        for use, tables in getattr(first, name).items():
            for data, table in tables.items():
                pd.testing.assert_frame_equal(getattr(second, name)[use][data], table)
    for name in ["freqbins_stat", "optbins_stat"]:
        for use, by_name in getattr(first, name).items():
            for data, stats in by_name.items():
                for var, table in stats.items():
                    pd.testing.assert_frame_equal(getattr(second, name)[use][data][var], table)


def settings_of(flow, names):
    return [getattr(flow, n) for n in names]


@pytest.mark.parametrize("no_cores", [1, 4])
def test_bins_functions_get_their_arguments_by_position(hmeq_flow, bins, no_cores):
    flow = hmeq_flow(no_cores=no_cores, mono_suggest=True, sample_weight_col="LOAN")
    flow.start(end_step=6)
    pool = no_cores != 1
    used = {n: r for n, r in bins.items() if n.endswith("_mp") == pool}
    assert all(r.calls for r in used.values()) and not any(r.calls for n, r in bins.items() if n not in used)
    cores = [no_cores] if pool else []
    X, y, w, _, _ = flow._get_Xyw("modelData", "train")
    X_dats, y_dats, w_dats, _, _ = flow._get_Xyw("modelData")

    (args, kwargs), = used["FreqBin_mp" if pool else "FreqBin"].calls
    assert kwargs == {} and len(args) == 11 + pool
    assert args[0].equals(X) and args[1].equals(y) and args[3].equals(w)
    assert list(args[2:3]) + list(args[4:]) == settings_of(flow, [
        "y_label", "freqBin_cnt", "spec_value", "default_spec_value", "order_cate_vars", "unorder_cate_vars",
        "no_wild_treat", "default_no_wild_treat"]) + cores

    (args, kwargs), = used["MonoSuggest_mp" if pool else "MonoSuggest"].calls
    assert kwargs == {} and len(args) == 11 + pool
    assert list(args[0]) == list(X_dats) and list(args[2]) == ["test", "train"]
    assert list(args[3:]) == settings_of(flow, [
        "train_data_name", "spec_value", "default_spec_value", "order_cate_vars", "unorder_cate_vars",
        "no_wild_treat", "default_no_wild_treat", "y_label"]) + cores

    (args, kwargs), = used["OptBin_mp" if pool else "OptBin"].calls
    assert kwargs == {} and len(args) == 26 + pool
    assert list(args[0]) == list(X_dats) and args[1]["test"].equals(y_dats["test"]) and list(args[3]) == ["test",
                                                                                                          "train"]
    assert [args[2]] + list(args[4:]) == settings_of(flow, [
        "y_label", "train_data_name", "mono", "default_mono", "mono_suggests", "distr_min", "default_distr_min",
        "rate_gain_min", "default_rate_gain_min", "bin_cnt_max", "default_bin_cnt_max", "spec_value",
        "default_spec_value", "spec_distr_min", "default_spec_distr_min", "spec_comb_policy",
        "default_spec_comb_policy", "order_cate_vars", "unorder_cate_vars", "no_wild_treat",
        "default_no_wild_treat", "cust_bins"]) + cores + [flow.optBin_prcs]
    assert args[4 + 3] is flow.mono_suggests

    calls = used["trans_woe_value_mp" if pool else "trans_woe_value"].calls
    assert [len(a) for a, k in calls] == [3 + pool] * 3 and all(k == {} for a, k in calls)
    assert all(a[1] is flow.optbins_stat["modelData"]["train"] and a[2] is False for a, k in calls)
    assert all(list(a[3:]) == cores for a, k in calls)
    assert [list(a[0].columns) for a, k in calls] == [[c for c in t.columns if c not in ("BAD", "LOAN")]
                                                     for ts in flow.datas.values() for t in ts.values()]


def test_step_2_results_and_their_files(hmeq_flow, bins, capsys):
    flow = hmeq_flow()
    flow.start(end_step=2)
    out = capsys.readouterr().out.splitlines()
    assert out.index(Glosset["0181"]) > out.index(Glosset["0008"] % (2,))
    with open(os.path.join(flow.work_space, "2_freqbins.pkl"), "rb") as f:
        saved_bins, saved_stat = pickle.load(f)
    assert saved_bins == flow.train_freqbins
    assert list(flow.freqbins_stat) == ["modelData", "ootData"] and list(flow.freqbins_stat["modelData"]) == [
        "test", "train"]
    # The bins were widened over every data set before the statistics: no data set widens them further.
    for tables in flow.datas.values():
        for table in tables.values():
            for var in ["LOAN", "DEBTINC", "CLAGE"]:
                assert Cutter.cut_by_bins(table[var], flow.train_freqbins[var])[1] is False
    assert openpyxl.load_workbook(os.path.join(flow.work_space, "2_freqbins.xlsx")).sheetnames == [
        "test(modelData)", "train(modelData)", "oot(ootData)"]


@pytest.mark.parametrize("declared, named", [
    ({"REASON": None}, "JOB"),  # a text column left out of the categorical settings
    ({"JOB": None}, "REASON"),
])
def test_a_text_column_not_declared_categorical_is_named_with_the_settings_that_declare_it(
        hmeq_flow, declared, named):
    flow = hmeq_flow(unorder_cate_vars=declared)
    with pytest.raises(TypeError) as err:
        flow.start(end_step=2)
    text = str(err.value)
    assert f"its column {named!r} holds the text" in text
    assert "unorder_cate_vars" in text and "order_cate_vars (ordered ones)" in text


@pytest.mark.parametrize("no_cores", [1, 2])
def test_labels_binned_apart_that_share_a_value_keep_their_order_through_the_steps(hmeq_flow, no_cores):
    # "{0.0}" takes every 0; "{0.0,1.0}", listed after it, the 1s alone.
    flow = hmeq_flow(no_cores=no_cores, spec_value={"DEROG": ["{0.0}", "{0.0,1.0}"]})
    flow.start(end_step=6)
    bins = flow.train_optbins["DEROG"]
    assert [b for b in bins if str(b)[0] == "{"] == ["{0.0}", "{0.0,1.0}", "{None}"]
    stat = flow.optbins_stat["modelData"]["train"]["DEROG"]
    woe = dict(zip(map(str, stat[Glosset["Bins"]]), stat["woe"]))
    train = flow.datas["modelData"]["train"]["DEROG"]
    counts = dict(zip(map(str, stat[Glosset["Bins"]]), stat[Glosset["Quantity"]]))
    assert (counts["{0.0}"], counts["{0.0,1.0}"]) == ((train == 0).sum(), (train == 1).sum())
    for use, tables in flow.datas.items():
        for name, table in tables.items():
            labels = Cutter.cut_by_bins(table["DEROG"], bins)[0]
            expected = [woe[str(b)] for b in labels]
            assert flow.woes[use][name]["DEROG"].tolist() == expected, (use, name)
