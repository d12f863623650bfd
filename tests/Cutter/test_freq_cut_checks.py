"""The two shares of the equal-frequency cut are judged before the column is read: a share that
would give one bin without a word is a ValueError naming it."""
import math

import numpy as np
import pandas as pd
import pytest

from quorvex import Cutter


@pytest.fixture
def column():
    return pd.Series(np.arange(100.0), name="LOAN")


def calls(column):
    return {
        "freq_cut": lambda t, m: Cutter.freq_cut(column, t, m),
        "freq_cut_data": lambda t, m: Cutter.freq_cut_data(column, t, m),
        "cut_array": lambda t, m: Cutter.cut_array({"LOAN": column}, t, m, "LOAN"),
    }


@pytest.mark.parametrize("call", ["freq_cut", "freq_cut_data", "cut_array"])
@pytest.mark.parametrize(
    "threshold, least, name, shown",
    [(math.nan, 0.05, "threshold_distr", "nan"), (-3, 0.05, "threshold_distr", "-3.0"),
     (0, 0.05, "threshold_distr", "0.0"), (math.inf, 0.05, "threshold_distr", "inf"),
     (0.05, math.nan, "min_distr", "nan"), (0.05, -0.1, "min_distr", "-0.1"), (0.05, 1.5, "min_distr", "1.5")],
)
def test_a_share_that_gives_no_cut_is_a_value_error_naming_it(call, threshold, least, name, shown):
    # A column that fails once it is read: the shares are judged first.
    unread = pd.Series(["not", "numbers"], name="LOAN")
    with pytest.raises(ValueError) as err:
        calls(unread)[call](threshold, least)
    assert str(err.value).startswith(name + " must be a number") and str(err.value).endswith("got " + shown)


@pytest.mark.parametrize("threshold, least", [(0.1, 0.07), (10, 0.07), (1, 0.0), (0.2, 1.0)])
def test_shares_in_range_still_cut(column, threshold, least):
    bins = Cutter.freq_cut(column, threshold, least)
    assert 1 <= len(bins) <= 10


def test_a_list_of_bins_needs_no_shares(column):
    labels, bins = Cutter.cut_array({"LOAN": column}, math.nan, math.nan, ["[0,50)", "[50,99]"])
    assert labels["LOAN"].nunique() == 2 and bins == ["[0,50)", "[50,99]"]
