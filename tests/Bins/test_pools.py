"""A worker process that the operating system ends (here it kills itself) ends every pool form with an error
naming its variable, under fork and spawn, and leaves no process or thread behind."""
import multiprocessing
import os
import signal
import threading

import numpy as np
import pandas as pd
import pytest

from quorvex import Bins
from quorvex.Glosset import Glosset


def die_on_victim(*args):
    """Stands in for a one-variable worker: the task of the variable named "victim" loses its process."""
    first = args[0]
    name = next(iter(first.values())).name if isinstance(first, dict) else first.name
    if name == "victim":
        os.kill(os.getpid(), signal.SIGKILL)
    return first, args[1]


def _freq(X):
    return Bins.FreqBin_mp(X, cores=1)


def _mono(X):
    return Bins.MonoSuggest_mp({"train": X}, {"train": pd.Series(0, index=X.index)}, cores=1)


def _opt(X):
    return Bins.OptBin_mp(X, pd.Series(0, index=X.index), cores=1)


def _woe(X):
    return Bins.trans_woe_value_mp(X, {c: pd.DataFrame() for c in X.columns}, cores=1)


@pytest.mark.parametrize("method", ["fork", "spawn", None])  # None: the module's own Pool and Manager
@pytest.mark.parametrize(
    "driver, worker, key",
    [(_freq, "_x1FreqBin", "1044"), (_mono, "_x1MonoSuggest", "1047"), (_woe, "_x1trans_woe_value", "1045"),
     (_opt, "_x1OptBin", "1043")],
    ids=["FreqBin_mp", "MonoSuggest_mp", "trans_woe_value_mp", "OptBin_mp"],
)
def test_a_killed_worker_ends_the_call_with_an_error_naming_its_variable(monkeypatch, capsys, method, driver,
                                                                         worker, key):
    monkeypatch.setattr(Bins, worker, die_on_victim)
    if method:
        context = multiprocessing.get_context(method)
        monkeypatch.setattr(Bins, "Pool", context.Pool)
        monkeypatch.setattr(Bins, "Manager", context.Manager)
    X = pd.DataFrame({"first": np.arange(4.0), "victim": np.arange(4.0), "last": np.arange(4.0)})
    threads = threading.active_count()
    with pytest.raises(RuntimeError) as info:
        driver(X)
    assert "working on victim ended without handing back a result" in str(info.value)
    assert "SIGKILL" in str(info.value)
    assert info.value.__notes__ == [Glosset[key] % ("victim",)]
    assert multiprocessing.active_children() == []
    assert threading.active_count() == threads
    capsys.readouterr()
