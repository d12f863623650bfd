import numpy as np
import pandas as pd
import pytest
from fitted import cells

from quorvex import Report
from quorvex.Glosset import Glosset
from quorvex.Report import write_y_stat

SIZE, WEIGHTED = Glosset["Sample Size"], Glosset["Sample Size (Weight)"]
RATE = Glosset["Event rate"]


@pytest.fixture
def grids(monkeypatch):
    """The grids handed to the grid writer, instead of writing them."""
    seen = []
    monkeypatch.setattr(Report, "bfy_df_like_excel", lambda grid, target, **kw: seen.append((grid, target, kw)))
    return seen


def frame(**cols):
    return pd.DataFrame(cols)


def test_counts_and_weighted_sizes(grids):
    data = frame(g=["a", "a", "a", "a", "b"], y=[1, 1, 1, 0, 0], w=[2.5, 2.5, 2.5, 2.5, 1.0])
    write_y_stat({"modelData": {"train": data}}, ["g"], "w", writer="book.xlsx")
    (grid, target, kw), = grids
    assert target == "book.xlsx"
    assert kw == dict(sheet_name=Glosset["0113"], row_num=2, col_num=2, row_gap=2, col_gap=1, align=True)
    (counts, rates), = grid
    assert counts["title"] == rates["title"] == ["modelData", "train"] and counts["index"] is True
    assert set(counts) == set(rates) == {"df", "title", "index"}
    expected = pd.DataFrame({SIZE: [1, 3, 1], WEIGHTED: [2, 8, 1]},
                            index=pd.MultiIndex.from_tuples([("a", 0, 2.5), ("a", 1, 2.5), ("b", 0, 1.0)],
                                                            names=["g", "y", "w"]))
    pd.testing.assert_frame_equal(counts["df"], expected, check_dtype=False)
    assert counts["df"][WEIGHTED].dtype == np.int64
    assert rates["df"].name == RATE + Glosset["(Weight)"]
    assert rates["df"].to_dict() == {"a": 0.75, "b": 0.0}


@pytest.mark.parametrize("groups", [None, []])
def test_without_groups(grids, groups):
    data = frame(y=[1, 0, 0, np.nan, 1, 1])
    write_y_stat({"u": {"d": data}}, groups, writer="b.xlsx")
    (counts, rates), = grids[0][0]
    assert counts["df"][SIZE].to_dict() == {0.0: 2, 1.0: 3}  # the missing target counts nowhere
    assert counts["df"].index.name == "y" and list(counts["df"].columns) == [SIZE]
    assert rates["df"].name == RATE and rates["df"].to_dict() == {0: 0.6}


def test_weighted_rate_divides_by_the_weight_of_rows_with_a_target(grids):
    data = frame(y=[1, 0, np.nan, np.nan], w=[1.0, 1.0, 1.0, 1.0], g=["a"] * 4)
    write_y_stat({"u": {"d": data}}, None, "w", writer="b.xlsx")
    write_y_stat({"u": {"d": data}}, ["g"], "w", writer="b.xlsx")
    write_y_stat({"u": {"d": data}}, ["g"], writer="b.xlsx")
    assert [g[0][0][1]["df"].iloc[0] for g in grids] == [0.5, 0.5, 0.5]


@pytest.mark.parametrize("y_label, y, rate, calls", [
    ({"unevent": 0, "event": 1}, [1, 0, 0, 1], 0.5, 0),
    ({"unevent": 0.0, "event": 1.0}, [1, 0, 0, 0], 0.25, 0),
    ({"unevent": 1, "event": 0}, [1, 0, 0, 0], 0.75, 2),
    ({"unevent": "good", "event": "bad"}, ["bad", "good", None, "good"], 0.3333, 2),
])
def test_target_labels(grids, monkeypatch, y_label, y, rate, calls):
    seen = []
    trans_y = Report.trans_y
    monkeypatch.setattr(Report, "trans_y", lambda v, y_label=None: seen.append(v) or trans_y(v, y_label=y_label))
    write_y_stat({"u": {"d": frame(y=y)}}, y_label=y_label, writer="b.xlsx")
    assert grids[0][0][0][1]["df"].iloc[0] == rate
    assert len(seen) == calls  # once per distinct present value, never per row


def test_which_data_sets_are_written(grids):
    full = frame(g=["a"], y=[1], w=[1.0])
    groups = ["g"]
    datas = {"modelData": {"train": full, "no_weight": frame(g=["a"], y=[1]), "no_group": frame(y=[1], w=[1.0]),
                           "no_target": frame(g=["a"], w=[1.0])},
             "ootData": {"train": full}}
    write_y_stat(datas, groups, "w", writer="b.xlsx")
    assert [row[0]["title"] for row in grids[0][0]] == [["modelData", "train"], ["ootData", "train"]]
    assert groups == ["g"]  # the caller's list is not changed


@pytest.mark.parametrize("groups, weight, levels", [
    (["g"], "y", ["g", "y"]),
    (["g", "w"], "w", ["g", "w", "y"]),
    (["y"], None, ["y"]),
])
def test_columns_named_twice_are_grouped_once(grids, groups, weight, levels):
    write_y_stat({"u": {"d": frame(g=["a", "b"], y=[1, 0], w=[1.0, 2.0])}}, groups, weight, writer="b.xlsx")
    assert list(grids[0][0][0][0]["df"].index.names) == levels


def test_no_data_set_qualifies(grids):
    # every column is held by some data set, but none holds them all
    write_y_stat({"u": {"d": frame(x=[1], y=[1]), "e": frame(g=["a"])}}, ["g"], writer="b.xlsx")
    assert grids[0][0] == []


@pytest.mark.parametrize("args, column, setting", [
    ({"y_col": "BAD"}, "'BAD'", "y_col"),
    ({"y_stat_group_cols": ["g", "REASON"]}, "'REASON'", "y_stat_group_cols"),
    ({"weight_col": "weight"}, "'weight'", "weight_col"),
])
def test_a_column_no_data_set_holds_is_refused_before_anything_is_written(grids, tmp_path, args, column, setting):
    datas = {"modelData": {"train": frame(g=["a"], y=[1]), "test": frame(g=["b"], y=[0])}, "ootData": {}}
    with pytest.raises(ValueError) as err:
        write_y_stat(datas, filePath=tmp_path / "y.xlsx", **args)
    assert str(err.value) == (f"no data set of datas has the column {column}, which {setting} names; the data sets "
                              "are ['train(modelData)', 'test(modelData)']")
    assert grids == [] and not (tmp_path / "y.xlsx").exists()


def test_no_data_set_at_all_gives_an_empty_grid(grids):
    write_y_stat({"modelData": {}}, ["g"], "w", writer="b.xlsx")
    assert grids[0][0] == []


def test_sheet_read_back(tmp_path, engine):
    data = frame(g=["a", "a", "b"], y=[1, 0, 1], w=[2.5, 2.5, 1.0])
    path = tmp_path / "y.xlsx"
    with pd.ExcelWriter(path, engine=engine) as writer:
        write_y_stat({"modelData": {"train": data}, "ootData": {"oot": data}}, ["g"], "w", writer=writer,
                     filePath=tmp_path / "ignored.xlsx")
        pd.DataFrame({"a": [1]}).to_excel(writer, sheet_name="after")
    assert not (tmp_path / "ignored.xlsx").exists()
    found = cells(path, Glosset["0113"])
    # titles at row 2, column 2; the rate table one empty column right of the counts (3 index + 2 columns)
    assert [found[(2, c)] for c in (2, 3, 8, 9)] == ["modelData", "train"] * 2
    assert found[(3, 6)] == WEIGHTED and found[(4, 6)] == 2 and found[(3, 9)] == RATE + Glosset["(Weight)"]
    assert found[(4, 8)] == "a" and found[(4, 9)] == 0.5
    # the second data set two empty rows below the first (title, header, 3 rows)
    assert [found[(9, 2)], found[(9, 3)]] == ["ootData", "oot"]


def test_without_a_workbook_nothing_is_computed(monkeypatch):
    monkeypatch.setattr(Report, "trans_y", lambda *a, **k: pytest.fail("computed"))
    with pytest.raises(ValueError, match="no workbook to write to"):
        write_y_stat({"u": {"d": frame(y=["a"])}}, y_label={"unevent": "b", "event": "a"})
