"""Arguments a bound function cannot take, and keywords a call gives twice, are TypeErrors in the
package's words naming the argument, whatever the module: never the binding library's text or a
C++ type name."""
import os
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

from quorvex import Bins, Brevant, Category, Cutter, Index, Report, Tessik

FOREIGN = ("PYBIND11", "C++", "Unable to cast", "incompatible function arguments", "pybind11", "typing.Supports")


@pytest.fixture(scope="module")
def data():
    rng = np.random.default_rng(5)
    X = pd.DataFrame({"a": rng.normal(size=80), "b": rng.normal(size=80)})
    y = pd.Series((rng.random(80) < 0.4).astype(int))
    return X, y


CASES = {
    # a value of a kind the argument does not take
    "number as text": (lambda X, y: Cutter.freq_cut(X["a"], "a", 0.05), "threshold_distr", "'a'"),
    "number as list": (lambda X, y: Cutter.freq_cut_data(X["a"], 0.1, [0.05]), "min_distr", "[0.05]"),
    "flag as text": (lambda X, y: Cutter.freq_cut(X["a"], 0.1, 0.05, ascending="yes"), "ascending", "'yes'"),
    "flag by position": (lambda X, y: Cutter.shrink_distr(X["a"].value_counts(), "up"), "ascendging", "'up'"),
    "whole number as float": (lambda X, y: Report.bfy_df_like_excel_one(X, None, row_num=1.5), "row_num", "1.5"),
    # an argument given twice, by position and by name
    "repeated, module function": (lambda X, y: Cutter.freq_cut(X["a"], 0.1, 0.05, threshold_distr=0.2),
                                  "threshold_distr", "twice"),
    "repeated, other module": (lambda X, y: Bins.get_bins_stats(X, y, X=X), "'X'", "twice"),
    "repeated, class": (lambda X, y: Tessik.LogisticReg(X, y, X=X), "'X'", "twice"),
    # a keyword the C++ call sets itself and the passed-on arguments set again
    "repeated, passed-on keyword": (
        lambda X, y: Tessik.LogisticReg(X, y, kw_algorithm_class_args={"family": None}).fit(), "'family'", "twice"),
    # a name the function does not have, one it needs, too many by position
    "unknown keyword": (lambda X, y: Bins.FreqBin(X, bins=3), "'bins'", "FreqBin()"),
    "unknown keyword, class": (lambda X, y: Tessik.LogisticReg(X, y, n_cores=2), "'n_cores'", "LogisticReg()"),
    "unknown keyword, scorer": (lambda X, y: Index.KS(y, X["a"], sample=1), "'sample'", "KS()"),
    "missing": (lambda X, y: Cutter.freq_cut(X["a"]), "'threshold_distr'", "freq_cut()"),
    "missing, category": (lambda X, y: Category.cate_to_cateBin("a"), "'cate_bins'", "cate_to_cateBin()"),
    "too many by position": (lambda X, y: Brevant.get_row_score(1, 2, 3, 4), "got 4", "get_row_score()"),
}


@pytest.mark.parametrize("case", list(CASES))
def test_a_call_the_function_cannot_take_is_a_type_error_naming_the_argument(data, capsys, case):
    call, name, words = CASES[case]
    with pytest.raises(TypeError) as err:
        call(*data)
    text = str(err.value) + "".join(getattr(err.value, "__notes__", []))
    assert name in text and words in text
    assert not any(f in text for f in FOREIGN), text


def test_a_value_the_code_cannot_read_is_a_type_error_without_the_libraries_words(data, monkeypatch):
    X, y = data
    monkeypatch.setattr(os, "cpu_count", lambda: "many")  # read as the processor count
    with pytest.raises(TypeError) as err:
        Bins.FreqBin_mp(X, y)
    assert "str" in str(err.value) and not any(f in str(err.value) for f in FOREIGN)


def test_guarded_functions_keep_their_names_pickling_and_results(data):
    import pickle

    X, y = data
    assert pickle.loads(pickle.dumps(Cutter.freq_cut)) is Cutter.freq_cut
    assert Cutter.freq_cut.__name__ == "freq_cut" and Tessik.LogisticReg.fit.__name__ == "fit"
    assert Cutter.freq_cut(X["a"], 0.2, 0.1) == Cutter.freq_cut(data=X["a"], threshold_distr=0.2, min_distr=0.1)


def test_a_type_error_the_function_itself_raises_travels_unchanged(data):
    X, _ = data
    with pytest.raises(TypeError, match="data must hold numbers"):
        Cutter.auto_round(pd.DataFrame({"a": np.arange(1000), "z": ["x"] * 1000}))


# Run in an interpreter of its own: a refusal that let such an error out as a C++ exception aborted the
# interpreter (std::terminate).
REFUSED = """
import sys
import pandas as pd
from quorvex import Cutter, Report
error = {"KeyboardInterrupt": KeyboardInterrupt, "MemoryError": MemoryError, "SystemExit": SystemExit}[sys.argv[1]]
class Raising:
    def __repr__(self):
        raise error   # as a Ctrl-C that arrives while the refusal's message is built
calls = {"number": lambda: Cutter.freq_cut(pd.Series([1.0, 2.0, 3.0]), Raising(), 0.1),
         "whole number": lambda: Report.bfy_df_like_excel_one(pd.DataFrame({"a": [1.0]}), None, row_num=Raising())}
for name, call in calls.items():
    try:
        call()
        print(name, "no error")
    except BaseException as caught:
        print(name, type(caught).__name__)
print("goes on")
"""


@pytest.mark.parametrize("error", ["KeyboardInterrupt", "MemoryError", "SystemExit"])
def test_an_interrupt_while_a_refusal_is_explained_reaches_the_caller(error):
    run = subprocess.run([sys.executable, "-c", REFUSED, error], capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [f"number {error}", f"whole number {error}", "goes on"]
