"""Construction of the pooled stepwise estimators: settings, defaults, the sign mapping, the measure
arguments, the recoded targets and the worker count."""
import copy
import math
import os
import pickle

import numpy as np
import pandas as pd
import pytest

from quorvex import Tessik
from quorvex.Glosset import Glosset

X = pd.DataFrame({"x1": [0.0, 1.0, 2.0, 3.0], "x2": [1.0, 0.0, 1.0, 0.0], "x3": [2.0, 2.0, 1.0, 0.0]})
Y = pd.Series([0, 1, 0, 1])

ATTRIBUTES = ["X", "y", "user_save_cols", "user_set_cols", "fit_weight", "measure", "measure_frac", "measure_X",
              "measure_y", "kw_measure_args", "pvalue_max", "vif_max", "corr_max", "coef_sign", "iter_num",
              "kw_algorithm_class_args", "n_core", "results_save", "exc_group"]


@pytest.mark.parametrize("cls, measure, iter_num", [
    (Tessik.LogisticReg, "aic", 20), (Tessik.LinearReg, "r2", 20), (Tessik.Regression, None, 15),
])
def test_defaults_and_attributes(cls, measure, iter_num):
    est = cls(X, Y, n_core=1)
    assert list(vars(est)) == ATTRIBUTES
    assert (est.measure, est.iter_num, est.pvalue_max, est.vif_max, est.corr_max) == (measure, iter_num, 0.05, 3, 0.8)
    assert est.X is X and est.y is Y and est.measure_X is X and est.measure_y is Y
    assert est.user_save_cols == [] and est.user_set_cols == [] and est.coef_sign == {}
    assert est.kw_measure_args == {"sample_weight": None}
    assert est.measure_frac is None and est.exc_group is None and est.results_save is None


def test_positional_order_of_the_logistic_and_linear_parameters():
    w = pd.Series([1.0, 2.0, 1.0, 1.0])
    args = [["x1"], [], w, "bic", None]
    logistic = Tessik.LogisticReg(X, Y, None, *args, 0.5, None, None, None, 0.1, 5, 0.9, None, "+", 7, None, 2, None,
                                  "g_")
    assert (logistic.user_save_cols, logistic.fit_weight, logistic.measure, logistic.measure_frac) == (["x1"], w,
                                                                                                        "bic", 0.5)
    assert (logistic.pvalue_max, logistic.vif_max, logistic.corr_max, logistic.iter_num) == (0.1, 5, 0.9, 7)
    assert (logistic.coef_sign, logistic.n_core, logistic.exc_group) == (dict.fromkeys(X.columns, "+"), 2, "g_")
    linear = Tessik.LinearReg(X, Y, *args, None, None, None, 0.1, 5, 0.9, None, "-", 7, None, 2, None, "_g")
    assert (linear.measure, linear.coef_sign, linear.iter_num, linear.exc_group) == (
        "bic", dict.fromkeys(X.columns, "-"), 7, "_g")


@pytest.mark.parametrize("kw", [{"y_label": None}, {"measure_frac": 0.5}, {"unknown": 1}])
def test_linear_takes_neither_y_label_nor_measure_frac(kw):
    with pytest.raises(TypeError):
        Tessik.LinearReg(X, Y, **kw)


@pytest.mark.parametrize("processors, n_core, workers", [
    (8, None, 7), (8, 1, 1), (8, 3, 3), (8, 4.0, 4), (8, 0.5, 4), (8, 0.3, 3), (8, 0.01, 1), (8, -2, 10),
    (8, np.int64(2), 2), (1, None, 1), (2, None, 1),
])
def test_worker_count(monkeypatch, processors, n_core, workers):
    monkeypatch.setattr(os, "cpu_count", lambda: processors)
    got = Tessik.LogisticReg(X, Y, n_core=n_core).n_core
    assert got == workers and type(got) is int


@pytest.mark.parametrize("n_core", [0, 1.5, -0.5, math.nan, math.inf, True, "2", [2], 10**400, -10**400])
def test_worker_counts_that_make_no_whole_number_of_workers_are_refused(monkeypatch, n_core):
    monkeypatch.setattr(os, "cpu_count", lambda: 8)
    with pytest.raises(ValueError, match="n_core"):
        Tessik.LogisticReg(X, Y, n_core=n_core)


@pytest.mark.parametrize("n_core, shown", [(0, "0"), (10**400, "about 10**400"), (-10**400, "about -10**400")])
def test_a_worker_count_naming_no_count_share_or_complement_says_what_n_core_allows(n_core, shown):
    # 0 was said to give "nan" worker processes; an int beyond a float raised OverflowError.
    with pytest.raises(ValueError) as err:
        Tessik.LogisticReg(X, Y, n_core=n_core)
    assert str(err.value) == Glosset["3700"] % (shown,)


@pytest.mark.parametrize("n_core, key, shown", [(10**400, "3700", ("about 10**400",)), (2.5, "3701", ("2.5", "2.5"))])
def test_a_worker_count_set_after_construction_is_judged_before_the_fit(n_core, key, shown):
    est = Tessik.LogisticReg(X, Y, n_core=1)
    est.n_core = n_core
    with pytest.raises(ValueError) as err:
        est.fit()
    assert str(err.value) == Glosset[key] % shown


@pytest.mark.parametrize("y_label", [None, {"unevent": 0, "event": 1}, {"unevent": 0.0, "event": 1.0}])
def test_default_labels_keep_the_target_itself(y_label):
    est = Tessik.LogisticReg(X, Y, y_label=y_label, n_core=1)
    assert est.y is Y and est.measure_y is Y


@pytest.mark.parametrize("y, y_label", [
    (pd.Series([1, 0, 1, 0]), {"unevent": 1, "event": 0}),
    (pd.Series([0, 2, 0, 2]), {"unevent": 0, "event": 2}),
    (pd.Series(["good", "bad", "good", "bad"]), {"unevent": "good", "event": "bad"}),
])
def test_other_labels_recode_the_training_and_the_measure_target(y, y_label):
    own_measure, before = y.iloc[::-1], y.copy()
    est = Tessik.LogisticReg(X, y, y_label=y_label, n_core=1)
    other = Tessik.LogisticReg(X, y, y_label=y_label, measure_y=own_measure, n_core=1)
    assert est.y.tolist() == [0, 1, 0, 1] and est.y.index.equals(y.index)
    assert est.measure_y is est.y
    assert other.measure_y.tolist() == [1, 0, 1, 0] and other.measure_y.index.equals(own_measure.index)
    pd.testing.assert_series_equal(y, before)


def test_a_value_that_is_neither_label_stops_the_construction():
    with pytest.raises(ValueError):
        Tessik.LogisticReg(X, pd.Series([1, 0, 5, 0]), y_label={"unevent": 1, "event": 0})


@pytest.mark.parametrize("measure_weight, kw_measure_args, expected", [
    (None, None, {"sample_weight": None}),
    ("w", None, {"sample_weight": "w"}),
    ("w", {"sample_weight": "w2"}, {"sample_weight": "w2"}),
    (None, {"average": "macro"}, {"sample_weight": None, "average": "macro"}),
])
def test_measure_arguments(measure_weight, kw_measure_args, expected):
    given = copy.deepcopy(kw_measure_args)
    est = Tessik.LogisticReg(X, Y, measure_weight=measure_weight, kw_measure_args=given, n_core=1)
    assert est.kw_measure_args == expected
    assert est.kw_measure_args is not given and given == kw_measure_args


def test_the_default_sign_completes_the_callers_own_mapping():
    signs = {"x1": "+", "z": "-"}
    est = Tessik.LogisticReg(X, Y, coef_sign=signs, default_coef_sign="-", n_core=1)
    assert est.coef_sign is signs
    assert signs == {"x1": "+", "z": "-", "x2": "-", "x3": "-"}


@pytest.mark.parametrize("coef_sign, expected", [
    ({"x1": None}, {"x1": None, "x2": "+", "x3": "+"}),
    (None, {"x1": "+", "x2": "+", "x3": "+"}),
])
def test_the_default_sign_leaves_named_entries_alone(coef_sign, expected):
    assert Tessik.LinearReg(X, Y, coef_sign=coef_sign, default_coef_sign="+", n_core=1).coef_sign == expected


def test_estimators_built_without_mappings_share_none():
    first = Tessik.LogisticReg(X, Y, default_coef_sign="+", n_core=1)
    second = Tessik.LogisticReg(X, Y, n_core=1)
    assert first.coef_sign == dict.fromkeys(X.columns, "+") and second.coef_sign == {}
    first.user_save_cols.append("x1")
    assert second.user_save_cols == []


def test_estimators_pickle_and_copy_with_their_settings():
    est = Tessik.LogisticReg(X, Y, user_save_cols=["x1"], coef_sign={"x2": "-"}, n_core=1)
    for clone in (pickle.loads(pickle.dumps(est)), copy.deepcopy(est)):
        assert type(clone) is Tessik.LogisticReg
        assert list(vars(clone)) == ATTRIBUTES
        pd.testing.assert_frame_equal(clone.X, X)
        assert clone.user_save_cols == ["x1"] and clone.coef_sign == {"x2": "-"}
