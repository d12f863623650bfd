import math

import numpy as np
import openpyxl
import pandas as pd
import pytest
from fitted import cells, where, write_descriptions

from quorvex import Report
from quorvex.Glosset import Glosset
from quorvex.Report import write_card

BINS, POINTS, VARS = Glosset["Bins"], Glosset["Points"], Glosset["Vars"]
WEIGHT = Glosset["Variable weight"]
BY_COEF, BY_RANGE = (WEIGHT, Glosset["Standardized coefficients"]), (WEIGHT, Glosset["Max difference"])


def card():
    return {
        "x1": pd.DataFrame({BINS: ["[-inf,1.0)", "[1.0,inf)"], POINTS: [10, 40]}),
        "x2": pd.DataFrame({BINS: [["[-inf,2.0)", "{None}"], "[2.0,inf)"], POINTS: [5, 15]}, index=[3, 4]),
        "x3": pd.DataFrame({BINS: ["<A,B>", "<C,**>"], POINTS: [7, 7]}),
    }


STAND = pd.Series({"const": 2.0, "x1": -0.6, "x2": 0.3, "x3": 0.1})


@pytest.fixture
def grids(monkeypatch):
    seen = []
    monkeypatch.setattr(Report, "bfy_df_like_excel", lambda grid, writer, sheet, **kw: seen.append((grid, kw)))
    return seen


def test_tables_of_the_grid(grids):
    write_card(card(), 600, 0.05, 20, "not used", STAND, None, "book.xlsx")
    (grid, kw), = grids
    assert kw == dict(row_num=2, col_num=2, col_gap=4)
    (points, calibration, weights), = grid
    assert set(points) == set(weights) == {"df"}
    assert calibration["not_color_gradient_cols"] == [Glosset["Scoring calibration"]]

    table = points["df"]
    assert table.index.names == [VARS, BINS] and list(table.columns) == [POINTS]
    assert list(table.index) == [("x1", "[-inf,1.0)"), ("x1", "[1.0,inf)"), ("x2", "['[-inf,2.0)', '{None}']"),
                                 ("x2", "[2.0,inf)"), ("x3", "<A,B>"), ("x3", "<C,**>")]
    assert table[POINTS].tolist() == [10, 40, 5, 15, 7, 7]

    calib = calibration["df"]
    assert calib.name == Glosset["Scoring calibration"]
    assert list(calib.index) == [Glosset["Base points"], Glosset["Base ODDS"], Glosset["Base event rate"], "PDO"]
    assert calib.tolist() == [600, 19.0, 0.05, 20]

    w = weights["df"]
    assert w.index.name == VARS and list(w.columns) == [BY_COEF, BY_RANGE]
    assert w[BY_COEF].to_dict() == {"x1": 0.6, "x2": 0.3, "x3": 0.1}
    assert w[BY_RANGE].to_dict() == {"x1": 0.75, "x2": 0.25, "x3": 0.0}  # equal points: share 0


@pytest.mark.parametrize("rate, odds", [(0.05, 19.0), (1 / 3, 2.0), (0.5, 1.0), (0.2, 4.0)])
def test_base_odds(grids, rate, odds):
    write_card(card(), 600, rate, 20, None, STAND, None, "book.xlsx")
    assert grids[0][0][0][1]["df"].iloc[1] == odds


def test_shares_sum_to_one_before_rounding(grids):
    stand = pd.Series({"const": 1.0, "x1": 1.0, "x2": 1.0, "x3": 1.0})
    dcard = {name: pd.DataFrame({BINS: ["a", "b"], POINTS: [low, low + 10]}) for name, low in
             [("x1", 0), ("x2", -5), ("x3", 100)]}
    write_card(dcard, 600, 0.05, 20, None, stand, None, "book.xlsx")
    w = grids[0][0][0][2]["df"]
    assert w[BY_COEF].tolist() == w[BY_RANGE].tolist() == [0.33] * 3  # 1/3 each, rounded last


@pytest.mark.parametrize("stand, points, empty", [
    (pd.Series({"const": 1.0, "x1": 0.0, "x2": 0.0, "x3": 0.0}), None, BY_COEF),
    (STAND, 7, BY_RANGE),
])
def test_all_zero_gives_empty_shares(grids, stand, points, empty):
    dcard = card()
    if points is not None:
        for table in dcard.values():
            table[POINTS] = points
    write_card(dcard, 600, 0.05, 20, None, stand, None, "book.xlsx")
    w = grids[0][0][0][2]["df"]
    assert w[empty].isna().all()
    other = BY_RANGE if empty == BY_COEF else BY_COEF
    assert w[other].notna().all()


def test_variables_on_one_side_only(grids):
    stand = pd.Series({"const": 1.0, "x1": 3.0, "x9": 1.0})
    write_card(card(), 600, 0.05, 20, None, stand, None, "book.xlsx")
    w = grids[0][0][0][2]["df"]
    assert list(w.index) == ["x1", "x9", "x2", "x3"]
    assert math.isnan(w.loc["x2", BY_COEF]) and math.isnan(w.loc["x9", BY_RANGE])


def test_descriptions_and_named_bin_indexes(grids, tmp_path):
    book = write_descriptions(tmp_path / "desc.xlsx", [("x1", "loan amount", "bureau"), ("x3", "job", "app")])
    dcard = {name: table.rename_axis("row") for name, table in card().items()}
    write_card(dcard, 600, 0.05, 20, None, STAND, book, "book.xlsx")
    table = grids[0][0][0][0]["df"]
    assert table.index.names == [VARS, "Description", "Source", BINS]
    assert table.index[0] == ("x1", "loan amount", "bureau", "[-inf,1.0)")
    assert pd.isna(table.index[2][1]) and table.index[5][1] == "job"


def test_sheet_read_back(tmp_path, engine):
    path = tmp_path / "card.xlsx"
    with pd.ExcelWriter(path, engine=engine) as writer:
        write_card(card(), 600, 0.05, 20, {"anything": 1}, STAND, None, writer, filePath=tmp_path / "no.xlsx")
    assert not (tmp_path / "no.xlsx").exists()
    found = cells(path, Glosset["Score card"])
    # the points table from row 2, column 2 (variable, bin, points), then 4 empty columns per gap
    assert [found[(2, c)] for c in (2, 3, 4)] == [VARS, BINS, POINTS]
    assert found[(3, 2)] == "x1" and found[(5, 3)] == "['[-inf,2.0)', '{None}']" and found[(8, 4)] == 7
    assert where(found, Glosset["Scoring calibration"]) == [(2, 10)]
    assert found[(6, 9)] == "PDO" and found[(4, 10)] == 19
    assert where(found, WEIGHT) == [(2, 16)] and [found[(3, 16)], found[(3, 17)]] == [BY_COEF[1], BY_RANGE[1]]
    assert [found[(5 + i, 15)] for i in range(3)] == ["x1", "x2", "x3"] and found[(5, 17)] == 0.75


@pytest.mark.parametrize("writer_is_path", [True, False])
def test_own_workbook_replaces_the_file_only_when_written(tmp_path, writer_is_path):
    path = tmp_path / "card.xlsx"
    pd.DataFrame({"old": [1]}).to_excel(path)
    before = path.read_bytes()
    target = dict(writer=str(path)) if writer_is_path else dict(writer=None, filePath=path)
    bad = card()
    bad["x2"] = pd.DataFrame({BINS: ["a"], POINTS: ["ten"]})  # points that are not numbers
    with pytest.raises(TypeError):
        write_card(bad, 600, 0.05, 20, None, STAND, None, **target)
    assert path.read_bytes() == before and sorted(p.name for p in tmp_path.iterdir()) == ["card.xlsx"]
    write_card(card(), 600, 0.05, 20, None, STAND, None, **target)
    assert openpyxl.load_workbook(path).sheetnames == [Glosset["Score card"]]


@pytest.mark.parametrize("change, text", [
    (dict(Dcard={}), "Dcard must be a mapping"),
    (dict(Dcard={"x1": pd.DataFrame({"bin": ["a"], POINTS: [1]})}), "points table of 'x1'"),
    (dict(base_event_rate=0), "strictly between 0 and 1"),
    (dict(base_event_rate=1.0), "strictly between 0 and 1"),
    (dict(base_event_rate="0.05"), "strictly between 0 and 1"),
    (dict(base_points=None), "base_points must be a number"),
    (dict(stand_coef={"x1": 1.0}), "stand_coef must be a pandas Series"),
    (dict(writer=None), "no workbook to write to"),
])
def test_bad_arguments(change, text):
    call = dict(Dcard=card(), base_points=600, base_event_rate=0.05, pdo=20, train_bins_stat=None,
                stand_coef=STAND, var_describe_file_path=None, writer="book.xlsx")
    call.update(change)
    with pytest.raises(ValueError, match=text):
        write_card(**call)
