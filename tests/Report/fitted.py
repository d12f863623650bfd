"""Hand-made inputs of the report sheet writers, and reading their sheets back."""
import openpyxl
import pandas as pd

from quorvex.Glosset import Glosset


class Fitted:
    """What a fitted stepwise estimator holds for its report."""

    def __init__(self, perf_rows=8):
        self.perf = pd.DataFrame([[f"item {i}", i, f"value {i}", i * 0.5] for i in range(perf_rows)])
        self.coef = pd.DataFrame(
            {"coef": [-1.5, 0.8, -0.3], "P>|z|": [0.001, 0.01, 0.2], "Standardized Coefficients": [0.0, 0.6, -0.2]},
            index=["const", "x1", "x2"])
        self.step_proc = pd.DataFrame({"Round": [1, 2], "Added": ["x1", "x2"], "Measure": [0.7, 0.75]})
        self.del_reasons = pd.Series({"x3": ["p-value above 0.05"], "x4": ["sign", "VIF"]}, name=Glosset["0109"])


def write_descriptions(path, rows, columns=("Description", "Source")):
    """A variable-description workbook: the first column names the variables."""
    frame = pd.DataFrame([r[1:] for r in rows], index=[r[0] for r in rows], columns=list(columns))
    frame.rename_axis("name").to_excel(path)
    return path


def cells(path, sheet):
    """The non-empty cells of a sheet as {(row, column): value}, 0-based like the writers' positions."""
    ws = openpyxl.load_workbook(path)[sheet]
    return {(c.row - 1, c.column - 1): c.value for row in ws.iter_rows() for c in row if c.value is not None}


def where(found, value):
    """Positions holding `value`, in sheet order."""
    return sorted(pos for pos, v in found.items() if v == value)
