import math
import os
import pickle

import pytest

from quorvex import Brevant, Filter
from quorvex.Glosset import Glosset

from flow_kit import iv, two_binned_sets


@pytest.fixture
def flow(make_flow):
    """Two data sets after step 2: a weighted training set and an unweighted out-of-time set."""
    flow = two_binned_sets(make_flow, "train_freqbins", "freqbins_stat")
    flow.fore_filters = {"small_iv": 0.5, "big_miss": 0.3, "big_homogeneity": 0.9}
    flow.filter_data_names = {"small_iv": ["train", "oot"], "big_homogeneity": ["oot"]}
    return flow


def test_indicators_and_reasons_of_the_pre_filters(flow):
    result = Filter.Filters(flow, True)
    indices = result.col_indices
    assert list(indices) == ["iv", "miss", "homogeneity"]
    # x: IV 0.7324 on the training set (weighted), 0.1155 out of time: the lower decides.
    assert indices["iv"]["x"] == pytest.approx(iv([1, 2, 1], [1, 1, 1]), abs=1e-4)
    assert indices["iv"]["z"] == 0
    assert indices["miss"].to_dict() == pytest.approx({"x": 4 / 12, "z": 0.0})
    assert indices["homogeneity"].to_dict() == pytest.approx({"x": 3 / 7, "z": 1.0}, abs=1e-4)
    assert flow.freqbins_stat["modelData"]["train"]["x"]["IV"].iloc[0] == pytest.approx(iv([1, 3, 2], [3, 1, 2]),
                                                                                        abs=1e-4)
    assert result.filtered_cols == {
        "x": "[fore] iv < 0.5 [oot(ootData)]\n[fore] miss > 0.3 [train(modelData)]",
        "z": "[fore] iv < 0.5 [train(modelData)]\n[fore] homogeneity > 0.9 [oot(ootData)]",
    }
    assert result.filters_middle_data == {}


def test_only_the_named_pre_filters_apply(flow):
    flow.fore_filters = {"big_homogeneity": 0.95}
    result = Filter.Filters(flow, True)
    assert list(result.col_indices) == ["homogeneity"] and list(result.filtered_cols) == ["z"]


def test_a_nan_indicator_removes_nothing(flow):
    flow.fore_filters = {"small_iv": 0.5}
    flow.filter_data_names = {}
    flow.freqbins_stat["modelData"]["train"]["x"]["IV"] = math.nan
    result = Filter.Filters(flow, True)
    assert math.isnan(result.col_indices["iv"]["x"]) and list(result.filtered_cols) == ["z"]


@pytest.mark.parametrize(
    "change, error, words",
    [
        ({"filter_data_names": {"small_iv": ["nowhere"]}}, ValueError, ["'nowhere'"]),
        ({"fore_filters": {"big_miss": "high"}}, ValueError, ["big_miss", "'high'"]),
        ({"fore_filters": {"big_psi": 0.1}}, ValueError, ["big_psi"]),
        ({"train_data_name": "other", "filter_data_names": {}}, ValueError, ["'other'"]),
    ],
)
def test_pre_filter_errors(flow, change, error, words):
    for name, value in change.items():
        setattr(flow, name, value)
    with pytest.raises(error) as err:
        Filter.Filters(flow, True)
    assert all(w in str(err.value) for w in words)


def test_small_iv_needs_a_target(flow):
    flow.datas["ootData"]["oot"] = flow.datas["ootData"]["oot"].drop(columns="y")
    flow.freqbins_stat = flow.gen_bins_stat(flow.train_freqbins)
    with pytest.raises(ValueError, match="'oot'"):
        Filter.Filters(flow, True)


@pytest.fixture
def recorded_filters(monkeypatch):
    calls = []

    def filters(*args, **kwargs):
        calls.append((args, kwargs))
        return Filter.Filters(*args, **kwargs)

    monkeypatch.setattr(Brevant, "Filters", filters)
    return calls


def step_3(flow, start_step=3):
    """Step 3 alone: computed, or restored when start_step is above 3."""
    flow.start_step, flow.end_step = start_step, 3
    flow.do_fore_filter()


def saved(flow):
    with open(os.path.join(flow.work_space, "3_fore_filter.pkl"), "rb") as f:
        return pickle.load(f)


def test_the_step_stores_what_filters_returns(flow, recorded_filters, capsys):
    step_3(flow)
    (args, kwargs), = recorded_filters
    assert args == (flow, True) and kwargs == {}
    assert list(flow.fore_filtered_cols) == ["x", "z"] and list(flow.fore_col_indices) == ["iv", "miss",
                                                                                            "homogeneity"]
    indices, removed = saved(flow)
    assert removed == flow.fore_filtered_cols and list(indices) == list(flow.fore_col_indices)


@pytest.mark.parametrize("off", [None, {}])
def test_off_gives_none_and_a_step_file(flow, recorded_filters, capsys, off):
    flow.fore_filters = off
    step_3(flow)
    assert capsys.readouterr().out.splitlines()[-1] == Glosset["0036"] % (3,)
    assert (flow.fore_col_indices, flow.fore_filtered_cols) == (None, None) == saved(flow)
    assert recorded_filters == []


@pytest.mark.parametrize(
    "fore_filters, named",
    [({"small_iv": 0.1, "big_psi": 0.1}, "big_psi"), ({"Small_iv": 0.1}, "Small_iv"),
     ({"a": 1, "small_iv": 0.1, "b": 2}, "a")],
)
def test_an_unknown_pre_filter_stops_the_step(flow, recorded_filters, fore_filters, named):
    flow.fore_filters = fore_filters
    flow.fore_col_indices = "before"
    with pytest.raises(ValueError) as err:
        step_3(flow)
    assert str(err.value) == Glosset["1009"] % (named,) and err.value.__notes__ == [Glosset["1010"]]
    assert recorded_filters == [] and flow.fore_col_indices == "before"
    assert not os.path.exists(os.path.join(flow.work_space, "3_fore_filter.pkl"))


def test_an_error_of_filters_gets_the_stage_note(flow):
    flow.filter_data_names = {"small_iv": ["nowhere"]}
    with pytest.raises(ValueError) as err:
        step_3(flow)
    assert err.value.__notes__ == [Glosset["1010"]]


def test_restore_follows_the_switch_as_it_is_now(flow, capsys):
    step_3(flow)
    flow.fore_filters = None
    step_3(flow, 4)
    assert (flow.fore_col_indices, flow.fore_filtered_cols) == (None, None)
    os.remove(os.path.join(flow.work_space, "3_fore_filter.pkl"))
    step_3(flow, 4)
    assert capsys.readouterr().out.splitlines()[-1] == Glosset["0123"] % (3,)
    flow.fore_filters = {"small_iv": 0.5}
    with pytest.raises(FileNotFoundError):
        step_3(flow, 4)
