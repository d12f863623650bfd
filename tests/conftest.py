import multiprocessing
import pathlib
import threading

import pandas as pd
import pytest

import pool_seams

DATA = pathlib.Path(__file__).resolve().parent.parent / "examples" / "data"


@pytest.fixture(scope="session")
def hmeq():
    """5,960 home-equity loans: target BAD, two categorical columns, missing values."""
    return pd.read_csv(DATA / "hmeq.csv")


@pytest.fixture
def nothing_left(pytestconfig):
    """Guards against a call that hangs, then checks that the call left no process or thread behind."""
    threads = threading.active_count()
    with pool_seams.hang_guard(pytestconfig):
        yield
    assert multiprocessing.active_children() == []
    assert threading.active_count() == threads
