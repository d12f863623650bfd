import types

import pandas as pd
import pytest

from quorvex import Olvaran
from quorvex.Glosset import Glosset

SYN = "__synData"
RULES = ["user_del", "user_save", "user_set", "user_del_groups", "user_save_groups"]


@pytest.fixture
def filtered(make_rej, tiny, monkeypatch):
    """A reject flow whose Filter gives fixed results; the user rules are recorded in `calls`."""
    calls = []
    result = types.SimpleNamespace(
        col_indices={"iv": pd.Series({"x": 0.4}), "psi": pd.Series({"x": 0.01})},
        filtered_cols={"v": "filter: psi", "c": "filter: corr"},
        filters_middle_data={"psi table": pd.DataFrame({"a": [1]})},
    )

    def filters(*args, **kwargs):
        calls.append(("Filters", args, kwargs))
        return result

    def rule(name):
        def record(flow, **kwargs):
            calls.append((name, (flow,), kwargs))
            flow.used_cols["by " + name] = name
        return record

    monkeypatch.setattr(Olvaran, "Filters", filters)
    for name in RULES:
        monkeypatch.setattr(Olvaran, name, rule(name))

    def make(**changes):
        rej = make_rej(datas=tiny, **changes)
        rej.fore_col_indices = {"iv": pd.Series({"x": 0.5, "v": 0.01, "c": 0.2})}
        rej.fore_filtered_cols = {"v": "pre: low IV", "z": "pre: missing"}
        rej.used_cols = {"old": "kept"}
        return rej

    return types.SimpleNamespace(make=make, calls=calls, result=result)


def test_filter_step(filtered, capsys):
    rej = filtered.make(
        fore_filters={"small_iv": 0.02},
        filters={"big_ivCoV": 0.3, "big_miss": 0.7, "big_psi": 0.1},
        filter_data_names={"big_psi": ["train", "oot"], "big_miss": ["train", "test"], "other": ["oot"]},
    )
    capsys.readouterr()
    rej.do_filter()
    assert capsys.readouterr().out == Glosset["0183"] % ("rej_do_filter",) + "\n"
    assert rej.filters == {"big_miss": 0.7}
    assert rej.filter_data_names == {"big_miss": [SYN], "other": ["oot"]}
    assert filtered.calls[0] == ("Filters", (rej, False, True), {})
    assert [(name, kwargs) for name, _, kwargs in filtered.calls[1:]] == [
        ("user_del", {}), ("user_save", {}), ("user_set", {"is_rej": True}), ("user_del_groups", {"is_rej": True}),
        ("user_save_groups", {"is_rej": True})]
    # The filter's values stay; a variable only the pre-filter measured is added at the end.
    assert rej.col_indices is filtered.result.col_indices
    assert rej.col_indices["iv"].to_dict() == {"x": 0.4, "v": 0.01, "c": 0.2}
    assert rej.col_indices["psi"].to_dict() == {"x": 0.01}
    assert rej.filtered_cols == {"v": "pre: low IV\nfilter: psi", "c": "filter: corr", "z": "pre: missing"}
    assert rej.filters_middle_data is filtered.result.filters_middle_data
    # What user_del wrote is dropped with the keep reasons of the iteration before.
    assert rej.used_cols == {"by user_save": "user_save", "by user_set": "user_set",
                             "by user_del_groups": "user_del_groups", "by user_save_groups": "user_save_groups"}


@pytest.mark.parametrize("fore", [None, {}])
def test_filter_step_without_pre_filters(filtered, fore):
    rej = filtered.make(fore_filters=fore, filters={"big_psi": 0.1}, filter_data_names={"big_psi": ["oot"]})
    rej.fore_col_indices = rej.fore_filtered_cols = None
    rej.do_filter()
    assert rej.filters == {} and rej.filter_data_names == {}
    assert rej.col_indices["iv"].to_dict() == {"x": 0.4}
    assert rej.filtered_cols == {"v": "filter: psi", "c": "filter: corr"}


def test_a_pre_filter_indicator_the_filter_lacks(filtered):
    rej = filtered.make(fore_filters={"small_iv": 0.02})
    rej.fore_col_indices = {"miss": pd.Series({"x": 0.0})}
    with pytest.raises(KeyError):
        rej.do_filter()


def test_filter_works_on_the_synthetic_set(make_rej, credit, bins):
    """The real Filter in both modes: the training set is the synthetic set, the only data set the
    statistics of an iteration hold; its weights are the synthetic sample weights."""
    rej = make_rej(datas=credit, unorder_cate_vars={"c": None}, fore_filters={"small_iv": 0.05, "big_miss": 0.5},
                   filters={"small_iv": 0.05, "big_homogeneity": 0.99, "big_psi": 0.1},
                   filter_data_names={"big_homogeneity": ["test"]})
    for step in ["_syn_reject_train", "do_freq_bins", "do_fore_filter", "do_mono_suggest", "do_optim_bins", "do_woe",
                 "do_filter"]:
        getattr(rej, step)()
    label = f"{SYN}(rejData)"
    for found, stats in [(rej.fore_col_indices, rej.freqbins_stat), (rej.col_indices, rej.optbins_stat)]:
        syn = stats["rejData"][SYN]
        # The filter's indicators are completed with the pre-filter's for the variables it removed.
        assert {v: found["iv"][v] for v in syn} == pytest.approx({v: t["IV"].iloc[0] for v, t in syn.items()})
        assert {v: found["miss"][v] for v in syn} == {v: 0.0 for v in syn}
    assert set(rej.col_indices) == {"iv", "miss", "homogeneity", "psi", "ivCoV"}
    # Nothing to compare the synthetic set with: no PSI.
    assert rej.col_indices["psi"].isna().all()
    low = [v for v, iv in rej.col_indices["iv"].items() if iv < 0.05]
    assert low and "x" not in low
    for var in low:
        assert label in rej.filtered_cols[var]
    assert rej.filter_data_names == {"big_homogeneity": [SYN], "small_iv": [SYN], "big_miss": [SYN]}
