"""A flow through the WOE step with hand-set filter results and a model of fixed variables in
place of steps 7 and 8, and what the report tests read back from the workbook."""
import contextlib
import copy
import io
import os
import pickle

import openpyxl
import pandas as pd

from flow_kit import write_hmeq_folders

from quorvex import Brevant
from quorvex.Glosset import Glosset
from quorvex.Wendrel import LogisticReg

MODEL_VARS = ["DEBTINC", "DELINQ", "JOB", "CLAGE"]


def stand_in_steps_7_8(flow, in_vars=MODEL_VARS):
    """Filter results as step 7 leaves them, and the model of the variables `in_vars`."""
    train = flow.datas["modelData"][flow.train_data_name]
    woe = flow.woes["modelData"][flow.train_data_name]
    stats = flow.optbins_stat["modelData"][flow.train_data_name]
    flow.col_indices = {"iv": pd.Series({v: float(t["IV"].iloc[0]) for v, t in stats.items()})}
    flow.filtered_cols = {v: "left out" for v in woe.columns if v not in in_vars}
    flow.used_cols = {v: "in the model" for v in in_vars}
    flow.filters_middle_data = {}
    flow.clf = quietly(LogisticReg(user_set_cols=list(in_vars)).fit, woe, train[flow.y])
    return flow


def woe_flow(root, hmeq):
    """The hmeq flow in root through step 6, six of its variables left out, suggestions on, with
    steps 7 and 8 stood in for."""
    write_hmeq_folders(root, hmeq)
    flow = Brevant.ZireDuve(str(root / "card.ini"), mono_suggest=True, model_name="hmeq", base_points=600,
                            base_event_rate=0.05, pdo=40,
                            exclude_cols=["MORTDUE", "VALUE", "REASON", "YOJ", "NINQ", "CLNO"])
    flow.start(end_step=6)
    return stand_in_steps_7_8(flow)


def read_step_file(flow, name):
    with open(os.path.join(flow.work_space, name), "rb") as f:
        return pickle.load(f)


def quietly(fn, *args, **kwargs):
    with contextlib.redirect_stdout(io.StringIO()):
        return fn(*args, **kwargs)


def same_card(a, b):
    """Two points tables with the same variables in the same order and equal tables."""
    return list(a) == list(b) and all(a[v].equals(b[v]) for v in a)


def fresh_copy(flow, work_space):
    """A deep copy of the flow writing into a new work space."""
    flow = copy.deepcopy(flow)
    os.makedirs(work_space)
    flow.work_space = str(work_space)
    return flow


DATA_SET_MAPS = ("datas", "woes", "freqbins_stat", "optbins_stat")


def add_data_set(flow, use, name, like):
    """A data set `name` under `use` holding the tables of the data set `like` (a (use, name) pair)
    in every data-set mapping of the flow, after the others."""
    for attr in DATA_SET_MAPS:
        maps = getattr(flow, attr)
        maps.setdefault(use, {})[name] = maps[like[0]][like[1]]


def run_steps(flow, first, last):
    """do_card then do_report under the bounds first..last, as start sets them."""
    flow.start_step, flow.end_step = first, last
    flow.do_card()
    flow.do_report()


def report_path(flow):
    return os.path.join(flow.work_space, f"{flow.model_name}_Report.xlsx")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def sheet_names(path):
    return openpyxl.load_workbook(path).sheetnames


def sheet_rows(path, sheet):
    """Every row of a sheet as a list of cell values."""
    return [[c.value for c in row] for row in openpyxl.load_workbook(path)[sheet].iter_rows()]


def block(path, sheet):
    """The table a writer put at row 2, column 2 without an index: header row, then the rows."""
    table = pd.read_excel(path, sheet_name=sheet, header=2)
    return table.iloc[:, 2:]


def expected_sheets(flow, mono, middle=()):
    """The report's sheets in order."""
    names = [Glosset["0113"]] + ([Glosset["Suggested monotonicity"]] if mono else [])
    names += [Glosset["Selection of variables"], *middle, Glosset["Score card"], Glosset["Performance of the model"],
              Glosset["Model Info"], Glosset["Correlation coefficient"], "VIF"]
    for prefix, attr in (("Freq bins", "freqbins_stat"), ("Optimal bins", "optbins_stat")):
        names += [f"{Glosset[prefix]} {name}({use})" for use, sets in getattr(flow, attr).items() for name in sets]
    return names
