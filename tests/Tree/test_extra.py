"""The tuning's libraries come with the extra "tree": without one, the call that needs it says which
extra to install, before any work."""
import sys
import types

import matplotlib

matplotlib.use("Agg")

import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
import pytest  # noqa: E402

from quorvex import Tree  # noqa: E402


class AutoMLNeverMade:
    def __init__(self, *args, **kwargs):
        raise AssertionError("the search started although a library is missing")


def tuning():
    rng = np.random.default_rng(0)
    X = pd.DataFrame(rng.normal(size=(20, 2)), columns=["a", "b"])
    y = pd.Series(np.arange(20) % 2)
    Tree.auto_xgb(X.iloc[:10], y.iloc[:10], X.iloc[10:], y.iloc[10:], cost_time=1)


def plot():
    Tree.param_plot({"params": [{"depth": 2}, {"depth": 3}], "mean_test_score": [0.7, 0.8],
                     "mean_train_score": [0.75, 0.9]})


@pytest.mark.parametrize("library, call, function", [
    ("flaml", tuning, "auto_xgb"),
    ("xgboost", tuning, "auto_xgb"),
    ("seaborn", plot, "param_plot"),
])
def test_a_missing_library_names_the_extra(monkeypatch, library, call, function):
    plt.close("all")
    monkeypatch.setitem(sys.modules, "flaml", types.SimpleNamespace(AutoML=AutoMLNeverMade))
    monkeypatch.setitem(sys.modules, library, None)  # the import fails as for a library not installed
    with pytest.raises(ImportError) as info:
        call()
    text = str(info.value)
    assert function in text and library in text and 'pip install "quorvex[tree]"' in text
    assert info.value.name == library
    assert isinstance(info.value.__cause__, ImportError)
    assert plt.get_fignums() == []
