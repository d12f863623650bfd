import multiprocessing
import os
import pathlib
import signal
import threading

import pandas as pd
import pytest

import pool_seams

# The interrupt tests send SIGINT to the processes they start, which keep the
# disposition they are handed: a run started with SIGINT ignored (a background
# job of a script) would make them ignore it. Handled here, every process the
# tests start gets the default one.
if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)

DATA = pathlib.Path(__file__).resolve().parent.parent / "examples" / "data"


@pytest.fixture(scope="session")
def hmeq():
    """5,960 home-equity loans: target BAD, two categorical columns, missing values."""
    return pd.read_csv(DATA / "hmeq.csv")


@pytest.fixture(params=[0, 5, True, 1.5, ["card.ini"]], ids=["descriptor-0", "descriptor-5", "True", "float", "list"])
def not_a_path(request):
    """Values that name no file or folder: numbers, which open() and the os functions would take for an open
    file's descriptor (0 is standard input, True descriptor 1), a float and a list. Descriptor 0 is still the
    same open file after the test."""
    before = os.fstat(0)
    yield request.param
    after = os.fstat(0)
    assert (after.st_dev, after.st_ino) == (before.st_dev, before.st_ino)


@pytest.fixture
def nothing_left(pytestconfig):
    """Guards against a call that hangs, then checks that the call left no process or thread behind (threads
    an earlier test left may end meanwhile: only the ones started since count)."""
    threads = set(threading.enumerate())
    with pool_seams.hang_guard(pytestconfig):
        yield
    assert multiprocessing.active_children() == []
    assert [t for t in threading.enumerate() if t not in threads] == []


@pytest.fixture
def library_fits(monkeypatch):
    """Counts the models statsmodels fits (GLM, OLS and WLS, Logit), a fit made inside another not counted:
    a search on the fitting kernel fits fewer than the one whose every candidate the library fits."""
    from statsmodels.discrete.discrete_model import Logit
    from statsmodels.genmod.generalized_linear_model import GLM
    from statsmodels.regression.linear_model import RegressionModel

    count = {"fits": 0, "depth": 0}
    for cls in (GLM, RegressionModel, Logit):
        fit = cls.fit

        def counted(self, *args, _fit=fit, **kwargs):
            count["fits"] += count["depth"] == 0
            count["depth"] += 1
            try:
                return _fit(self, *args, **kwargs)
            finally:
                count["depth"] -= 1

        monkeypatch.setattr(cls, "fit", counted)
    return count
