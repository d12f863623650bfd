import pytest

from tessik_data import HMEQ_NUMERIC


@pytest.fixture(scope="session")
def hmeq_numeric(hmeq):
    """The hmeq rows complete in BAD and the ten numeric columns: 3,515 rows, 309 events."""
    complete = hmeq[["BAD"] + HMEQ_NUMERIC].dropna()
    return complete[HMEQ_NUMERIC], complete["BAD"]
