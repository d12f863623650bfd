"""The one check of row weights and the one check of targets, under the rules of the callers that take them:
what each caller lets through, and the message of what it refuses (the argument with its column, the value as
given, the row by label or position, and what is allowed)."""
import numpy as np
import pandas as pd
import pytest

from quorvex import Index, Tool, Wendrel, Performance
from quorvex.Glosset import Glosset
from regression_tables import logistic_table

X, Y = logistic_table(n=200)


def labelled(values, name=None):
    return pd.Series(values, index=list("abcd")[:len(values)], name=name)


def wendrel_fit(sample_weight):
    return Wendrel.LogisticReg().fit(X, Y, sample_weight=sample_weight)


def perf(target, score, weight=None):
    return Performance.perf_summary({"a": (target, score, weight)}, None, None, None, None, None, None, True)


@pytest.mark.parametrize("call", [
    lambda: Tool.value_counts_weight(pd.Series([1, 2, 3]), [1.0, 0.0, np.nan]),
    lambda: Index.KS([0, 1, 1, 0], [0.1, 0.2, 0.3, 0.4], [1.0, np.nan, 2.0, 0.0]),
    lambda: Index.AUC([0, np.nan, 1, 0], [0.1, 0.2, 0.3, 0.4]),
    lambda: perf([0, None, 1, 0], [0.1, 0.2, 0.3, 0.4]),
], ids=["counts take missing weights and weights of 0", "a measure leaves a row without a weight out",
        "a measure leaves a row without a target out", "the summary leaves a row without a target out"])
def test_what_the_rules_let_through(call):
    call()


@pytest.mark.parametrize("call, key, values", [
    (lambda: Tool.value_counts_weight(labelled([1, 2, 3, 4]), labelled([1, 2, np.inf, 1], "w")),
     "4120", ("weight['w']", "inf", "'c'")),
    (lambda: Tool.value_counts_weight(labelled([1, 2, 3, 4]), labelled([1, 2, -0.5, 1], "w")),
     "4120", ("weight['w']", "-0.5", "'c'")),
    (lambda: Index.KS([0, 1, 1], [0.1, 0.2, 0.3], np.array([1, -2, 1])),
     "4120", ("sample_weight", "-2", "1")),
    (lambda: perf([0, 1, 1], [0.1, 0.2, 0.3], [1.0, 2.0, np.nan]), "4027", ("datas['a'][2]", "2", 1)),
    (lambda: perf([0, 1], [0.1, 0.2], [1e308, 1e308]), "3168", ("datas['a'][2]", "inf")),
    (lambda: wendrel_fit(pd.Series(1e308, index=X.index, name="wt")), "3168", ("sample_weight['wt']", "inf")),
    (lambda: wendrel_fit(pd.Series(0.0, index=X.index)), "3853", ("sample_weight", "0.0")),
    # A target the measure cannot read is refused in every row, whether its score is there or not.
    (lambda: Index.KS(labelled([0, 2, 1, 0], "BAD"), [0.1, np.nan, 0.3, 0.4]), "3101", ("y['BAD']", "2", "'b'")),
    (lambda: perf([0, 1, 0.5], [0.1, 0.2, np.nan]), "4034", ("datas['a'][0]", "0.5", "2")),
], ids=["count weights: infinite", "count weights: negative", "measure weights: negative", "summary weights: missing",
        "summary weights: a sum that overflows", "fit weights: a sum that overflows", "fit weights: no weight",
        "measure target: neither 0 nor 1", "summary target: neither 0 nor 1"])
def test_what_the_rules_refuse(call, key, values):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == Glosset[key] % values


@pytest.mark.parametrize("first", [0, 2047, 2048, 5000, 9999])
def test_the_first_refused_target_is_named_wherever_it_lies(first):
    # Targets are judged a block of rows at a time; the row named is still the first refused, missing
    # targets around it (which a measure lets through) are not taken for it.
    y = np.zeros(10_000)
    y[1::7] = 1.0
    y[3::11] = np.nan
    rows = np.arange(10_000)
    y[(rows > first) & (rows % 5 == 0)] = 3.0  # refused too, but later
    y[first] = 2.0
    with pytest.raises(ValueError) as info:
        Index.KS(y, np.linspace(0, 1, 10_000))
    assert str(info.value) == Glosset["3101"] % ("y", "2.0", str(first))
