import pathlib

import pandas as pd
import pytest

DATA = pathlib.Path(__file__).resolve().parent.parent / "examples" / "data"


@pytest.fixture(scope="session")
def hmeq():
    """5,960 home-equity loans: target BAD, two categorical columns, missing values."""
    return pd.read_csv(DATA / "hmeq.csv")
