"""User bins and targets of the binning calls are judged as their form requires. A user's own bins (cust_bins),
which replace the search and come back as they stand, must read as bin labels: a ValueError naming the
argument with its variable and the label, before any variable is binned. A target must line up with the
rows of X whatever the kind of the columns."""
import contextlib
import io

import numpy as np
import pandas as pd
import pytest

from quorvex import Bins
from quorvex.Glosset import Glosset

X = pd.DataFrame({"LOAN": [1100.0, 1500.0, 2000.0, 5000.0, 9000.0, 20000.0] * 3,
                  "JOB": ["a", "b", "c"] * 6})
Y = pd.Series([0, 1, 0, 0, 1, 1] * 3)

ROADS = {
    "OptBin": ("cust_bins['LOAN']", lambda bins: Bins.OptBin(X[["LOAN"]], Y, cust_bins={"LOAN": bins})),
    "OptBin_mp": ("cust_bins['LOAN']",
                  lambda bins: Bins.OptBin_mp(X[["LOAN"]], Y, cust_bins={"LOAN": bins}, cores=2)),
    "_x1OptBin": ("cust_bin", lambda bins: Bins._x1OptBin(X["LOAN"], Y, cust_bin=bins)),
}

MALFORMED = {
    "no closing bracket": (["[1100,2000", "[2000,20000]"], "[1100,2000", "an interval closes with ')' or ']'"),
    "no label kind": (["[1100,2000)", "abc"], "abc", "a bin label opens with '['"),
    "a bound no number": (["[1100,abc)", "[2000,20000]"], "[1100,abc)", "the bound 'abc' is not a number"),
    "no comma": (["[1100 2000)", "[2000,20000]"], "[1100 2000)", "an interval needs a comma"),
    "empty": (["[1100,20000]", ""], "", "is empty"),
    "special values": (["[1100,20000]", "{-99"], "{-99", "a special-value label is written as"),
    "category set": (["[1100,20000]", "<a,b"], "<a,b", "a category set closes with '>'"),
    "in a combine bin": ([["[1100,2000)", "x"], "[2000,20000]"], "x", "a bin label opens with '['"),
}


@pytest.mark.parametrize("case", MALFORMED)
@pytest.mark.parametrize("road", ROADS)
def test_user_bins_that_do_not_read_as_labels_are_refused(road, case, refused_before_work):
    argument, run = ROADS[road]
    bins, label, says = MALFORMED[case]
    err = refused_before_work(ValueError, lambda: run(bins))
    text = str(err)
    assert text.startswith(Glosset["4916"] % (argument, repr(label), "")) and says in text
    assert getattr(err, "__notes__", []) == ([] if road == "_x1OptBin" else [Glosset["1043"] % ("LOAN",)])


@pytest.mark.parametrize("bins", [
    [" [1100,2000) ", "[2000,20000]"],  # white space around a label, as every reader takes it
    ["[20000,2000)", "(2000,1100]", "{-99,None}"],
    [["[1100,2000)", "{-99}"], "[2000,20000]"],
    ["[-inf,2000)", "[2000,1e5]"],
], ids=["blanks", "descending", "combine bin", "number forms"])
def test_user_bins_that_read_as_labels_come_back_as_given(bins):
    with contextlib.redirect_stdout(io.StringIO()):
        assert Bins.OptBin(X[["LOAN"]], Y, cust_bins={"LOAN": bins})["LOAN"] == bins


def test_category_sets_of_a_categorical_variable_come_back_as_given():
    bins = ["<a,b>", "<c,**>"]
    with contextlib.redirect_stdout(io.StringIO()):
        assert Bins.OptBin(X[["JOB"]], Y, unorder_cate_vars={"JOB": None}, cust_bins={"JOB": bins})["JOB"] == bins


TARGETS = {
    "Series": (Y[:-1], "no value for the row label 17"),
    "list": (list(Y[:-1]), Glosset["3161"] % ("y", 17, "X", 18)),
    "array": (Y[:-1].to_numpy(), Glosset["3161"] % ("y", 17, "X", 18)),
    "other labels": (Y.set_axis(range(1, 19)), "no value for the row label 0"),
}


@pytest.mark.parametrize("columns", [["LOAN"], ["LOAN", "JOB"]], ids=["numeric", "with a categorical"])
@pytest.mark.parametrize("target", TARGETS)
@pytest.mark.parametrize("call", ["FreqBin", "FreqBin_mp"])
def test_a_target_of_other_rows_is_refused_naming_y(call, target, columns, monkeypatch):
    monkeypatch.setattr(Bins, "Pool", lambda *a, **k: pytest.fail("a pool was opened"))
    y, says = TARGETS[target]
    kw = {"unorder_cate_vars": {"JOB": None}} if "JOB" in columns else {}
    if call == "FreqBin_mp":
        kw["cores"] = 2
    with pytest.raises(ValueError) as err, contextlib.redirect_stdout(io.StringIO()):
        getattr(Bins, call)(X[columns], y, **kw)
    assert str(err.value).startswith("y ") and says in str(err.value)
