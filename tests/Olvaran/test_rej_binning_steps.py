import types

import numpy as np
import pandas as pd
import pytest
from recorders import Recorder

from quorvex import Bins, Cutter, Olvaran
from quorvex.Glosset import Glosset

SYN = "__synData"


@pytest.fixture
def synthetic(make_rej, credit, bins):
    """A reject flow on the credit data with its first synthetic set built."""

    def make(**changes):
        changes.setdefault("unorder_cate_vars", {"c": None})
        rej = make_rej(datas=credit, **changes)
        rej._syn_reject_train()
        return rej

    return make


def announced(out, step):
    return out.splitlines()[0] == Glosset["0183"] % ("rej_" + step,)


@pytest.mark.parametrize("cores, called, count", [(1, "FreqBin", 11), (4, "FreqBin_mp", 12)])
def test_freq_bins(synthetic, bins, capsys, cores, called, count):
    rej = synthetic(no_cores=cores)
    rej.datas["perfData"] = {"late": rej.datas["modelData"]["test"].assign(x=lambda t: t.x + 100)}
    capsys.readouterr()
    rej.do_freq_bins()
    out = capsys.readouterr().out
    assert announced(out, "do_freq_bins") and out.splitlines()[-1] == Glosset["0181"]
    (args, kwargs), = bins[called].calls
    assert len(args) == count and not kwargs and args[11:] == ((4,) if cores == 4 else ())
    syn = rej.datas["rejData"][SYN]
    assert list(args[0].columns) == ["x", "v", "c"] and args[1] is not None
    assert args[3].index.equals(syn.index) and args[3].tolist() == syn["__synSampleWeight"].tolist()
    assert {u: list(t) for u, t in rej.freqbins_stat.items()} == {"rejData": [SYN]}
    assert list(rej.freqbins_stat["rejData"][SYN]) == ["x", "v", "c"]
    # Widened over every data set, the late one included.
    assert Cutter.cut_by_bins(rej.datas["perfData"]["late"].x, rej.train_freqbins["x"])[2] == rej.train_freqbins["x"]


def test_freq_bins_of_the_chosen_variables(synthetic, bins):
    rej = synthetic()
    rej.base_feas = ["v"]
    rej.do_freq_bins()
    assert list(bins["FreqBin"].calls[0][0][0].columns) == ["v"] and list(rej.train_freqbins) == ["v"]


def filters_recorder(monkeypatch, result):
    recorder = Recorder(lambda *a, **k: result)
    monkeypatch.setattr(Olvaran, "Filters", recorder)
    return recorder


@pytest.mark.parametrize("fore", [None, {}])
def test_fore_filter_off(synthetic, monkeypatch, capsys, fore):
    filters = filters_recorder(monkeypatch, None)
    rej = synthetic(fore_filters=fore, filter_data_names={"small_iv": ["train"]})
    capsys.readouterr()
    rej.do_fore_filter()
    assert announced(capsys.readouterr().out, "do_fore_filter")
    assert (rej.fore_col_indices, rej.fore_filtered_cols, filters.calls) == (None, None, [])
    assert rej.filter_data_names == {"small_iv": ["train"]}


def test_fore_filter_points_every_pre_filter_at_the_synthetic_set(synthetic, monkeypatch):
    result = types.SimpleNamespace(col_indices={"iv": pd.Series({"x": 0.3})}, filtered_cols={"v": "low IV"})
    filters = filters_recorder(monkeypatch, result)
    rej = synthetic(fore_filters={"small_iv": 0.02, "big_miss": 0.9},
                    filter_data_names={"small_iv": ["train", "test"], "psi": ["test"]})
    rej.do_fore_filter()
    assert rej.filter_data_names == {"small_iv": [SYN], "psi": ["test"], "big_miss": [SYN]}
    assert filters.calls == [((rej, True, True), {})]
    assert rej.fore_col_indices is result.col_indices and rej.fore_filtered_cols is result.filtered_cols


def test_fore_filter_refuses_an_unknown_pre_filter(synthetic, monkeypatch):
    filters = filters_recorder(monkeypatch, None)
    rej = synthetic(fore_filters={"small_iv": 0.02})
    rej.fore_filters["big_psi"] = 0.1  # set after construction, which refuses it too
    rej.fore_col_indices = "before"
    with pytest.raises(ValueError) as err:
        rej.do_fore_filter()
    assert str(err.value) == Glosset["1009"] % ("big_psi",) and err.value.__notes__ == [Glosset["1010"]]
    assert rej.filter_data_names == {"small_iv": [SYN]} and rej.fore_col_indices == "before" and not filters.calls


def test_the_real_pre_filter_on_the_synthetic_set(make_rej, credit):
    rej = make_rej(datas=credit, unorder_cate_vars={"c": None}, fore_filters={"small_iv": 0.05})
    rej._syn_reject_train()
    rej.do_freq_bins()
    rej.do_fore_filter()
    assert set(rej.fore_filtered_cols) == {"v", "c"} and list(rej.fore_col_indices["iv"].index) == ["x", "v", "c"]


@pytest.fixture
def thousand(make_rej, credit, bins):
    """A synthetic set of 1,000 rows: 600 accepted and 200 rejected rows."""
    credit["modelData"]["train"] = credit["modelData"]["train"].iloc[:600]
    credit["rejData"]["rej"] = credit["rejData"]["rej"].iloc[:200]

    def make(**changes):
        rej = make_rej(datas=credit, unorder_cate_vars={"c": None}, **changes)
        rej._syn_reject_train()
        rej.do_freq_bins()
        rej.fore_filtered_cols = None
        return rej

    return make


@pytest.mark.parametrize("switch", [1, "yes"])
@pytest.mark.parametrize("cores, called", [(1, "MonoSuggest"), (None, "MonoSuggest_mp"), (4, "MonoSuggest_mp")])
def test_mono_suggest_on_a_split_of_the_synthetic_set(thousand, bins, monkeypatch, cores, called, switch):
    rej = thousand(mono_suggest=False)
    rej.mono_suggest, rej.no_cores = switch, cores
    rej.fore_filtered_cols = {"v": "removed"}
    rej.do_mono_suggest()
    (args, kwargs), = bins[called].calls
    assert len(args) == (11 if cores == 1 else 12) and not kwargs and args[11:] == (() if cores == 1 else (cores,))
    X_dats, y_dats, w_dats, train_name = args[:4]
    assert train_name == SYN and [list(d) for d in (X_dats, y_dats, w_dats)] == [[SYN, "__syn_test"]] * 3
    assert [len(X_dats[n]) for n in (SYN, "__syn_test")] == [700, 300]
    for n in (SYN, "__syn_test"):
        assert X_dats[n].index.equals(y_dats[n].index) and X_dats[n].index.equals(w_dats[n].index)
        assert list(X_dats[n].columns) == ["x", "c"]
    syn = rej.datas["rejData"][SYN]
    assert y_dats[SYN].mean() == pytest.approx(syn.y.mean(), abs=0.002)
    assert list(rej.mono_suggests) == ["x", "c"]
    assert [list(t.columns) for t in rej.mono_suggests_eventproba.values()] == [[SYN], [SYN]]
    assert list(rej.datas["rejData"]) == ["rej", SYN]


@pytest.mark.parametrize("switch", [False, None, "False", "off", 0.0])
def test_mono_suggest_off(thousand, bins, switch):
    rej = thousand(mono_suggest=False)
    # The step reads what the object holds, a word as the file reads it.
    rej.mono_suggest = switch
    rej.do_mono_suggest()
    assert (rej.mono_suggests, rej.mono_suggests_eventproba) == ({}, {})
    assert not bins["MonoSuggest"].calls and not bins["MonoSuggest_mp"].calls


@pytest.mark.parametrize("switch", ["Truth", 2, 0.5])
def test_mono_suggest_that_is_no_switch_is_refused_by_the_step(thousand, bins, switch):
    rej = thousand(mono_suggest=False)
    # Read as off, a misspelt word would turn the suggestions off without a word.
    rej.mono_suggest = switch
    with pytest.raises(TypeError) as err:
        rej.do_mono_suggest()
    assert str(err.value).startswith("[BINS INST] mono_suggest must be ")
    assert str(err.value).endswith(", got %r" % (switch,))
    assert not bins["MonoSuggest"].calls and not bins["MonoSuggest_mp"].calls


def test_the_split_is_made_while_suggestions_are_off(thousand):
    rej = thousand(mono_suggest=False)
    rej.datas["rejData"][SYN].loc[rej.datas["rejData"][SYN].index[0], "y"] = 2  # a class of one row
    with pytest.raises(ValueError, match="least populated class"):
        rej.do_mono_suggest()


@pytest.mark.parametrize("cores, called, count", [(1, "OptBin", 26), (4, "OptBin_mp", 27)])
def test_optim_bins(thousand, bins, capsys, cores, called, count):
    rej = thousand(no_cores=cores, rej_optBin_prcs=3, optBin_prcs=1)
    rej.fore_filtered_cols = {"v": "removed"}
    rej.mono_suggests = {"x": ("L+", 1)}
    capsys.readouterr()
    rej.do_optim_bins()
    out = capsys.readouterr().out
    assert announced(out, "do_optim_bins") and out.splitlines()[-1] == Glosset["0182"]
    (args, kwargs), = bins[called].calls
    assert len(args) == count and not kwargs
    assert args[4] == SYN and args[7] is rej.mono_suggests and args[-1] == 3
    assert args[25:] == ((4, 3) if cores == 4 else (3,))
    assert list(args[0].columns) == ["x", "c"]
    assert args[3].tolist() == rej.datas["rejData"][SYN]["__synSampleWeight"].tolist()
    assert list(rej.train_optbins) == ["x", "c"]
    assert {u: list(t) for u, t in rej.optbins_stat.items()} == {"rejData": [SYN]}


@pytest.fixture
def binned(thousand):
    """A synthetic set through the optimal bins."""
    rej = thousand()
    rej.do_mono_suggest()
    rej.do_optim_bins()
    return rej


@pytest.mark.parametrize("cores, called", [(1, "trans_woe_value"), (4, "trans_woe_value_mp")])
def test_woe_of_the_synthetic_set(binned, bins, capsys, cores, called):
    binned.no_cores = cores
    binned.woes = {"modelData": {"train": None}}
    stats = binned.optbins_stat["rejData"][SYN]
    before = {v: t.copy() for v, t in stats.items()}
    syn = binned.datas["rejData"][SYN]
    syn.loc[syn.index[0], "x"] = 1000.0  # beyond the outer bin
    bins[called].calls.clear()
    capsys.readouterr()
    binned.do_woe()
    assert announced(capsys.readouterr().out, "do_woe")
    (args, kwargs), = bins[called].calls
    assert args[1] is stats and args[2] is False and args[3:] == ((4,) if cores == 4 else ())
    assert {u: list(t) for u, t in binned.woes.items()} == {"rejData": [SYN]}
    woe = binned.woes["rejData"][SYN]
    assert list(woe.columns) == list(stats) and woe.index.equals(syn.index)
    for v, t in before.items():
        pd.testing.assert_frame_equal(stats[v], t)


def test_woe_of_a_synthetic_set_lacking_a_variable(binned):
    binned.datas["rejData"][SYN] = binned.datas["rejData"][SYN].drop(columns="c")
    binned.woes = "before"
    with pytest.raises(KeyError) as err:
        binned.do_woe()
    assert err.value.__notes__ == [Glosset["1045"] % ("c",), Glosset["1020"] % (SYN,)] and binned.woes == "before"


def test_woe_of_every_data_set(binned):
    binned.do_all_woe()
    assert {u: list(t) for u, t in binned.woes.items()} == {"modelData": ["train", "test"], "rejData": ["rej", SYN]}
    for use, tables in binned.woes.items():
        for name, woe in tables.items():
            assert list(woe.columns) == ["x", "v", "c"] and woe.index.equals(binned.datas[use][name].index)
    binned.datas["rejData"]["rej"] = binned.datas["rejData"]["rej"].drop(columns="x")
    with pytest.raises(KeyError) as err:
        binned.do_all_woe()
    assert err.value.__notes__ == [Glosset["1045"] % ("x",), Glosset["1020"] % ("rej",)]
    assert list(binned.woes) == ["modelData"]
