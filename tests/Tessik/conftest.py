import multiprocessing

import pytest

from quorvex import Tessik

from tessik_data import HMEQ_NUMERIC


@pytest.fixture(scope="session")
def hmeq_numeric(hmeq):
    """The hmeq rows complete in BAD and the ten numeric columns: 3,515 rows, 309 events."""
    complete = hmeq[["BAD"] + HMEQ_NUMERIC].dropna()
    return complete[HMEQ_NUMERIC], complete["BAD"]


@pytest.fixture
def pool_of(monkeypatch):
    """Makes Tessik open its pools and managers with the start method given; "inherited" keeps
    multiprocessing's own Pool and Manager, whose workers, forked, find the estimator and the tasks in the
    memory they inherit."""
    def use(method):
        if method == "inherited":
            if multiprocessing.get_start_method() != "fork":
                pytest.skip("the default start method does not fork")
            assert Tessik.Pool is multiprocessing.Pool and Tessik.Manager is multiprocessing.Manager
            return
        context = multiprocessing.get_context(method)
        monkeypatch.setattr(Tessik, "Pool", context.Pool)
        monkeypatch.setattr(Tessik, "Manager", context.Manager)
    return use
