import math

import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm

from quorvex import Wendrel
from quorvex.Glosset import Glosset


def pair_with_vif(vif, n=300, seed=0):
    """Columns u, v whose VIF is `vif` to rounding (correlation sqrt(1 - 1 / vif))."""
    rng = np.random.default_rng(seed)
    q, _ = np.linalg.qr(rng.normal(size=(n, 3)) - 0)
    q -= q.mean(axis=0)
    q, _ = np.linalg.qr(q)
    u, e, z = (q * np.sqrt(n)).T
    r = math.sqrt(1 - 1 / vif)
    X = pd.DataFrame({"u": u, "v": r * u + math.sqrt(1 - r * r) * e})
    y = pd.Series((rng.random(n) < 1 / (1 + np.exp(-u - z))).astype(int))
    return X, y


def conflict(clf, X, y, cols=None):
    cols = clf.user_save_cols if cols is None else cols
    clf._get_coef_pos_neg(X.columns)
    clf._update_cnt_in_group(X.columns)
    return clf._save_cols_conflict(X[cols], y, None, {}, X[cols], y, None, {})


def test_no_forced_variable(table):
    X, y = table
    clf = Wendrel.LogisticReg(X_group_format="_g", cnt_in_group={"A": 1})
    clf.coef_incorret_cols = ["stale"]
    assert conflict(clf, X, y) == ([], -math.inf)
    assert (clf.given_large_vif_cols, clf.given_large_pvalue_cols, clf.coef_incorret_cols) == ([], [], [])
    assert clf.cnt_in_group == {"A": 1}


def test_start_list_is_a_copy_and_the_measure_that_of_the_forced_model(table):
    X, y = table
    forced = ["b", "a"]
    start, perf = conflict(Wendrel.LogisticReg(user_save_cols=forced, measure="aic"), X, y)
    assert start == forced and start is not forced
    assert perf == pytest.approx(-sm.Logit(y, sm.add_constant(X[forced])).fit(disp=0).aic, rel=1e-9)


@pytest.mark.parametrize("vif, exempt", [(3.00004, ["u", "v"]), (2.99996, []), (1.5, [])])
def test_vif_exemption_on_the_factor_itself(vif, exempt):
    X, y = pair_with_vif(vif)
    clf = Wendrel.LogisticReg(user_save_cols=["u", "v"], pvalue_max=None)
    conflict(clf, X, y)
    assert clf.given_large_vif_cols == exempt


def test_p_value_and_sign_exemptions(table):
    X, y = table
    clf = Wendrel.LogisticReg(user_save_cols=["noise", "a", "b"], coef_sign={"b": "+", "a": "+", "const": "-"})
    conflict(clf, X, y)
    assert clf.given_large_pvalue_cols == ["noise"]       # the constant is never listed
    assert clf.coef_incorret_cols == ["b"]                 # b is against the event
    assert clf.given_large_vif_cols == []


def test_a_zero_coefficient_breaks_no_sign():
    X = pd.DataFrame({"a": [-1.0, 1, -1, 1, -1, 1, -1, 1], "b": [0.0, 0, 0, 0, 1, 1, 1, 1]})
    y = pd.Series([1.0, 1, 3, 3, 1, 1, 3, 3]) + X["b"]
    clf = Wendrel.LinearReg(user_save_cols=["a", "b"], coef_sign={"a": "+", "b": "-"}, vif_max=None)
    conflict(clf, X, y)
    assert clf.coef_incorret_cols == ["b"]


@pytest.mark.parametrize("quota, raised", [(2, 3), (5, 5)])
def test_quotas_raised_to_the_forced_count(table, quota, raised):
    X, y = table
    X = X.rename(columns={"a": "a_A", "b": "b_A", "c": "c_A", "noise": "noise_B"})
    clf = Wendrel.LogisticReg(user_save_cols=["a_A", "b_A", "c_A", "noise_B"], X_group_format="_g",
                              cnt_in_group={"A": quota}, pvalue_max=None)
    conflict(clf, X, y)
    assert clf.cnt_in_group == {"A": raised}


def test_a_failing_forced_fit_carries_both_notes(table):
    X, y = table
    X = X.assign(zero=0.0)
    clf = Wendrel.LogisticReg(user_save_cols=["a", "zero"])
    with pytest.raises(np.linalg.LinAlgError) as info:
        conflict(clf, X, y)
    assert info.value.__notes__ == [Glosset["1111"] % (["a", "zero"],), Glosset["1083"] % (["a", "zero"],)]
