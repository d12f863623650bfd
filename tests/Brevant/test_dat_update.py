import os

import pytest
from flow_kit import mtimes
from maint_kit import finished, same, snapshot, stored  # noqa: F401  (finished is a fixture)
from recorders import FileEvents

from quorvex import Bins, Brevant
from quorvex.Glosset import Glosset

STEP_FILES = ["1_datas.pkl", "2_freqbins.pkl", "2_freqbins.xlsx", "5_optbins.pkl", "5_optbins.xlsx", "6_woe.pkl"]


def rewritten(before, after):
    return sorted(f for f in after if after[f] != before.get(f) and f != "0_insts.pkl")


def results_of(flow, use):
    """Each result's entry for one data use."""
    return {n: getattr(flow, n)[use] for n in ["datas", "freqbins_stat", "optbins_stat", "woes"]}


def stored_results_of(flow, use):
    files = {"datas": ("1_datas.pkl", None), "freqbins_stat": ("2_freqbins.pkl", 1),
             "optbins_stat": ("5_optbins.pkl", 1), "woes": ("6_woe.pkl", None)}
    out = {}
    for n, (file, item) in files.items():
        value = stored(flow, file)
        out[n] = (value if item is None else value[item])[use]
    return out


@pytest.fixture
def oot_folder(hmeq_folders, hmeq):
    """The out-of-time folder: a write(name, rows) helper for its data files."""
    folder = hmeq_folders / "oot"

    def write(name, rows):
        rows.to_csv(folder / f"{name}.csv", index=False)

    return folder, write


@pytest.mark.parametrize("only_dat, stops", [(True, True), (1, True), ("yes", False), (False, False)])
def test_only_dat_stops_after_the_data_sets(finished, oot_folder, hmeq, capsys, only_dat, stops):
    flow = finished()
    before, times = snapshot(flow), mtimes(flow.work_space)
    oot_folder[1]("oot", hmeq.iloc[3000:3400])
    assert flow.dat_update(["ootData"], only_dat) is None
    out = capsys.readouterr().out.splitlines()
    assert out[0] == Glosset["0035"] and out[-1] == (Glosset["0035"] if stops else Glosset["0037"])
    assert len(flow.datas["ootData"]["oot"]) == 400
    same(stored(flow, "1_datas.pkl"), flow.datas)
    assert rewritten(times, mtimes(flow.work_space)) == (["1_datas.pkl"] if stops else STEP_FILES)
    for name in ["freqbins_stat", "optbins_stat", "woes"]:
        if stops:
            same(getattr(flow, name), before[name])
    if not stops:
        assert flow.freqbins_stat["ootData"]["oot"]["LOAN"][Glosset["Quantity"]].sum() == 400
        assert flow.optbins_stat["ootData"]["oot"]["LOAN"][Glosset["Quantity"]].sum() == 400
        assert len(flow.woes["ootData"]["oot"]) == 400


def test_a_changed_folder_is_taken_into_every_result(finished, oot_folder, hmeq):
    flow = finished()
    before, times = snapshot(flow), mtimes(flow.work_space)
    model_files = stored_results_of(flow, "modelData")
    folder, write = oot_folder
    os.remove(folder / "oot.csv")
    late = hmeq.iloc[3000:3300].copy()
    late.loc[late.index[0], "LOAN"] = 1_000_000  # beyond every bin
    write("late", late)
    flow.dat_update(["ootData"])

    assert rewritten(times, mtimes(flow.work_space)) == STEP_FILES
    for name, by_name in results_of(flow, "ootData").items():
        assert list(by_name) == ["late"]
    same(stored_results_of(flow, "ootData"), results_of(flow, "ootData"))
    # The use not named is as it was, in memory and in the files.
    same(results_of(flow, "modelData"), {n: before[n]["modelData"] for n in results_of(flow, "modelData")})
    same(stored_results_of(flow, "modelData"), model_files)

    # Bins keep their cut points; the last interval reaches the new value, in memory and files.
    for bins_name, file in [("train_freqbins", "2_freqbins.pkl"), ("train_optbins", "5_optbins.pkl")]:
        new, old = getattr(flow, bins_name)["LOAN"], before[bins_name]["LOAN"]
        assert new[:-1] == old[:-1] and new[-1].endswith(",1000000]") and new[-1] != old[-1]
        assert stored(flow, file)[0] == getattr(flow, bins_name)
    stats = flow.optbins_stat["modelData"]["train"]
    expected = Bins.trans_woe_value(late.drop(columns="BAD").reset_index(drop=True), stats, False)
    same(flow.woes["ootData"]["late"], expected)


def test_a_new_flow_restores_every_result_from_its_file(finished, hmeq_flow, capsys):
    first = finished()
    times = mtimes(first.work_space)
    flow = hmeq_flow()
    flow.dat_update([])
    assert capsys.readouterr().out.splitlines() == [Glosset["0035"], Glosset["0037"]]
    assert rewritten(times, mtimes(flow.work_space)) == STEP_FILES
    for name in ["datas", "train_freqbins", "freqbins_stat", "train_optbins", "optbins_stat", "woes"]:
        same(getattr(flow, name), getattr(first, name))


def test_a_new_flow_on_an_empty_work_space_loads_only_the_named_uses(hmeq_flow, capsys):
    flow = hmeq_flow()
    flow.dat_update(["ootData"])
    assert list(flow.datas) == ["ootData"] and list(flow.datas["ootData"]) == ["oot"]
    same(stored(flow, "1_datas.pkl"), flow.datas)
    assert sorted(os.listdir(flow.work_space)) == ["0_insts.pkl", "1_datas.pkl"]
    assert not {"train_freqbins", "train_optbins", "woes"} & set(flow.__dict__)
    assert capsys.readouterr().out.splitlines()[-1] == Glosset["0037"]


def test_woe_tables_are_equal_in_one_process_and_in_a_pool(finished, monkeypatch):
    monkeypatch.setattr(Brevant, "trans_woe_value_mp", Bins.trans_woe_value_mp)
    flow = finished()
    flow.dat_update(["ootData", "modelData"])
    single = snapshot(flow, ["woes"])
    flow.no_cores = 2
    flow.dat_update(["ootData", "modelData"])
    same(snapshot(flow, ["woes"]), single)


def test_an_error_ends_the_update_without_the_closing_message(finished, bins, capsys):
    flow = finished()
    times = mtimes(flow.work_space)

    def failing(*args):
        raise KeyError("DEBTINC")

    bins["trans_woe_value"].fn = failing
    with pytest.raises(KeyError):
        flow.dat_update(["ootData"])
    assert capsys.readouterr().out.splitlines() == [Glosset["0035"]]
    assert rewritten(times, mtimes(flow.work_space)) == []  # all or nothing


@pytest.mark.parametrize("dat_uses, named", [(["perfData"], "'perfData'"), (["ootData", "rejData"], "'rejData'"),
                                             ("ootData", "'ootData'"), (None, "None")])
def test_uses_are_checked_before_anything_is_loaded(finished, capsys, monkeypatch, dat_uses, named):
    flow = finished()
    before, times = snapshot(flow), mtimes(flow.work_space)
    monkeypatch.setattr(Brevant, "load_all_files", lambda folder: pytest.fail("loaded " + folder))
    with pytest.raises(ValueError) as err:
        flow.dat_update(dat_uses)
    assert named in str(err.value)
    if isinstance(dat_uses, list):
        assert "'modelData', 'ootData'" in str(err.value)
    same(snapshot(flow), before)
    assert mtimes(flow.work_space) == times and capsys.readouterr().out == ""


def contents(work_space):
    return {f: open(os.path.join(work_space, f), "rb").read() for f in sorted(os.listdir(work_space))}


@pytest.mark.parametrize("change, dat_uses, error, text", [
    # a variable of the model gone from the oot file: its WOE table cannot be made
    ("drop DEBTINC", ["ootData"], KeyError, "DEBTINC"),
    # refused when loaded, before anything is computed
    ("negative weights", ["ootData"], ValueError, "but it holds -1.0 at row 0"),
    ("no rows", ["ootData"], ValueError, "data set 'oot' of ootData .* has no rows"),
    ("training set renamed", ["modelData"], ValueError, "is named 'train', the training set"),
    # a workbook that cannot be written: no step file is rewritten either
    ("workbook fails", ["ootData"], RuntimeError, "disk full"),
])
def test_a_failing_update_leaves_the_flow_and_the_work_space_as_they_were(
        finished, oot_folder, hmeq_folders, hmeq, monkeypatch, capsys, change, dat_uses, error, text):
    flow = finished(sample_weight_col="LOAN")
    files, before = contents(flow.work_space), snapshot(flow)
    held = {name: flow.__dict__[name] for name in ["datas", "train_freqbins", "freqbins_stat", "woes"]}
    folder, write = oot_folder
    rows = hmeq.iloc[3000:3300]
    if change == "drop DEBTINC":
        write("oot", rows.drop(columns="DEBTINC"))
    elif change == "negative weights":
        write("oot", rows.assign(LOAN=-1.0))
    elif change == "no rows":
        write("oot", rows.iloc[:0])
    elif change == "training set renamed":
        os.rename(hmeq_folders / "model" / "train.csv", hmeq_folders / "model" / "train2.csv")
    else:
        def failing(*args, **kwargs):
            raise RuntimeError("disk full")
        monkeypatch.setattr(Brevant.ZireDuve, "write_bins_stat", failing)
    with pytest.raises(error, match=text):
        flow.dat_update(dat_uses)
    assert contents(flow.work_space) == files  # byte for byte, no file left behind
    same(snapshot(flow), before)
    assert all(flow.__dict__[name] is obj for name, obj in held.items())
    assert capsys.readouterr().out.splitlines() == [Glosset["0035"]]


def test_a_move_that_fails_part_way_puts_the_replaced_files_back(finished, oot_folder, hmeq, capsys):
    flow = finished()
    before, files = snapshot(flow), contents(flow.work_space)
    # The last file to move in cannot: its place is taken by a folder.
    os.rename(os.path.join(flow.work_space, "6_woe.pkl"), os.path.join(flow.work_space, "..", "6_woe.aside"))
    os.mkdir(os.path.join(flow.work_space, "6_woe.pkl"))
    folder, write = oot_folder
    write("oot", hmeq.iloc[3000:3100])
    with pytest.raises(IsADirectoryError):
        flow.dat_update(["ootData"])
    # Files moved in before it are the earlier ones again, and memory agrees with them.
    after = {f: open(os.path.join(flow.work_space, f), "rb").read() for f in os.listdir(flow.work_space)
             if f != "6_woe.pkl"}
    assert after == {f: data for f, data in files.items() if f != "6_woe.pkl"}
    same(snapshot(flow), before)
    assert len(stored(flow, "1_datas.pkl")["ootData"]["oot"]) == len(flow.datas["ootData"]["oot"]) != 100
    assert capsys.readouterr().out.splitlines() == [Glosset["0035"]]


def test_the_step_files_go_before_the_first_move_and_come_back_after_the_workbooks(
        finished, oot_folder, hmeq, monkeypatch):
    flow = finished()
    oot_folder[1]("oot", hmeq.iloc[3000:3400])
    files = FileEvents(monkeypatch)
    flow.dat_update(["ootData"])
    ws = os.path.abspath(flow.work_space)
    assert files.of("replace", ws) == ["2_freqbins.xlsx", "5_optbins.xlsx", "1_datas.pkl", "2_freqbins.pkl",
                                       "5_optbins.pkl", "6_woe.pkl"]
    # Taken away the last first, so that those still there are always the first ones; all before
    # the first move.
    assert files.of("remove", ws) == ["6_woe.pkl", "5_optbins.pkl", "2_freqbins.pkl", "1_datas.pkl"]
    moves = [e for e in files.events if e[0] in ("remove", "replace") and os.path.dirname(e[-1]) == ws
             and not os.path.basename(e[-1]).startswith(".")]
    assert [e[0] for e in moves] == ["remove"] * 4 + ["replace"] * 6
    files.assert_durable(ws)
    assert not [f for f in os.listdir(flow.work_space) if f.startswith(".")]  # nothing kept aside is left
