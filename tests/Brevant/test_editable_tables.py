"""Every column of every table the package hands back can be written: users edit points tables by
hand, and record scoring writes widened bins into them. A column resting on a read-only buffer
(a view that pandas gives out of another table) fails at the first write."""
import types

import numpy as np
import pandas as pd
import pytest
from report_kit import run_steps, woe_flow

from quorvex import Bins, Brevant, Category, Cutter, Index
from quorvex.Glosset import Glosset

COLS = ["LOAN", "DEBTINC", "JOB"]
BINS = {
    "LOAN": ["[1100,10100)", "[10100,18900)", "[18900,89900]"],
    "DEBTINC": ["[0.5,34.9)", "[34.9,203.4]", "{None}"],
    "JOB": ["<Office,ProfExe>", "<Other,Mgr,**>", "<Self,Sales>", "{None}"],
}


def tables_in(result, where="result"):
    """(where, table) for every DataFrame and Series in a result of nested mappings and sequences."""
    if isinstance(result, (pd.DataFrame, pd.Series)):
        yield where, result
    elif isinstance(result, dict):
        for key, value in result.items():
            yield from tables_in(value, f"{where}[{key!r}]")
    elif isinstance(result, (list, tuple)):
        for k, value in enumerate(result):
            yield from tables_in(value, f"{where}[{k}]")


def unwritable_columns(result):
    """(where, column) of every column whose first cell cannot be written back with its own value."""
    found = []
    for where, t in tables_in(result):
        if len(t) == 0:
            continue
        frame = t if isinstance(t, pd.DataFrame) else t.to_frame()
        for j, column in enumerate(frame.columns):
            try:
                if isinstance(t, pd.DataFrame):
                    t.iat[0, j] = t.iat[0, j]
                else:
                    t.iat[0] = t.iat[0]
            except ValueError as e:
                if "read-only" not in str(e):
                    raise
                found.append((where, column))
    return found


@pytest.fixture(scope="module")
def made(hmeq):
    X, y = hmeq[COLS], hmeq["BAD"]
    stats = Bins.get_bins_stats(X, y, BINS)
    woe = Bins.trans_woe_value(X, stats, sync_bins=False)
    clf = types.SimpleNamespace(intercept_=-1.5, coef_=pd.Series({"DEBTINC": 0.8, "JOB": 0.6, "LOAN": 0.4}))
    card = Brevant.make_card(600, 0.05, 40, clf, stats)
    return types.SimpleNamespace(X=X, y=y, stats=stats, woe=woe, card=card)


PRODUCERS = {
    "get_bins_stats": lambda m: Bins.get_bins_stats(m.X, m.y, BINS),
    "get_bins_stats, weighted, without a target": lambda m: Bins.get_bins_stats(
        m.X, None, BINS, weight=pd.Series(np.linspace(0.5, 2.0, len(m.X)))),
    "trans_woe_value": lambda m: Bins.trans_woe_value(m.X, m.stats, sync_bins=False),
    "trans_woe_value, bins kept": lambda m: (Bins.trans_woe_value(m.X, dict(m.stats)),),
    "trans_woe_value_mp": lambda m: Bins.trans_woe_value_mp(m.X, m.stats, False, 2),
    "_x1trans_woe_value": lambda m: Bins._x1trans_woe_value(m.X["LOAN"], m.stats["LOAN"]),
    "bins_stats_to_IV": lambda m: Bins.bins_stats_to_IV(m.stats),
    "MonoSuggest_EventProba": lambda m: Bins.MonoSuggest_EventProba(
        {v: ("L+", 1) for v in ["LOAN", "DEBTINC"]}, {"train": m.stats, "test": m.stats}),
    "make_card": lambda m: Brevant.make_card(600, 0.05, 40, types.SimpleNamespace(
        intercept_=-1.5, coef_=pd.Series({"DEBTINC": 0.8, "JOB": 0.6, "LOAN": 0.4})), m.stats),
    "get_X_score": lambda m: Brevant.get_X_score(m.card, m.X),
    "_get_col_score": lambda m: Brevant._get_col_score(m.card, m.X["DEBTINC"]),
    "cut_by_bins": lambda m: Cutter.cut_by_bins(m.X["LOAN"], BINS["LOAN"]),
    "freq_cut_data": lambda m: Cutter.freq_cut_data(m.X["DEBTINC"], 0.1, 0.05),
    "auto_round": lambda m: Cutter.auto_round(m.X[["LOAN", "DEBTINC"]]),
    "cate_to_cateBin": lambda m: Category.cate_to_cateBin(m.X["JOB"], BINS["JOB"]),
    "cate_to_num": lambda m: Category.cate_to_num(m.X["JOB"], y=m.y),
    "value_counts_weight_y": lambda m: Category.value_counts_weight_y(m.X["JOB"], m.y),
    "VIF": lambda m: Index.VIF(m.woe),
}


@pytest.mark.parametrize("producer", list(PRODUCERS))
def test_every_column_of_a_returned_table_can_be_written(made, producer):
    result = PRODUCERS[producer](made)
    assert list(tables_in(result)), "the producer returned no table"
    assert unwritable_columns(result) == []


def test_the_flow_s_tables_can_be_written_after_steps_9_and_10(tmp_path, hmeq):
    flow = woe_flow(tmp_path, hmeq)
    run_steps(flow, 9, 10)
    tables = {name: getattr(flow, name) for name in ["card", "preds", "woes", "optbins_stat", "freqbins_stat"]}
    assert unwritable_columns(tables) == []
