import os
import pathlib
import pickle

import pandas as pd
import pytest
from rej_kit import Fitted, stat_table

from quorvex import Brevant, Olvaran
from quorvex.Glosset import Glosset

SYN = "__synData"
PICKLES = ["rej_freqbins.pkl", "rej_fore_filter.pkl", "rej_mono_suggest.pkl", "rej_optbins.pkl", "rej_woe.pkl",
           "rej_filter.pkl", "rej_model.pkl", "rej_syn_data.pkl"]
WORKBOOKS = ["rej_freqbins.xlsx", "rej_optbins.xlsx"]
RESTORED = ["train_freqbins", "freqbins_stat", "fore_col_indices", "fore_filtered_cols", "mono_suggests",
            "mono_suggests_eventproba", "train_optbins", "optbins_stat", "woes", "col_indices", "filtered_cols",
            "filters_middle_data", "used_cols", "clf"]


def read(path):
    with open(path, "rb") as f:
        return pickle.load(f)


def test_card_of_the_worked_example(make_rej, tiny, capsys):
    stats = {"a": stat_table(["[0,1)", "[1,2]"], [0.5, -0.3]), "b": stat_table(["{0}", "[1,5]"], [0.0, 0.5])}
    rej = make_rej(datas=tiny, pdo=20, base_points=600, base_event_rate=0.05)
    rej.clf = Fitted({"const": -2.0, "b": 0.8, "a": 0.8})
    rej.optbins_stat = {"rejData": {SYN: stats}}
    capsys.readouterr()
    rej.do_card()
    assert capsys.readouterr().out == ""
    assert list(rej.card) == ["b", "a"]
    assert rej.card["a"][Glosset["Points"]].tolist() == [275.0, 293.0]
    assert rej.card["b"][Glosset["Points"]].tolist() == [286.0, 275.0]
    expected = Brevant.make_card(600, 0.05, 20, rej.clf, stats)
    for var in expected:
        pd.testing.assert_frame_equal(rej.card[var], expected[var])
    assert rej.card["b"][Glosset["Bins"]].tolist() == ["{0}", "[1,5]"]
    saved = read(os.path.join(rej.work_space, "rej_card.pkl"))
    assert list(saved) == ["b", "a"] and saved["a"].equals(rej.card["a"])


@pytest.mark.parametrize("rate", [1, 0, 1.5])
def test_card_refuses_a_base_rate_outside_0_1(make_rej, tiny, rate):
    rej = make_rej(datas=tiny)
    rej.base_event_rate = rate  # construction refuses it; the card step judges what the object holds
    rej.clf = Fitted({"const": -2.0, "a": 0.8})
    rej.optbins_stat = {"rejData": {SYN: {"a": stat_table(["[0,1]"], [0.1])}}}
    rej.card = "before"
    with pytest.raises(ValueError):
        rej.do_card()
    assert rej.card == "before" and not os.path.exists(os.path.join(rej.work_space, "rej_card.pkl"))


@pytest.mark.parametrize("broken, error", [
    ({}, KeyError),  # a model variable without statistics in the synthetic set
    ({"b": pd.DataFrame({Glosset["Bins"]: ["[0,1]"]})}, KeyError),  # statistics without a woe column
    ({"b": stat_table(["[0,1)", "[1,2]"], ["x", "y"])}, TypeError),  # woe values that are no numbers
])
def test_an_error_inside_the_card_leaves_the_tables_finished_before_it(make_rej, tiny, broken, error):
    stats = {"a": stat_table(["[0,1)", "[1,2]"], [0.5, -0.3]), "c": stat_table(["[0,1]"], [0.2]), **broken}
    rej = make_rej(datas=tiny, pdo=20, base_points=600, base_event_rate=0.05)
    rej.clf = Fitted({"const": -2.0, "a": 0.8, "b": 0.5, "c": 0.3})
    rej.optbins_stat = {"rejData": {SYN: stats}}
    rej.card = "before"
    with pytest.raises(error):
        rej.do_card()
    assert list(rej.card) == ["a"]
    # the finished table is the one of the whole model: the base points shared by all three variables
    expected = Brevant.make_card(600, 0.05, 20, rej.clf, {**stats, "b": stats["a"]})["a"]
    pd.testing.assert_frame_equal(rej.card["a"], expected)
    assert not os.path.exists(os.path.join(rej.work_space, "rej_card.pkl"))


@pytest.fixture
def finished(make_rej, credit, bins, monkeypatch, tmp_path):
    """A reject flow through its binning and WOE steps, with filter results and a model set by hand;
    the work space is the relative path out/ws."""
    monkeypatch.chdir(tmp_path)

    def make(**changes):
        rej = make_rej(datas=credit, unorder_cate_vars={"c": None}, work_space="out/ws", **changes)
        for step in ["_syn_reject_train", "do_freq_bins", "do_fore_filter", "do_mono_suggest", "do_optim_bins",
                     "do_woe"]:
            getattr(rej, step)()
        rej.col_indices = {"iv": pd.Series({"x": 0.4, "v": 0.0, "c": 0.1})}
        rej.filtered_cols = {"v": "low IV"}
        rej.filters_middle_data = {}
        rej.used_cols = {"x": "kept"}
        rej.clf = Fitted({"const": -1.0, "x": 0.9}, left_out=["c"])
        return rej

    return make


def test_dump_then_load(finished, monkeypatch, capsys):
    rej = finished(fore_filters={"small_iv": 0.01}, mono_suggest=True)
    written = []
    real_dump = pickle.dump
    monkeypatch.setattr(Olvaran.pickle, "dump",
                        lambda v, f: written.append(os.path.basename(f.name)[1:]) or real_dump(v, f))
    paths = []
    write_bins_stat = Olvaran.CardRej.write_bins_stat
    monkeypatch.setattr(Olvaran.CardRej, "write_bins_stat",
                        lambda s, p, b: paths.append(p) or write_bins_stat(s, p, b))
    capsys.readouterr()
    rej.do_dump()
    assert capsys.readouterr().out == ""
    assert paths == ["out/ws/" + f for f in WORKBOOKS]
    assert [w.split(".tmp-")[0] for w in written] == PICKLES
    assert sorted(os.listdir("out/ws")) == sorted(PICKLES + WORKBOOKS)
    assert isinstance(read("out/ws/rej_model.pkl"), Fitted) and isinstance(read("out/ws/rej_woe.pkl"), dict)
    pd.testing.assert_frame_equal(read("out/ws/rej_syn_data.pkl"), rej.datas["rejData"][SYN])

    os.remove("out/ws/rej_freqbins.xlsx")
    os.remove("out/ws/rej_optbins.xlsx")
    clf = Fitted({"const": 0.0, "x": 1.0})
    again = Olvaran.CardRej(clf, {}, {"modelData": {}}, **rej_settings(rej))
    again.load()
    for attr in RESTORED:
        assert_same(getattr(again, attr), getattr(rej, attr))
    assert list(again.datas) == ["modelData", "rejData"] and list(again.datas["rejData"]) == [SYN]
    pd.testing.assert_frame_equal(again.datas["rejData"][SYN], rej.datas["rejData"][SYN])
    assert again.rej_clf is clf and again.last_clf is clf
    assert not hasattr(again, "card") and not hasattr(again, "preds")


def assert_same(a, b):
    """Equal values: mappings with their key order, tables with their index, columns and types."""
    assert type(a) is type(b)
    if isinstance(a, dict):
        assert list(a) == list(b)
        for k in a:
            assert_same(a[k], b[k])
    elif isinstance(a, (list, tuple)):
        assert len(a) == len(b)
        for x, y in zip(a, b):
            assert_same(x, y)
    elif isinstance(a, pd.DataFrame):
        pd.testing.assert_frame_equal(a, b)
    elif isinstance(a, pd.Series):
        pd.testing.assert_series_equal(a, b)
    elif isinstance(a, Fitted):
        assert_same(vars(a.estimator_), vars(b.estimator_))
        assert_same({k: v for k, v in vars(a).items() if k != "estimator_"},
                    {k: v for k, v in vars(b).items() if k != "estimator_"})
    else:
        assert a == b


def rej_settings(rej):
    keep = ["work_space", "no_cores", "y", "sample_weight_col", "fit_weight_col", "measure_weight_col",
            "y_stat_group_cols", "exclude_cols", "only_base_feas"]
    return {k: getattr(rej, k) for k in keep}


def test_a_flow_built_with_no_cores_0_loads_a_finished_run(finished):
    # Loading opens no pool: the process count a flow keeps when it is built serves here.
    rej = finished()
    rej.do_dump()
    fresh = Olvaran.CardRej(None, {}, {"modelData": {}}, **{**rej_settings(rej), "no_cores": 0})
    assert fresh.no_cores == 0
    fresh.load()
    for attr in RESTORED:
        assert_same(getattr(fresh, attr), getattr(rej, attr))


def test_switched_off_steps_store_their_empty_results(finished):
    rej = finished(fore_filters=None, mono_suggest=False)
    rej.do_dump()
    assert read("out/ws/rej_fore_filter.pkl") == (None, None)
    assert read("out/ws/rej_mono_suggest.pkl") == ({}, {})
    fresh = Olvaran.CardRej(None, {}, {"modelData": {}}, **rej_settings(rej))
    fresh.fore_col_indices = "before"
    fresh.load()
    assert (fresh.fore_col_indices, fresh.fore_filtered_cols) == (None, None)


def test_load_refuses_the_files_without_the_synthetic_set_written_last(finished):
    # The synthetic set's file is written last: without it the other files need not be of one run,
    # and none of them is restored.
    rej = finished()
    rej.do_dump()
    os.remove("out/ws/rej_syn_data.pkl")
    fresh = Olvaran.CardRej(None, {}, {"modelData": {}}, **rej_settings(rej))
    del fresh.datas
    with pytest.raises(FileNotFoundError) as err:
        fresh.load()
    assert str(err.value) == "[Errno 2] " + Glosset["4651"] % (repr("out/ws/rej_syn_data.pkl"), Glosset["4048"])
    assert not any(hasattr(fresh, attr) for attr in RESTORED) and not hasattr(fresh, "datas")


def test_a_failing_workbook_leaves_the_earlier_files(finished, monkeypatch):
    rej = finished()
    rej.do_dump()
    before = {f: open(os.path.join("out/ws", f), "rb").read() for f in os.listdir("out/ws")}
    rej.clf = Fitted({"const": 5.0, "x": 0.1})

    def failing(self, path, bins_stat):
        raise OSError("disk full")

    monkeypatch.setattr(Olvaran.CardRej, "write_bins_stat", failing)
    with pytest.raises(OSError, match="disk full"):
        rej.do_dump()
    assert {f: open(os.path.join("out/ws", f), "rb").read() for f in os.listdir("out/ws")} == before


def test_plain_bin_workbook_sheets(make_rej, tiny, tmp_path):
    import openpyxl

    stats = {"a": stat_table(["[0,1)", "[1,2]"], [0.5, -0.3])}
    long_name = "applications_2023_holdout_january"
    bins_stat = {"rejData": {SYN: stats}, "perfData": {long_name + "_a": stats, long_name + "_b": stats,
                                                       "x" * 21: stats}, "ootData": {}}
    rej = make_rej(datas=tiny)
    path = str(tmp_path / "b.xlsx")
    rej.write_bins_stat(path, bins_stat)
    book = openpyxl.load_workbook(path)
    names = book.sheetnames
    # 31 characters kept whole; 45 cut to 31; two names that clash after the cut both kept.
    assert names[0] == "__synData(rejData)" and names[3] == "x" * 21 + "(perfData)"
    assert names[1] == (long_name + "_a(perfData)")[:31]
    assert len(names) == 4 and all(len(n) <= 31 for n in names) and len({n.lower() for n in names}) == 4
    rows = list(book[names[0]].values)
    assert rows[0] == (Glosset["Vars"], Glosset["SN"], Glosset["Bins"], "woe")
    assert rows[1:] == [("a", 1, "[0,1)", 0.5), ("a", 2, "[1,2]", -0.3)]


def test_plain_bin_workbook_fails_for_a_data_set_without_statistics(make_rej, tiny, tmp_path):
    stats = {"a": stat_table(["[0,1)", "[1,2]"], [0.5, -0.3])}
    rej = make_rej(datas=tiny)
    path = tmp_path / "b.xlsx"
    path.write_bytes(b"earlier")
    with pytest.raises(ValueError, match=r"data set '__synData' \(rejData\) hold no variable"):
        rej.write_bins_stat(str(path), {"perfData": {"p": stats}, "rejData": {SYN: {}}})
    # no workbook passes for the current one
    assert path.read_bytes() == b"earlier"


def write_stats(rej, path):
    rej.write_bins_stat(path, {"rejData": {SYN: {"a": stat_table(["[0,1)", "[1,2]"], [0.5, -0.3])}}})


def load_from(rej, folder):
    rej.model_data_file_path = folder
    rej.do_load_datas()


@pytest.mark.parametrize("call, name", [(write_stats, "path"), (load_from, "folder")])
def test_a_file_or_folder_that_is_no_path_is_a_type_error_naming_it(make_rej, tiny, tmp_path, monkeypatch,
                                                                    not_a_path, call, name):
    rej = make_rej(datas=tiny)
    monkeypatch.chdir(tmp_path)
    with pytest.raises(TypeError) as err:
        call(rej, not_a_path)
    assert str(err.value) == Glosset["4947"] % (name, repr(not_a_path))
    assert os.listdir(tmp_path) == ["ws"]


@pytest.mark.parametrize("form", [str, os.fsencode, pathlib.Path], ids=["str", "bytes", "Path"])
def test_a_bin_workbook_path_as_str_bytes_or_path(make_rej, tiny, tmp_path, form):
    write_stats(make_rej(datas=tiny), form(tmp_path / "b.xlsx"))
    assert sorted(os.listdir(tmp_path)) == ["b.xlsx", "ws"]


@pytest.mark.parametrize("file, data, error", [
    ("rej_optbins.pkl", b"not a pickle", pickle.UnpicklingError),
    ("rej_model.pkl", pickle.dumps({"x": 1}), ValueError),
    ("rej_syn_data.pkl", pickle.dumps(({}, {})), ValueError),
])
def test_a_damaged_file_names_itself_and_how_to_run_again(finished, file, data, error):
    rej = finished()
    rej.do_dump()
    with open(f"out/ws/{file}", "wb") as f:
        f.write(data)
    fresh = Olvaran.CardRej(None, {}, {"modelData": {}}, **rej_settings(rej))
    with pytest.raises(error) as err:
        fresh.load()
    path = repr(os.path.join("out/ws", file))
    if error is ValueError:
        assert str(err.value).startswith(f"the step file {path} does not hold ")
        assert str(err.value).endswith(Glosset["4048"])
    else:
        assert err.value.__notes__ == [Glosset["4029"] % (path, Glosset["4048"])]
