import numpy as np
import pandas as pd
import pytest

from quorvex.Cutter import gen_bins

ASC = pd.Series(0.1, index=np.arange(1.0, 11.0))
DESC = ASC.sort_index(ascending=False)
INT_DESC = pd.Series(0.1, index=np.arange(10, 0, -1))


@pytest.mark.parametrize(
    "path, distr, specials, expected",
    [
        ([1.0, 4.0, 6.0, 9.0, 10.0001], ASC, ["{-997}", "{-1000,None}"],
         ["[1.0,4.0)", "[4.0,6.0)", "[6.0,9.0)", "[9.0,10.0]", "{-997}", "{-1000,None}"]),
        ([10, 9, 4, 0.9999], INT_DESC, [], ["[10,9)", "[9,4)", "[4,1]"]),
        ([], ASC, ["{-1}"], ["[1.0,10.0]", "{-1}"]),
        ([5.0], DESC, [], ["[10.0,1.0]"]),
        ([3.0, 99.0], ASC, [], ["[3.0,10.0]"]),
        ([3.0, -99.0], DESC, [], ["[3.0,1.0]"]),
        ([7.0, 7.0001], pd.Series(1.0, index=[7.0]), [], ["[7.0,7.0]"]),
        (np.array([1, 4, 11]), pd.Series(0.1, index=np.arange(1, 11)), [], ["[1,4)", "[4,10]"]),
        ((1.0, 9.0, 10.0001), ASC.loc[:9.0], [], ["[1.0,9.0)", "[9.0,9.0]"]),
        ([1.0, 4.0, 11.0], ASC, ["{-9997}", "{-9999,-9998}"], ["[1.0,4.0)", "[4.0,10.0]", "{-9997}", "{-9999,-9998}"]),
        ([6.0, 2.0, 4.0, 11.0], ASC, [], ["[2.0,4.0)", "[4.0,10.0]", "[6.0,2.0)"]),
        ([1e-05, 0.5, 1.0], pd.Series(1.0, index=[1e-05, 0.5]), [], ["[1e-05,0.5)", "[0.5,0.5]"]),
    ],
)
def test_gen_bins(path, distr, specials, expected):
    given = list(specials)
    assert gen_bins(path, distr, specials) == expected
    assert specials == given


def test_no_values_and_short_path_give_back_the_special_list_itself():
    specials = ["{-1}"]
    empty = pd.Series([], dtype=float)
    assert gen_bins([], empty, specials) is specials
    out = gen_bins([1.0], empty)
    assert out == [] and gen_bins([], empty) is out  # the shared default, unchanged
    assert out == []
