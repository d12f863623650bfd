import subprocess
import sys

import pandas as pd
import pytest

from quorvex import Bins


def test_loading_switches_warnings_off_for_the_process():
    code = (
        "import warnings, numpy as np\n"
        "import quorvex.Bins\n"
        "warnings.warn('plain')\n"
        "warnings.warn('old', DeprecationWarning)\n"
        "np.log(-1.0)\n"
        "import statsmodels.api as sm\n"
        "from statsmodels.tools.sm_exceptions import InvalidTestWarning\n"
        "warnings.warn('fit', InvalidTestWarning)\n"
        "print('ok')\n"
    )
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert run.stdout == "ok\n"
    assert run.stderr == ""


def test_offset():
    assert Bins.offset == 0.0001 and isinstance(Bins.offset, float)


def test_i_dats_of_a_mapping_keeps_key_order():
    d1 = pd.DataFrame({"age": [1, 2], "x": [0, 0]})
    d2 = pd.DataFrame({"age": [3], "x": [0]})
    got = Bins.__i_dats({"d2": d2, "d1": d1}, "age")
    assert list(got) == ["d2", "d1"]
    pd.testing.assert_series_equal(got["d1"], d1["age"])
    pd.testing.assert_series_equal(got["d2"], d2["age"])
    assert Bins.__i_dats({}, "age") == {}


def test_i_dats_of_a_table_is_the_column():
    d1 = pd.DataFrame({"age": [1, 2]})
    got = Bins.__i_dats(d1, "age")
    assert isinstance(got, pd.Series)
    pd.testing.assert_series_equal(got, d1["age"])


def test_i_dats_missing_column_is_the_tables_lookup_error():
    with pytest.raises(KeyError, match="age"):
        Bins.__i_dats({"d1": pd.DataFrame({"age": [1]}), "d2": pd.DataFrame({"b": [1]})}, "age")
    with pytest.raises(KeyError):
        Bins.__i_dats(pd.DataFrame({"b": [1]}), "age")
