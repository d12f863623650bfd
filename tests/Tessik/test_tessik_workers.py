"""The candidate workers _add_var and _rm_var, and the removal reasons of _del_reason: the candidate lists
they fit, their results, the texts and the notes of a failure."""
import math

import numpy as np
import pandas as pd
import pytest

from quorvex import Tessik
from quorvex.Glosset import Glosset
from tessik_data import logistic_table

INF = math.inf
GROUP_TEXT = "与变量%s存在组冲突"


class Recording(Tessik.LogisticReg):
    """Records the variable lists it fits; _check can be replaced by a fixed result."""

    def _regression(self, in_vars, standardized=False):
        vars(self).setdefault("fitted", []).append(list(in_vars))
        return super()._regression(in_vars, standardized)

    def _check(self, clf, in_vars, current_perf):
        given = vars(self).get("check_result")
        return super()._check(clf, in_vars, current_perf) if given is None else given


def recording(X=None, y=None, **settings):
    if X is None:
        X, y = logistic_table()
    return Recording(X, y, **{"n_core": 1, **settings})


def aic_of(est, cols):
    return round(-est._regression(cols).aic, 4)


def test_an_admissible_entering_variable_reports_its_measure():
    est = recording()
    assert est._add_var(("a", ([], -INF))) == ("a", None, aic_of(est, ["a"]))
    assert est._add_var(args=["b", (["a"], -INF)]) == ("b", None, aic_of(est, ["b", "a"]))
    assert est.fitted[0] == ["a"] and est.fitted[2] == ["b", "a"]


@pytest.mark.parametrize("settings, current", [
    ({}, "beaten"), ({"pvalue_max": 1e-12}, -INF), ({"coef_sign": {"b_g": "+"}}, -INF), ({"vif_max": 0.5}, -INF),
    ({"corr_max": -1.0}, -INF), ({"exc_group": "_g"}, -INF),
], ids=["measure", "p-value", "sign", "vif", "correlation", "group"])
def test_a_refused_entering_variable_reports_the_current_measure(settings, current):
    X, y = logistic_table()
    X = X.rename(columns={"a": "a_g", "b": "b_g"})
    est = recording(X, y, **settings)
    current = aic_of(est, ["b_g", "a_g"]) + 1 if current == "beaten" else current
    assert est._add_var(("b_g", (["a_g"], current))) == (None, None, current)


def test_a_removal_refits_the_model_without_the_variable_in_model_order():
    est = recording(pvalue_max=None)
    model = ["a", "noise", "b"]
    current = aic_of(est, model)
    result = est._rm_var(("noise", (model, current)))
    assert est.fitted[-1] == ["a", "b"]
    assert result == ("noise", aic_of(est, ["a", "b"])) and result[1] > current
    assert est._rm_var(("a", (model, current))) == (None, current)


def test_a_forced_variable_never_leaves_and_is_not_fitted():
    est = recording(user_save_cols=["noise"])
    assert est._rm_var(("noise", (["a", "noise"], -INF))) == (None, -INF)
    assert "fitted" not in vars(est)


def test_removing_the_only_variable_fits_the_intercept_alone():
    est = recording()
    result = est._rm_var(("a", (["a"], -INF)))
    assert est.fitted == [[]]
    assert result == ("a", round(-est._regression([]).aic, 4))


def test_no_forced_variables_when_the_setting_is_none():
    est = recording(user_save_cols=None)
    assert est._rm_var(("noise", (["a", "noise"], -INF)))[0] == "noise"


def test_a_column_without_spread_never_enters_nor_is_fitted():
    X, y = logistic_table()
    est = recording(X.assign(flat=2.0), y)
    assert est._add_var(("flat", ([], -INF))) == (None, None, -INF)
    assert est._del_reason(("flat", (["a"], -10.0))) == ("flat", [Glosset["3281"]])
    assert "fitted" not in vars(est)


@pytest.mark.parametrize("method, args, notes", [
    ("_add_var", ("zz", (["a"], -INF)), ["1111", ["zz", "a"], "1074", ["a"], "zz"]),
    ("_rm_var", ("a", (["a", "zz"], -INF)), ["1111", ["zz"], "1075", ["a", "zz"], "a"]),
    ("_del_reason", ("zz", (["a"], -INF)), ["1111", ["zz", "a"], "0110", "zz", ["a"]]),
])
def test_a_failing_fit_carries_its_note_and_the_workers(method, args, notes):
    est = recording()
    with pytest.raises(KeyError) as info:
        getattr(est, method)(args)
    fit_key, fit_list, key, *values = notes
    assert info.value.__notes__ == [Glosset[fit_key] % (fit_list,), Glosset[key] % tuple(values)]


@pytest.mark.parametrize("args, error", [(("a",), IndexError), (("a", ([],)), ValueError),
                                         (("a", ([], 0.0, 1)), ValueError), (("a", 5), TypeError)])
def test_task_arguments_of_another_shape(args, error):
    with pytest.raises(error):
        recording()._add_var(args)


def check_result(perf=False, vif=False, corr=False, pvalue=False, sign=False, group=False):
    """A check result with the given flags passed, the values behind the failing ones."""
    return (sign, pvalue, perf, -1234.56789, vif, 4.5, corr, 0.91, group, {"g": ["x", "y"]})


@pytest.mark.parametrize("measure, passed, expected", [
    ("aic", {}, [("0076", "aic", 1234.56789, 1200.0), ("0078", 4.5, 3), ("0079", 0.91, 0.8), ("0080", 0.05),
                 ("0081",)]),
    ("bic", {"perf": True, "sign": True}, [("0078", 4.5, 3), ("0079", 0.91, 0.8), ("0080", 0.05)]),
    ("roc_auc", {"vif": True, "corr": True, "pvalue": True, "sign": True}, [("0077", "roc_auc", -1234.56789,
                                                                             -1200.0)]),
    ("aic", dict.fromkeys(["perf", "vif", "corr", "pvalue", "sign"], True), [("0140",)]),
])
def test_reasons_come_in_their_fixed_order(measure, passed, expected):
    est = recording(measure=measure)
    est.check_result = check_result(group=True, **passed)
    col, reasons = est._del_reason(("a", (["b"], -1200.0)))
    assert col == "a"
    assert reasons == [Glosset[key] % tuple(values) if values else Glosset[key] for key, *values in expected]


def grouped(names, seed=0, n=300):
    rng = np.random.default_rng(seed)
    X = pd.DataFrame(rng.normal(size=(n, len(names))), columns=names)
    y = pd.Series((rng.random(n) < 1 / (1 + np.exp(-X.iloc[:, 0]))).astype(int))
    return X, y


@pytest.mark.parametrize("exc_group, names, col, model, members", [
    ("_g", ["x3_grpA", "x1_grpA", "x5", "x7_grpA"], "x3_grpA", ["x1_grpA", "x5", "x7_grpA"], "x1_grpA,x7_grpA"),
    ("g#", ["grpA#x3", "grpA#x1", "grpB#x2"], "grpA#x3", ["grpB#x2", "grpA#x1"], "grpA#x1"),
    ("_g", ["a_b_c", "d_c", "e_b"], "a_b_c", ["e_b", "d_c"], "d_c"),
])
def test_the_group_reason_names_the_model_variables_of_the_group(exc_group, names, col, model, members):
    X, y = grouped(names)
    est = recording(X, y, exc_group=exc_group, pvalue_max=None, vif_max=None, corr_max=None)
    _, reasons = est._del_reason((col, (model, -INF)))
    assert reasons == [GROUP_TEXT % members]


def test_reasons_of_a_real_candidate_with_the_criterion_shown_itself():
    est = recording(pvalue_max=0.05)
    final = ["a", "b", "c"]
    current = aic_of(est, final)
    col, reasons = est._del_reason(("noise", (final, current)))
    with_it = est._regression(["noise", *final])
    assert reasons == [Glosset["0076"] % ("aic", -round(-with_it.aic, 4), -current), Glosset["0080"] % (0.05,)]
