from types import SimpleNamespace

import pytest

from quorvex import Filter
from quorvex.Glosset import Glosset


def flow_with(**settings):
    """The filter results and rule settings the rules read; no rule set unless given."""
    values = dict(filtered_cols={"a": "iv < 0.02 [train(modelData)]", "b": "psi > 0.1 [oot(ootData)]"},
                  used_cols={}, user_del=None, user_save=None, user_set=None, user_del_groups=None,
                  user_save_groups=None, X_group_format=None, train_data_name="train",
                  optbins_stat={"modelData": {"train": dict.fromkeys(["a", "b", "c", "d"])}})
    values.update(settings)
    return SimpleNamespace(**values)


def test_user_del_adds_its_line_and_never_reads_used_cols():
    flow = flow_with(user_del=["a", "c"])
    del flow.used_cols
    Filter.user_del(flow)
    assert flow.filtered_cols == {"a": "iv < 0.02 [train(modelData)]\n" + Glosset["3528"],
                                  "b": "psi > 0.1 [oot(ootData)]", "c": Glosset["3528"]}
    assert Glosset["3528"] == "user_del"


@pytest.mark.parametrize("rule, key, text", [("user_save", "3529", "user_save"), ("user_set", "3530", "user_set")])
def test_keep_rules_take_the_variable_out_and_give_the_reason(rule, key, text):
    flow = flow_with(**{rule: ["b", "d"]})
    getattr(Filter, rule)(flow)
    assert flow.filtered_cols == {"a": "iv < 0.02 [train(modelData)]"}
    assert flow.used_cols == {"b": text, "d": text} and Glosset[key] == text


@pytest.mark.parametrize("rule", ["user_del", "user_save", "user_set", "user_del_groups", "user_save_groups"])
@pytest.mark.parametrize("value", [None, []])
def test_no_names_change_nothing(rule, value):
    flow = flow_with(**{rule: value}, X_group_format="_g")
    getattr(Filter, rule)(flow)
    assert flow.filtered_cols == flow_with().filtered_cols and flow.used_cols == {}


@pytest.mark.parametrize("rule", ["user_del", "user_save", "user_set", "user_del_groups", "user_save_groups"])
@pytest.mark.parametrize("value", ["a", {"a": 1}, 3])
def test_a_setting_that_is_not_a_list_is_refused(rule, value):
    flow = flow_with(**{rule: value}, X_group_format="_g")
    with pytest.raises(ValueError) as err:
        getattr(Filter, rule)(flow)
    assert rule in str(err.value) and repr(value) in str(err.value)
    assert flow.filtered_cols == flow_with().filtered_cols


@pytest.mark.parametrize("rule", ["user_del_groups", "user_save_groups"])
def test_group_rules_need_a_group_format(rule):
    flow = flow_with(**{rule: ["g1"]})
    getattr(Filter, rule)(flow)
    assert flow.filtered_cols == flow_with().filtered_cols and flow.used_cols == {}


@pytest.mark.parametrize(
    "group_format, candidates, groups, members",
    [
        ("_g", ["a_g1", "b_g2", "c_g1", "d", "g1"], ["g1"], ["a_g1", "c_g1"]),
        ("_g", ["a_x_g1", "b_g1_x"], ["g1"], ["a_x_g1"]),
        ("g##", ["g1##a", "g2##b", "a_g1", "g2##c"], ["g2", "g9"], ["g2##b", "g2##c"]),
    ],
)
def test_group_rules_apply_to_the_candidates_of_the_named_groups(group_format, candidates, groups, members):
    stats = {"modelData": {"train": dict.fromkeys(candidates)}}
    removed = dict.fromkeys(candidates, "iv < 0.02 [train(modelData)]")
    flow = flow_with(X_group_format=group_format, user_del_groups=groups, optbins_stat=stats,
                     filtered_cols=dict(removed))
    Filter.user_del_groups(flow)
    assert flow.filtered_cols == {v: t + ("\n" + Glosset["3531"] if v in members else "") for v, t in removed.items()}
    assert Glosset["3531"] == "user_del_groups"

    flow = flow_with(X_group_format=group_format, user_save_groups=groups, optbins_stat=stats,
                     filtered_cols=dict(removed))
    Filter.user_save_groups(flow)
    assert list(flow.filtered_cols) == [v for v in candidates if v not in members]
    assert flow.used_cols == dict.fromkeys(members, Glosset["3532"]) and Glosset["3532"] == "user_save_groups"


def test_a_wrong_group_format_is_tools_error():
    with pytest.raises(ValueError):
        Filter.user_del_groups(flow_with(X_group_format="x", user_del_groups=["g1"]))


@pytest.mark.parametrize("rule", ["user_del_groups", "user_save_groups"])
def test_group_rules_of_the_reject_flow_take_the_synthetic_sets_candidates(rule):
    # The reject-inference flow holds the statistics of its synthetic set only.
    flow = flow_with(X_group_format="_g", optbins_stat={"rejData": {"__synData": dict.fromkeys(["a_g1", "b_g2"])}},
                     REJ_DATA="rejData", SYN_DATA_NAME="__synData", **{rule: ["g1"]}, filtered_cols={})
    getattr(Filter, rule)(flow, is_rej=True)
    assert "a_g1" in flow.filtered_cols or "a_g1" in flow.used_cols
    assert "b_g2" not in flow.filtered_cols and "b_g2" not in flow.used_cols
