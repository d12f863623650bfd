import os

import numpy as np
import openpyxl
import pandas as pd
import pytest
from flow_kit import mtimes
from maint_kit import finished, same, snapshot, stored  # noqa: F401  (finished is a fixture)
from recorders import FileEvents

from quorvex import Bins, Brevant
from quorvex.Glosset import Glosset

CHOSEN = ["LOAN", "CLAGE"]
SHEETS = ["test(modelData)", "train(modelData)", "oot(ootData)"]


def others(mapping, chosen=CHOSEN):
    return {k: v for k, v in mapping.items() if k not in chosen}


def column(ws, letter, first_row):
    """The values of a column from first_row down, empty cells left out."""
    return [c.value for c in ws[letter][first_row - 1:] if c.value is not None]


def book(flow, name):
    return openpyxl.load_workbook(os.path.join(flow.work_space, name))


def expected_stats(flow, bins, chosen=CHOSEN):
    """Every data set's statistics of the chosen variables under `bins`, computed directly."""
    return {use: {data: Bins.get_bins_stats(t[chosen], t["BAD"], dict(bins)) for data, t in tables.items()}
            for use, tables in flow.datas.items()}


def test_equal_frequency_branch_rebins_the_chosen_variables_only(finished):
    flow = finished()
    before = snapshot(flow)
    flow.redo_bins_cols, flow.redo_type, flow.freqBin_cnt = list(CHOSEN), "freq", 3
    assert flow.redo_bins() is None

    assert list(flow.train_freqbins) == list(before["train_freqbins"])
    assert all(flow.train_freqbins[v] != before["train_freqbins"][v] for v in CHOSEN)
    assert others(flow.train_freqbins) == others(before["train_freqbins"])
    expected = expected_stats(flow, flow.train_freqbins)
    for use, by_name in flow.freqbins_stat.items():
        for data, stats in by_name.items():
            assert list(stats) == list(before["freqbins_stat"][use][data])
            same(others(stats), others(before["freqbins_stat"][use][data]))
            same({v: stats[v] for v in CHOSEN}, expected[use][data])
    for name in ["datas", "train_optbins", "optbins_stat", "woes"]:
        same(getattr(flow, name), before[name])

    saved_bins, saved_stat = stored(flow, "2_freqbins.pkl")
    same(saved_bins, flow.train_freqbins)
    same(saved_stat, flow.freqbins_stat)
    ws = book(flow, "2_freqbins.xlsx")["oot(ootData)"]
    rows = [[c.value for c in r[2:5]] for r in ws.iter_rows(min_row=4)]
    assert [b for var, _, b in rows if var == "LOAN"] == flow.train_freqbins["LOAN"]
    assert not os.path.exists(os.path.join(flow.work_space, "redo_optbins_Compare.xlsx"))

    compare = book(flow, "redo_freqbins_Compare.xlsx")
    assert compare.sheetnames == SHEETS
    ws = compare["train(modelData)"]
    # The new table's block from C3 (index columns C and D, header on row 3), the old one's from Q1.
    assert ws["E3"].value == Glosset["Bins"] and ws["S1"].value == Glosset["Bins"]
    assert all(ws.cell(row=r, column=c).value is None for r in (1, 2) for c in range(1, 17))
    assert column(ws, "C", 4) == ["CLAGE", "LOAN"] and column(ws, "Q", 2) == ["CLAGE", "LOAN"]
    new_bins = column(ws, "E", 4)
    assert new_bins == flow.train_freqbins["CLAGE"] + flow.train_freqbins["LOAN"]
    assert column(ws, "S", 2) == before["train_freqbins"]["CLAGE"] + before["train_freqbins"]["LOAN"]


@pytest.fixture
def small(make_flow):
    """A flow after step 2 on hand-made data sets: x1, x2 and x3 binned, x10 not yet; the
    performance set has no target and a long name."""
    flow = make_flow(performance_data_file_path="p", freqBin_cnt=2, spec_value={}, default_spec_value=[],
                     no_wild_treat={}, default_no_wild_treat=None, redo_type="freq")
    rng = np.random.default_rng(3)

    def table(rows, target):
        t = pd.DataFrame({c: rng.normal(size=rows).round(2) for c in ["x1", "x10", "x2", "x3"]})
        if target:
            t["y"] = np.arange(rows) % 2
        return t

    flow.datas = {"modelData": {"train": table(40, True)}, "perfData": {"applications_2023_holdout": table(30, False)}}
    train = flow.datas["modelData"]["train"]
    cut = Bins.FreqBin(train[["x1", "x2", "x3"]], train["y"], None, None, 4)
    flow.train_freqbins = flow._ext_bins(cut)
    flow.freqbins_stat = flow.gen_bins_stat(flow.train_freqbins)
    return flow


@pytest.mark.parametrize("engine", ["xlsxwriter", "openpyxl"])
def test_comparison_sheets_list_variables_by_name(small, engine):
    before = snapshot(small)
    small.redo_bins_cols = ["x2", "x10", "x1"]
    with pd.option_context("io.excel.xlsx.writer", engine):
        small.redo_bins()
    compare = book(small, "redo_freqbins_Compare.xlsx")
    long_name = "applications_2023_holdout(perfData)"[:31]
    assert compare.sheetnames == ["train(modelData)", long_name]
    ws = compare["train(modelData)"]
    assert column(ws, "C", 4) == ["x1", "x10", "x2"]
    # x10 had no statistics before: the old table lists the other two.
    assert column(ws, "Q", 2) == ["x1", "x2"]
    ws = compare[long_name]
    assert [c.value for c in ws[3][4:16] if c.value] == [Glosset[k] for k in ("Bins", "Quantity", "Distribution")]
    # The variable without statistics is appended, the others keep their places; x3 is untouched.
    assert list(small.train_freqbins) == ["x1", "x2", "x3", "x10"]
    assert list(small.freqbins_stat["perfData"]["applications_2023_holdout"]) == ["x1", "x2", "x3", "x10"]
    assert small.train_freqbins["x3"] == before["train_freqbins"]["x3"]


def test_a_new_flow_restores_from_the_step_files_once(finished, hmeq_flow):
    first = finished(mono_suggest=True)
    flow = hmeq_flow(mono_suggest=True, redo_bins_cols=CHOSEN, redo_type=["freq", "opt"], freqBin_cnt=3)
    flow.redo_bins()
    same(flow.datas, first.datas)
    assert flow.mono_suggests == first.mono_suggests
    assert others(flow.train_optbins) == others(first.train_optbins)
    assert all(flow.train_optbins[v] != first.train_optbins[v] for v in CHOSEN)
    same(stored(flow, "5_optbins.pkl"), (flow.train_optbins, flow.optbins_stat))
    same(stored(flow, "6_woe.pkl"), flow.woes)

    # What was restored stays on the flow: a second call needs no step file.
    for f in ["1_datas.pkl", "2_freqbins.pkl", "4_mono_suggest.pkl", "5_optbins.pkl", "6_woe.pkl"]:
        os.remove(os.path.join(flow.work_space, f))
    flow.redo_bins()
    assert sorted(f for f in os.listdir(flow.work_space) if f.endswith(".pkl")) == [
        "0_insts.pkl", "2_freqbins.pkl", "3_fore_filter.pkl", "5_optbins.pkl", "6_woe.pkl"]


@pytest.mark.parametrize(
    "removed, redo_type, message",
    [
        ("1_datas.pkl", ["freq", "opt"], "0034"),
        ("2_freqbins.pkl", ["freq", "opt"], "0033"),
        ("5_optbins.pkl", "opt", "0033"),
        ("5_optbins.pkl", ["freq", "opt"], "0033"),  # every result restored before either branch cuts
    ],
)
def test_a_missing_step_file_stops_before_any_work(finished, hmeq_flow, bins, capsys, removed, redo_type, message):
    work_space = finished().work_space
    if removed:
        os.remove(os.path.join(work_space, removed))
    flow = hmeq_flow(redo_bins_cols=CHOSEN, redo_type=redo_type)
    before = mtimes(work_space)
    assert flow.redo_bins() is None
    assert capsys.readouterr().out.splitlines() == ([Glosset[message]] if message else [])
    assert mtimes(work_space) == before
    assert not any(r.calls for r in bins.values())
    assert ("datas" in flow.__dict__) == (removed != "1_datas.pkl")
    assert not {"train_optbins", "mono_suggests", "woes"} & set(flow.__dict__)


@pytest.mark.parametrize("redo_type", [["nothing"], ["otp"], ["freq", "otp"], [], "", "OPT", 5, None])
def test_a_redo_type_naming_no_branch_is_refused_before_any_work(finished, hmeq_flow, bins, capsys, redo_type):
    work_space = finished().work_space
    flow = hmeq_flow(redo_bins_cols=CHOSEN)
    flow.redo_type = redo_type  # set after construction, which refuses it too
    before = mtimes(work_space)
    with pytest.raises(ValueError) as err:
        flow.redo_bins()
    assert str(err.value) == Glosset["4051"] % ("redo_type", Glosset["4062"], repr(redo_type))
    assert capsys.readouterr().out == "" and mtimes(work_space) == before
    assert not any(r.calls for r in bins.values()) and "datas" not in flow.__dict__


@pytest.mark.parametrize("redo_type, branches", [("freq,opt", 2), ("optimal", 1), (["freq"], 1), (("opt",), 1)])
def test_a_text_naming_a_branch_or_a_list_of_branches_runs_them(finished, bins, redo_type, branches):
    flow = finished()
    flow.redo_bins_cols, flow.redo_type = list(CHOSEN), redo_type
    flow.redo_bins()
    books = [b for b in ("redo_freqbins_Compare.xlsx", "redo_optbins_Compare.xlsx")
             if os.path.exists(os.path.join(flow.work_space, b))]
    assert len(books) == branches


@pytest.mark.parametrize("no_cores, chosen, pooled", [(1, CHOSEN, False), (4, ["LOAN"], False), (4, CHOSEN, True)])
def test_optimal_branch_runs_in_a_pool_for_several_variables_only(finished, bins, no_cores, chosen, pooled):
    flow = finished(no_cores=no_cores)
    flow.redo_bins_cols, flow.redo_type = list(chosen), "opt"
    flow.redo_bins()
    used, unused = ("OptBin_mp", "OptBin") if pooled else ("OptBin", "OptBin_mp")
    assert not bins[unused].calls and not bins["FreqBin"].calls and not bins["FreqBin_mp"].calls
    (args, kwargs), = bins[used].calls
    assert kwargs == {} and len(args) == 26 + pooled and args[-1] == flow.optBin_prcs
    assert args[24] is flow.cust_bins and (args[25] == 4 or not pooled)
    assert [list(X.columns) for X in args[0].values()] == [chosen, chosen]
    assert args[4] == "train" and args[7] is flow.mono_suggests

    used, unused = ("trans_woe_value_mp", "trans_woe_value") if pooled else ("trans_woe_value", "trans_woe_value_mp")
    assert not bins[unused].calls and len(bins[used].calls) == 3
    for args, kwargs in bins[used].calls:
        assert list(args[0].columns) == chosen and list(args[1]) == chosen
        assert list(args[2:]) == ([False, 4] if pooled else [False]) and kwargs == {}


def test_refreshed_woe_columns_follow_the_new_statistics(finished):
    flow = finished()
    before = snapshot(flow)
    flow.redo_bins_cols, flow.redo_type = list(CHOSEN), "opt"
    flow.redo_bins()
    train_stats = flow.optbins_stat["modelData"]["train"]
    same({v: train_stats[v] for v in CHOSEN}, expected_stats(flow, flow.train_optbins)["modelData"]["train"])
    for use, tables in flow.datas.items():
        for data, table in tables.items():
            woe, old = flow.woes[use][data], before["woes"][use][data]
            assert list(woe.columns) == list(old.columns) and woe.index.equals(old.index)
            expected = Bins.trans_woe_value(table[CHOSEN], {v: train_stats[v] for v in CHOSEN}, False)
            pd.testing.assert_frame_equal(woe[CHOSEN], expected)
            assert not woe[CHOSEN].equals(old[CHOSEN])
            pd.testing.assert_frame_equal(woe.drop(columns=CHOSEN), old.drop(columns=CHOSEN))
    same(stored(flow, "6_woe.pkl"), flow.woes)
    same(flow.train_freqbins, before["train_freqbins"])

    ws = book(flow, "redo_optbins_Compare.xlsx")["train(modelData)"]
    # Here the old table's block starts at Q3.
    assert ws["E3"].value == Glosset["Bins"] and ws["S3"].value == Glosset["Bins"] and ws["S1"].value is None
    assert column(ws, "Q", 4) == ["CLAGE", "LOAN"]


def test_woe_merge_keeps_stored_values_where_the_new_table_has_none(finished, bins):
    flow = finished()
    stored_woe = flow.woes["modelData"]["test"]
    kept = stored_woe["LOAN"].copy()

    def with_gaps(X, stats, sync):
        out = Bins.trans_woe_value(X, stats, sync)
        out.iloc[:10] = np.nan
        return out.iloc[::-1]  # rows matched by label, not by position

    bins["trans_woe_value"].fn = with_gaps
    flow.redo_bins_cols, flow.redo_type = ["LOAN"], "opt"
    flow.redo_bins()
    woe = flow.woes["modelData"]["test"]
    assert woe is stored_woe
    fresh = Bins.trans_woe_value(flow.datas["modelData"]["test"][["LOAN"]],
                                 {"LOAN": flow.optbins_stat["modelData"]["train"]["LOAN"]}, False)["LOAN"]
    pd.testing.assert_series_equal(woe["LOAN"].iloc[:10], kept.iloc[:10])
    pd.testing.assert_series_equal(woe["LOAN"].iloc[10:], fresh.iloc[10:])
    assert not fresh.iloc[:10].equals(kept.iloc[:10])


@pytest.mark.parametrize("suggestions_file", [True, False])
def test_suggestions_come_from_their_step_file_or_are_empty(finished, hmeq_flow, bins, suggestions_file):
    first = finished(mono_suggest=True)
    if not suggestions_file:
        os.remove(os.path.join(first.work_space, "4_mono_suggest.pkl"))
    flow = hmeq_flow(mono_suggest=True, redo_bins_cols=CHOSEN, redo_type="opt")
    flow.redo_bins()
    assert flow.mono_suggests == (first.mono_suggests if suggestions_file else {})
    assert len(flow.mono_suggests_eventproba) == (len(first.mono_suggests_eventproba) if suggestions_file else 0)
    (args, _), = bins["OptBin"].calls
    assert args[7] is flow.mono_suggests


def test_without_woe_tables_the_branch_ends_after_step_5(finished, hmeq_flow):
    work_space = finished().work_space
    os.remove(os.path.join(work_space, "6_woe.pkl"))
    flow = hmeq_flow(redo_bins_cols=CHOSEN, redo_type="opt")
    before = mtimes(work_space)
    flow.redo_bins()
    after = mtimes(work_space)
    assert "woes" not in flow.__dict__ and "6_woe.pkl" not in after
    assert sorted(f for f in after if after[f] != before.get(f)) == [
        "5_optbins.pkl", "5_optbins.xlsx", "redo_optbins_Compare.xlsx"]
    same(stored(flow, "5_optbins.pkl"), (flow.train_optbins, flow.optbins_stat))


def test_a_pre_filtered_variable_is_appended_and_gets_no_woe_column(finished):
    flow = finished(fore_filters={"small_iv": 0.05})
    removed = next(iter(flow.fore_filtered_cols))
    kept = next(v for v in flow.train_optbins if v not in CHOSEN)
    woe_columns = {u: {d: list(t.columns) for d, t in ts.items()} for u, ts in flow.woes.items()}
    flow.redo_bins_cols, flow.redo_type = [removed, kept], "opt"
    flow.redo_bins()
    assert list(flow.train_optbins)[-1] == removed
    assert all(list(stats)[-1] == removed for by_name in flow.optbins_stat.values() for stats in by_name.values())
    assert {u: {d: list(t.columns) for d, t in ts.items()} for u, ts in flow.woes.items()} == woe_columns
    ws = book(flow, "redo_optbins_Compare.xlsx")["test(modelData)"]
    assert column(ws, "C", 4) == sorted([removed, kept]) and column(ws, "Q", 4) == [kept]


def test_a_resumed_run_restores_the_new_bins(finished, hmeq_flow):
    flow = finished()
    flow.redo_bins_cols, flow.redo_type, flow.freqBin_cnt = list(CHOSEN), ["freq", "opt"], 3
    flow.redo_bins()
    again = hmeq_flow()
    again.start(start_step=7, end_step=6)
    for name in ["datas", "train_freqbins", "freqbins_stat", "train_optbins", "optbins_stat", "woes"]:
        same(getattr(again, name), getattr(flow, name))


def test_the_synthetic_set_is_left_out(finished, hmeq_folders, hmeq):
    rej = hmeq_folders / "rej"
    rej.mkdir()
    hmeq.iloc[2200:2400].drop(columns="BAD").to_csv(rej / "rej.csv", index=False)
    flow = finished(reject_data_file_path=str(rej))
    # As reject inference leaves it: no statistics and no WOE table, and, with only the base
    # variables, not every column.
    syn = flow.datas["modelData"]["train"].drop(columns="LOAN").assign(
        __synSampleWeight=1.0, __synFitWeight=1.0, __synMeasureWeight=1.0)
    syn.loc[0, "CLAGE"] = 10_000.0
    flow.datas["rejData"]["__synData"] = syn
    flow.redo_bins_cols, flow.redo_type = list(CHOSEN), ["freq", "opt"]
    flow.redo_bins()
    for name in ["redo_freqbins_Compare.xlsx", "redo_optbins_Compare.xlsx"]:
        assert book(flow, name).sheetnames == SHEETS + ["rej(rejData)"]
    assert "10000" not in flow.train_optbins["CLAGE"][-2] and list(flow.woes["rejData"]) == ["rej"]
    assert flow.datas["rejData"]["__synData"] is syn
    # The flow's own widening still visits it.
    assert "10000" in flow._ext_bins({"CLAGE": list(flow.train_optbins["CLAGE"])})["CLAGE"][-2]
    flow.dat_update([])
    assert list(stored(flow, "1_datas.pkl")["rejData"]) == ["rej"]
    assert list(flow.datas["rejData"]) == ["rej", "__synData"]


class FailingSlice(Brevant.ZireDuve):
    """Fails on the `fail_at`-th slice of one data set."""

    fail_at = 0

    def _get_Xyw(self, *args, **kwargs):
        if len(args) > 1 and args[1] is not None:
            FailingSlice.fail_at -= 1
            if FailingSlice.fail_at == 0:
                raise RuntimeError("lost connection")
        return super()._get_Xyw(*args, **kwargs)


@pytest.mark.parametrize("redo_type", ["freq", "opt"])
@pytest.mark.parametrize("failing_set", [3, 1])
@pytest.mark.parametrize("earlier", [False, True])
def test_a_failing_statistics_loop_changes_no_result_and_no_file(finished, redo_type, failing_set, earlier):
    flow = finished()
    flow.__class__ = FailingSlice
    # The widening slices the three data sets first, then the statistics slice them again.
    FailingSlice.fail_at = 3 + failing_set
    book_path = os.path.join(flow.work_space, f"redo_{redo_type}bins_Compare.xlsx")
    if earlier:  # an earlier call's comparison workbook
        with open(book_path, "wb") as f:
            f.write(b"earlier")
    before, times = snapshot(flow), mtimes(flow.work_space)
    flow.redo_bins_cols, flow.redo_type = list(CHOSEN), redo_type
    with pytest.raises(RuntimeError):
        flow.redo_bins()
    same(snapshot(flow), before)
    # The comparison workbook is written with the step files: no sheet of the failed call is kept,
    # and an earlier workbook stays as it was.
    assert mtimes(flow.work_space) == times
    if earlier:
        with open(book_path, "rb") as f:
            assert f.read() == b"earlier"


@pytest.mark.parametrize("redo_type", ["opt", ["freq", "opt"]])
def test_a_failing_woe_refresh_changes_no_result_and_no_step_file(finished, bins, redo_type):
    flow = finished()
    calls = []

    def fail_second(*args):
        calls.append(args)
        if len(calls) == 2:
            raise MemoryError
        return Bins.trans_woe_value(*args)

    bins["trans_woe_value"].fn = fail_second
    before, times = snapshot(flow), mtimes(flow.work_space)
    flow.redo_bins_cols, flow.redo_type, flow.freqBin_cnt = list(CHOSEN), redo_type, 3
    with pytest.raises(MemoryError):
        flow.redo_bins()
    # Both branches are computed before anything is merged or taken away: the earlier bins stay whole.
    same(snapshot(flow), before)
    after = mtimes(flow.work_space)
    assert {f: t for f, t in after.items() if not f.startswith("redo_")} == times


@pytest.mark.parametrize("redo_type, steps", [
    ("opt", [("remove", "6_woe.pkl"), ("remove", "5_optbins.pkl"), ("replace", "5_optbins.pkl"),
             ("replace", "6_woe.pkl")]),
    (["freq", "opt"], [("remove", "6_woe.pkl"), ("remove", "5_optbins.pkl"), ("remove", "2_freqbins.pkl"),
                       ("replace", "2_freqbins.pkl"), ("replace", "5_optbins.pkl"), ("replace", "6_woe.pkl")]),
    ("freq", [("remove", "2_freqbins.pkl"), ("replace", "2_freqbins.pkl")]),
])
def test_the_step_files_go_together_once_both_branches_are_computed(finished, monkeypatch, redo_type, steps):
    # Killed between two writes, a call left the new 2_freqbins.pkl beside the earlier 5_optbins.pkl and
    # 6_woe.pkl (or the new 5_optbins.pkl beside the earlier 6_woe.pkl), and a later load restored the mix
    # without a word.
    flow = finished()
    flow.redo_bins_cols, flow.redo_type, flow.freqBin_cnt = list(CHOSEN), redo_type, 3
    files = FileEvents(monkeypatch)
    flow.redo_bins()
    ws = os.path.abspath(flow.work_space)
    done = [(e[0], os.path.basename(e[-1])) for e in files.events
            if e[0] in ("remove", "replace") and os.path.dirname(e[-1]) == ws
            and not os.path.basename(e[-1]).startswith(".")]
    names = {"2_freqbins.pkl", "5_optbins.pkl", "6_woe.pkl"}
    assert [e for e in done if e[1] in names] == steps
    # Nothing is replaced before the step files go; the comparison workbooks are moved in with the
    # workbooks of the steps, once the step files are away and before the first of them is back.
    first_removal = done.index(steps[0])
    last_removal = max(k for k, e in enumerate(done) if e[0] == "remove")
    first_back = done.index(next(e for e in steps if e[0] == "replace"))
    assert done[:first_removal] == []
    books = ["redo_%sbins_Compare.xlsx" % b for b in ("freq", "opt") if b in redo_type]
    assert all(last_removal < done.index(("replace", b)) < first_back for b in books)
    files.assert_durable(flow.work_space)


@pytest.mark.parametrize("value", [None, "unset", "LOAN", {"LOAN": 1}])
def test_chosen_variables_are_checked_before_any_work(finished, hmeq_flow, capsys, value):
    work_space = finished().work_space
    flow = hmeq_flow(redo_type=["freq", "opt"])
    if value == "unset":
        del flow.redo_bins_cols
    else:
        flow.redo_bins_cols = value
    before = mtimes(work_space)
    with pytest.raises(ValueError, match="redo_bins_cols"):
        flow.redo_bins()
    assert "datas" not in flow.__dict__ and mtimes(work_space) == before and capsys.readouterr().out == ""


@pytest.mark.parametrize("chosen, missing", [
    (["NOSUCH"], ["NOSUCH"]),
    (["LOAN", "NOSUCH", "ALSO"], ["NOSUCH", "ALSO"]),
    (["LOAN", "BAD"], ["BAD"]),  # the target is never a variable
])
def test_chosen_names_no_model_data_set_holds_as_variables_are_a_key_error_before_any_work(
        finished, hmeq_flow, bins, capsys, chosen, missing):
    work_space = finished().work_space
    flow = hmeq_flow(redo_bins_cols=chosen, redo_type=["freq", "opt"])
    before = mtimes(work_space)
    with pytest.raises(KeyError) as err:
        flow.redo_bins()
    # The model data sets in the loader's order: test first.
    assert str(err.value) == Glosset["4835"] % (missing, "'test'")
    assert mtimes(work_space) == before and all(not r.calls for r in bins.values())


def test_an_empty_list_rebins_and_refreshes_every_variable(finished):
    flow = finished()
    before = snapshot(flow)
    flow.redo_bins_cols, flow.redo_type, flow.freqBin_cnt = [], ["freq", "opt"], 3
    flow.redo_bins()
    variables = list(flow._get_Xyw("modelData", "train")[0].columns)
    assert list(flow.train_freqbins) == variables and list(flow.train_optbins) == variables
    assert all(flow.train_freqbins[v] != before["train_freqbins"][v] for v in ["LOAN", "MORTDUE", "VALUE", "CLNO"])
    train_stats = flow.optbins_stat["modelData"]["train"]
    for use, tables in flow.datas.items():
        for data, table in tables.items():
            expected = Bins.trans_woe_value(table.drop(columns="BAD"), train_stats, False)
            pd.testing.assert_frame_equal(flow.woes[use][data], expected)
    same(stored(flow, "6_woe.pkl"), flow.woes)


def test_with_an_empty_list_the_comparison_sheets_carry_no_old_statistics(finished):
    flow = finished()
    flow.redo_bins_cols, flow.redo_type, flow.freqBin_cnt = [], ["freq", "opt"], 3
    flow.redo_bins()
    variables = sorted(flow._get_Xyw("modelData", "train")[0].columns)
    for name in ("redo_freqbins_Compare.xlsx", "redo_optbins_Compare.xlsx"):
        compare = book(flow, name)
        assert compare.sheetnames == SHEETS
        for ws in compare.worksheets:
            assert column(ws, "C", 4) == variables  # every variable's new statistics
            assert ws.max_column < 16  # and nothing from column Q on


def test_no_argument_is_taken(finished):
    with pytest.raises(TypeError, match="redo_bins"):
        finished().redo_bins(["LOAN"])
