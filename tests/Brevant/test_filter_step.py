"""Step 7, do_filter: Filter's results with the pre-filter's folded in, the user rules, the step file."""
import os
import pickle
from types import SimpleNamespace

import pandas as pd
import pytest

from quorvex import Brevant
from quorvex.Glosset import Glosset

FILTER_SETTINGS = dict(filters={}, filter_data_names={}, user_del=None, user_save=None, user_set=None,
                       user_del_groups=None, user_save_groups=None, X_group_format=None)


def series(values):
    return pd.Series(values, dtype="float64", index=pd.Index(list(values), dtype="object"))


@pytest.fixture
def filtered(monkeypatch):
    """Filters replaced by a fixed result: records its calls, returns fresh objects each time."""
    calls = []

    def filters(*args, **kwargs):
        calls.append((args, kwargs))
        result = SimpleNamespace(
            col_indices={"iv": series({"a": 0.01, "b": 0.3}), "miss": series({"a": 0.5, "b": 0.0}),
                         "psi": series({"a": 0.2, "b": 0.0})},
            filtered_cols={"a": "iv < 0.02 [train(modelData)]\npsi > 0.1 [oot(ootData)]"},
            filters_middle_data={"PSI": pd.DataFrame({"PSI_MAX": [0.2, 0.0]}, index=["a", "b"])})
        calls.append(result)
        return result

    monkeypatch.setattr(Brevant, "Filters", filters)
    return calls


@pytest.fixture
def flow(make_flow, capsys):
    flow = make_flow(**FILTER_SETTINGS, fore_filters={"small_iv": 0.05})
    flow.fore_col_indices = {"iv": series({"a": 0.04, "c": 0.01, "d": 0.5}), "miss": series({"c": 0.9})}
    flow.fore_filtered_cols = {"c": "[fore] iv < 0.05 [train(modelData)]\n[fore] miss > 0.8 [train(modelData)]",
                               "a": "[fore] iv < 0.05 [train(modelData)]"}
    flow.start_step = flow.end_step = 7
    capsys.readouterr()
    return flow


def step_file(flow):
    with open(os.path.join(flow.work_space, "7_filter.pkl"), "rb") as f:
        return pickle.load(f)


def test_the_pre_filter_results_are_folded_into_filters_own_objects(flow, filtered, capsys):
    flow.do_filter()
    assert capsys.readouterr().out == Glosset["0021"] % (7,) + "\n"
    (args, kwargs), result = filtered
    assert args == (flow,) and kwargs == {}
    assert flow.col_indices is result.col_indices and flow.filtered_cols is result.filtered_cols
    assert flow.filters_middle_data is result.filters_middle_data
    # Step 7's values stay; variables only the pre-filter evaluated are appended with its values.
    assert flow.col_indices["iv"].to_dict() == {"a": 0.01, "b": 0.3, "c": 0.01, "d": 0.5}
    assert list(flow.col_indices["iv"].index) == ["a", "b", "c", "d"]
    assert flow.col_indices["miss"].to_dict() == {"a": 0.5, "b": 0.0, "c": 0.9}
    assert list(flow.col_indices["psi"].index) == ["a", "b"]
    # Removed on both sides: the pre-filter's text, a line break, step 7's; removed by the pre-filter alone: appended.
    assert flow.filtered_cols == {
        "a": "[fore] iv < 0.05 [train(modelData)]\niv < 0.02 [train(modelData)]\npsi > 0.1 [oot(ootData)]",
        "c": "[fore] iv < 0.05 [train(modelData)]\n[fore] miss > 0.8 [train(modelData)]",
    }
    assert flow.used_cols == {}
    saved = step_file(flow)
    assert isinstance(saved, tuple) and len(saved) == 4
    assert saved[1] == flow.filtered_cols and saved[3] == {} and list(saved[2]) == ["PSI"]
    assert all(saved[0][k].equals(flow.col_indices[k]) for k in flow.col_indices)


@pytest.mark.parametrize("off", [None, {}])
def test_without_the_pre_filter_nothing_is_merged(flow, filtered, off):
    flow.fore_filters = off
    flow.do_filter()
    result = filtered[1]
    assert flow.filtered_cols == {"a": "iv < 0.02 [train(modelData)]\npsi > 0.1 [oot(ootData)]"}
    assert flow.col_indices["iv"].to_dict() == {"a": 0.01, "b": 0.3} and flow.col_indices is result.col_indices


@pytest.mark.parametrize("absent", ["fore_col_indices", "fore_filtered_cols"])
def test_absent_pre_filter_results_with_the_pre_filter_on_stop_before_filters(flow, filtered, absent):
    setattr(flow, absent, None)
    with pytest.raises(ValueError) as err:
        flow.do_filter()
    assert str(err.value) == Glosset["3534"] and "step 3" in str(err.value)
    assert filtered == [] and not hasattr(flow, "col_indices") and not hasattr(flow, "filtered_cols")
    assert not os.path.exists(os.path.join(flow.work_space, "7_filter.pkl"))


def test_a_missing_indicator_of_the_pre_filter_changes_nothing(flow, filtered):
    flow.fore_col_indices = {"iv": series({"z": 0.0}), "homogeneity": series({"a": 0.9})}
    with pytest.raises(KeyError, match="homogeneity"):
        flow.do_filter()
    assert filtered[1].col_indices["iv"].to_dict() == {"a": 0.01, "b": 0.3}
    assert not hasattr(flow, "col_indices")


def test_the_user_rules_run_in_order_on_a_fresh_used_cols(flow, filtered, monkeypatch):
    seen = []

    def rule(name):
        def apply(f, *args):
            seen.append((name, args, f is flow, getattr(f, "used_cols", "absent")))
            f.used_cols = dict(getattr(f, "used_cols", {}), **{name: name})
        return apply

    for name in ["user_del", "user_save", "user_set", "user_del_groups", "user_save_groups"]:
        monkeypatch.setattr(Brevant, name, rule(name))
    flow.do_filter()
    assert seen == [("user_del", (), True, "absent"), ("user_save", (), True, {}),
                    ("user_set", (), True, {"user_save": "user_save"}),
                    ("user_del_groups", (), True, {"user_save": "user_save", "user_set": "user_set"}),
                    ("user_save_groups", (), True,
                     {"user_save": "user_save", "user_set": "user_set", "user_del_groups": "user_del_groups"})]
    assert step_file(flow)[3] == flow.used_cols and "user_del" not in flow.used_cols


def test_the_rules_of_filter_edit_the_merged_results(flow, filtered):
    flow.user_del, flow.user_save, flow.user_set = ["b"], ["c"], ["d"]
    flow.do_filter()
    assert list(flow.filtered_cols) == ["a", "b"] and flow.filtered_cols["b"] == Glosset["3528"]
    assert flow.used_cols == {"c": Glosset["3529"], "d": Glosset["3530"]}
    assert step_file(flow)[1:4:2] == (flow.filtered_cols, flow.used_cols)


def test_a_failing_rule_leaves_the_step_file_alone(flow, filtered, monkeypatch):
    flow.do_filter()
    before = step_file(flow)
    monkeypatch.setattr(Brevant, "user_set", lambda f: 1 / 0)
    flow.fore_filters = None
    with pytest.raises(ZeroDivisionError):
        flow.do_filter()
    assert step_file(flow)[1] == before[1] != flow.filtered_cols


def test_restore_takes_the_four_results_from_the_step_file(flow, filtered, capsys):
    flow.user_save = ["b"]
    flow.do_filter()
    saved = step_file(flow)
    fresh = Brevant.ZireDuve(**{k: v for k, v in flow.insts.items()})
    fresh.start_step, fresh.end_step = 7.5, 7.5
    capsys.readouterr()
    fresh.do_filter()
    assert capsys.readouterr().out == Glosset["0127"] % (7,) + "\n"
    assert len(filtered) == 2
    assert (fresh.filtered_cols, fresh.used_cols) == (saved[1], saved[3]) == (flow.filtered_cols, flow.used_cols)
    assert list(fresh.col_indices) == list(flow.col_indices) and list(fresh.filters_middle_data) == ["PSI"]
