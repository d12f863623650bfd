"""Row weights follow one rule in every call that counts with them, the rule the flows hold their weight
columns to: finite numbers of 0 or more, some row above 0. Negative, infinite, all-missing or all-zero
weights are a ValueError naming the argument as the call names it (weight, weight_dats, w_dats), before
any variable is binned: no note naming a variable, no progress line, no pool. A row without a weight
still counts nowhere, and a row of weight 0 is allowed."""

import numpy as np
import pandas as pd
import pytest

from quorvex import Bins, Category, Cutter, Index
from quorvex.Glosset import Glosset

X = pd.DataFrame({"x": [1.0] * 4 + [2.0] * 4})
Y = pd.Series([0, 1] * 4)
JOB = pd.Series(list("abcdabcd"), name="job")

CALLS = {
    "get_bins_stats": ("weight", lambda w: Bins.get_bins_stats(X, Y, {"x": ["[1,2)", "[2,2]"]}, weight=w)),
    "FreqBin": ("weight", lambda w: Bins.FreqBin(X, Y, weight=w, freqBin_cnt=2)),
    "FreqBin_mp": ("weight", lambda w: Bins.FreqBin_mp(X, Y, weight=w, freqBin_cnt=2, cores=2)),
    "OptBin": ("weight_dats", lambda w: Bins.OptBin(X, Y, weight_dats=w)),
    "OptBin_mp": ("weight_dats", lambda w: Bins.OptBin_mp(X, Y, weight_dats=w, cores=2)),
    "_x1Bin": ("weight", lambda w: Bins._x1Bin(X["x"], Y, weight=w)),
    "OptBin of data sets": ("weight_dats['t']",
                            lambda w: Bins.OptBin({"t": X}, {"t": Y}, weight_dats={"t": w}, train_name="t")),
    "MonoSuggest": ("w_dats['t']", lambda w: Bins.MonoSuggest({"t": X}, {"t": Y}, {"t": w}, train_name="t")),
    "MonoSuggest_mp": ("w_dats['t']",
                       lambda w: Bins.MonoSuggest_mp({"t": X}, {"t": Y}, {"t": w}, train_name="t", cores=2)),
    "freq_cut": ("weight", lambda w: Cutter.freq_cut(X["x"], 0.5, 0.1, weight=w)),
    "cate_to_num": ("weight", lambda w: Category.cate_to_num(JOB, y=Y, weight=w)),
    "cate_to_num of objects": ("weight", lambda w: Category.cate_to_num(JOB.astype(object), y=Y, weight=w)),
    "KS": ("sample_weight", lambda w: Index.KS(Y, X["x"], w)),
    "AUC": ("sample_weight", lambda w: Index.AUC(Y, X["x"], w)),
}

NAN = np.nan
REFUSED = {
    # weights: (message key, the values after the argument)
    "negative": ([-1.0] * 4 + [1.0] * 4, "4120", ("-1.0", "0")),
    "infinite": ([1.0] * 5 + [np.inf] + [1.0] * 2, "4120", ("inf", "5")),
    "all missing": ([NAN] * 8, "4122", (8, 8)),
    "all zero": ([0.0] * 8, "4122", (8, 0)),
    "zero or missing": ([0.0, NAN] * 4, "4122", (8, 4)),
}


@pytest.mark.parametrize("case", REFUSED)
@pytest.mark.parametrize("call", CALLS)
def test_weights_the_flow_refuses_are_refused_naming_the_argument(call, case, refused_before_work):
    argument, run = CALLS[call]
    values, key, shown = REFUSED[case]
    err = refused_before_work(ValueError, lambda: run(pd.Series(values)))
    assert str(err) == Glosset[key] % (argument, *shown)
    if not call.startswith("cate_to_num"):  # which notes every failure with the column's shares
        assert getattr(err, "__notes__", []) == []


def test_the_flow_and_the_calls_share_the_message_of_a_negative_weight():
    # Index.AUC judges its weights by the same rule and says so in the same words.
    from quorvex import Index
    with pytest.raises(ValueError) as err:
        Index.AUC(Y, X["x"], pd.Series([-1.0] * 4 + [1.0] * 4))
    assert str(err.value) == Glosset["4120"] % ("sample_weight", "-1.0", "0")


@pytest.fixture(scope="module")
def loans(hmeq):
    """LOAN and its target, with weights that leave some rows out (missing) and weigh some 0."""
    # (The rows come by LOAN: later rows weigh more, which moves the cuts.)
    w = pd.Series(np.where(np.arange(len(hmeq)) % 7 == 0, np.nan, 1.0 + np.arange(len(hmeq)) / 500))
    w[np.arange(len(hmeq)) % 11 == 0] = 0.0
    return hmeq[["LOAN"]], hmeq["BAD"], w


@pytest.mark.parametrize("call", ["FreqBin", "FreqBin_mp", "OptBin", "freq_cut", "get_bins_stats"])
def test_a_row_without_a_weight_counts_nowhere_and_a_weight_of_0_is_allowed(loans, call, capsys):
    X, y, w = loans
    kept = w.notna().to_numpy()
    run = {
        "FreqBin": lambda X, y, w: Bins.FreqBin(X, y, weight=w, freqBin_cnt=5)["LOAN"],
        "FreqBin_mp": lambda X, y, w: Bins.FreqBin_mp(X, y, weight=w, freqBin_cnt=5, cores=2)["LOAN"],
        "OptBin": lambda X, y, w: Bins.OptBin(X, y, weight_dats=w)["LOAN"],
        "freq_cut": lambda X, y, w: Cutter.freq_cut(X["LOAN"], 0.2, 0.1, weight=w),
        "get_bins_stats": lambda X, y, w: Bins.get_bins_stats(X, y, {"LOAN": ["[1100,10000)", "[10000,89900]"]},
                                                              weight=w)["LOAN"].to_dict("list"),
    }[call]
    got = run(X, y, w)
    assert got == run(X[kept], y[kept], w[kept])
    assert got != run(X, y, None)  # the weights count
