"""A flow through the WOE step with hand-set filter results and a model fitted by statsmodels in
place of steps 7 and 8, and what the report tests read back from the workbook."""
import copy
import os

import openpyxl
import pandas as pd
import statsmodels.api as sm

from quorvex.Glosset import Glosset

MODEL_VARS = ["DEBTINC", "DELINQ", "JOB", "CLAGE"]


class Fitted:
    """What steps 9 and 10 read of a fitted stepwise model, fitted by statsmodels on the training
    WOE values of `in_vars`."""

    def __init__(self, woe, y, in_vars):
        X = sm.add_constant(woe[in_vars])
        self.estimator_ = sm.Logit(y, X).fit(disp=0)
        params = self.estimator_.params
        self.in_vars = list(in_vars)
        self.intercept_ = float(params["const"])
        self.coef_ = params.drop("const")
        z = (woe[in_vars] - woe[in_vars].mean()) / woe[in_vars].std(ddof=0)
        standardized = sm.Logit(y, sm.add_constant(z)).fit(disp=0).params
        self.coef = pd.DataFrame({"coef": params, "Wald P-Values": self.estimator_.pvalues,
                                  "Standardized Coefficients": standardized})
        self.perf = pd.DataFrame([["AIC", self.estimator_.aic], ["BIC", self.estimator_.bic]])
        self.step_proc = pd.DataFrame({"Round": range(1, len(in_vars) + 1), "Added": in_vars})
        left = [c for c in woe.columns if c not in in_vars]
        self.del_reasons = pd.Series([["left out"]] * len(left), index=left, dtype=object)


def stand_in_steps_7_8(flow, in_vars=MODEL_VARS):
    """Filter results and the model as steps 7 and 8 leave them."""
    train = flow.datas["modelData"][flow.train_data_name]
    woe = flow.woes["modelData"][flow.train_data_name]
    stats = flow.optbins_stat["modelData"][flow.train_data_name]
    flow.col_indices = {"iv": pd.Series({v: float(t["IV"].iloc[0]) for v, t in stats.items()})}
    flow.filtered_cols = {v: "left out" for v in woe.columns if v not in in_vars}
    flow.used_cols = {v: "in the model" for v in in_vars}
    flow.filters_middle_data = {}
    flow.clf = Fitted(woe, train[flow.y], list(in_vars))
    return flow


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
