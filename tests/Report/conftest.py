import openpyxl
import pandas as pd
import pytest


@pytest.fixture(params=["openpyxl", "xlsxwriter"])
def engine(request):
    return request.param


@pytest.fixture
def write_sheet(tmp_path, engine):
    """Runs fn(writer) on a new workbook of the engine; returns (fn's result, the sheet read back)."""

    def run(fn, sheet="Sheet1"):
        path = tmp_path / f"book-{engine}.xlsx"
        with pd.ExcelWriter(path, engine=engine) as writer:
            result = fn(writer)
        return result, openpyxl.load_workbook(path)[sheet]

    return run

