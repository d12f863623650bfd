import types

import pandas as pd
import pytest
import statsmodels.api as sm

from quorvex import Wendrel

LOGISTIC_DEFAULTS = {
    "y_label": None, "user_save_cols": [], "user_set_cols": [], "measure": "roc_auc", "measure_frac": 1,
    "pvalue_max": 0.05, "vif_max": 3, "corr_max": 0.7, "coef_sign": {}, "default_coef_sign": None,
    "X_group_format": None, "cnt_in_group": {}, "default_cnt_in_group": None, "fea_cnt": 15, "results_save": None,
}


def test_defaults_in_order():
    assert list(Wendrel.LogisticReg().__dict__.items()) == list(LOGISTIC_DEFAULTS.items())
    linear = Wendrel.LinearReg().__dict__
    assert linear == {**LOGISTIC_DEFAULTS, "measure": "r2"}
    assert isinstance(Wendrel.LogisticReg(), Wendrel._Regression)


def test_positional_settings_follow_the_table():
    label = {"unevent": 1, "event": 0}
    clf = Wendrel.LogisticReg(label, ["a"], ["b"], "aic", 0.5)
    assert (clf.y_label, clf.user_save_cols, clf.user_set_cols, clf.measure, clf.measure_frac) == (
        label, ["a"], ["b"], "aic", 0.5)
    lin = Wendrel.LinearReg(["a"], ["b"], "bic")
    assert (lin.y_label, lin.user_save_cols, lin.user_set_cols, lin.measure) == (None, ["a"], ["b"], "bic")
    with pytest.raises(TypeError):
        Wendrel.LinearReg(y_label={"unevent": 0, "event": 1})


def test_signs_completed_with_the_default_in_the_callers_mapping():
    signs = {"a": "+", "b": None}
    clf = Wendrel.LogisticReg(coef_sign=signs, default_coef_sign="-")
    clf._get_coef_pos_neg(["a", "b", "c"])
    assert clf.coef_sign is signs
    assert signs == {"a": "+", "b": None, "c": "-"}
    assert (clf.coef_pos, clf.coef_neg) == (["a"], ["c"])


def test_signs_without_default_come_from_the_mapping_alone():
    clf = Wendrel.LogisticReg(coef_sign={"k": "+", "m": "-", "z": "up"})
    clf._get_coef_pos_neg(["a"])
    assert clf.coef_sign == {"k": "+", "m": "-", "z": "up"}
    assert (clf.coef_pos, clf.coef_neg) == (["k"], ["m"])
    other = Wendrel.LogisticReg(default_coef_sign="up")
    other._get_coef_pos_neg(["a"])
    assert other.coef_sign == {"a": "up"} and (other.coef_pos, other.coef_neg) == ([], [])


def test_estimators_built_without_mappings_share_nothing():
    first = Wendrel.LogisticReg(default_coef_sign="+", X_group_format="_g", default_cnt_in_group=2)
    first._get_coef_pos_neg(["x_g1"])
    first._update_cnt_in_group(["x_g1"])
    first.user_save_cols.append("x_g1")
    second = Wendrel.LogisticReg()
    assert (second.coef_sign, second.cnt_in_group, second.user_save_cols) == ({}, {}, [])
    assert first.coef_sign == {"x_g1": "+"} and first.cnt_in_group == {"g1": 2}


def test_none_mappings_act_as_empty_and_get_their_own_dict():
    clf = Wendrel.LogisticReg(coef_sign=None, default_coef_sign="-", X_group_format="_g", cnt_in_group=None,
                              default_cnt_in_group=1)
    clf._get_coef_pos_neg(["x_g1"])
    clf._update_cnt_in_group(["x_g1"])
    assert (clf.coef_sign, clf.coef_neg, clf.cnt_in_group) == ({"x_g1": "-"}, ["x_g1"], {"g1": 1})
    bare = Wendrel.LogisticReg(coef_sign=None)
    bare._get_coef_pos_neg(["a"])
    assert bare.coef_sign is None and (bare.coef_pos, bare.coef_neg) == ([], [])


def test_default_quota_for_groups_found_among_candidates():
    quotas = {"g2": 3}
    clf = Wendrel.LogisticReg(X_group_format="_g", cnt_in_group=quotas, default_cnt_in_group=1)
    clf._update_cnt_in_group(["x1_g1", "x2_g1", "x3", "x4_g2"])
    assert quotas == {"g2": 3, "g1": 1}


@pytest.mark.parametrize("settings", [{"default_cnt_in_group": 1}, {"X_group_format": "_g"}])
def test_no_quota_added_without_format_or_default(settings):
    clf = Wendrel.LogisticReg(**settings)
    clf._update_cnt_in_group(["x1_g1"])
    assert clf.cnt_in_group == {}


@pytest.mark.parametrize("fmt, parsed", [("_g", ("_", -1)), ("g##", ("##", 0))])
def test_group_format_parsed_at_construction(fmt, parsed):
    clf = Wendrel.LogisticReg(X_group_format=fmt)
    assert (clf.gsplit, clf.gindex) == parsed
    assert not hasattr(Wendrel.LogisticReg(), "gsplit")


def test_bad_group_format_fails_construction():
    with pytest.raises(ValueError, match="X_group_format"):
        Wendrel.LogisticReg(X_group_format="x_y")


def test_estimator_cols(table):
    X, y = table
    result = sm.Logit(y, sm.add_constant(X[["c", "a"]])).fit(disp=0)
    assert Wendrel._estimator_cols(result) == ["c", "a"]
    fitted = types.SimpleNamespace(coef_=pd.Series([1.0, 2.0], index=["b", "a"]), params=None)
    assert Wendrel._estimator_cols(fitted) == ["b", "a"]
