import math

import numpy as np
import openpyxl
import pandas as pd
import pytest
from fitted import cells, where
from report_sheets import fill

from quorvex import Report
from quorvex.Glosset import Glosset
from quorvex.Report import write_performance

SHEET = Glosset["Performance of the model"]
NAMES = ["train", "test", "oot"]


@pytest.fixture(scope="module")
def datas():
    rng = np.random.default_rng(0)
    out = {}
    for name in NAMES:
        y = rng.integers(0, 2, 400)
        out[name] = (y, rng.normal(600, 50, 400) - 40 * y, rng.uniform(0.5, 2.0, 400) if name == "oot" else None)
    return out


def sheet_after(tmp_path, engine, datas, **kw):
    path = tmp_path / f"perf-{engine}.xlsx"
    with pd.ExcelWriter(path, engine=engine) as writer:
        result = write_performance(datas, writer=writer, **kw)
    return result, path


def test_worked_example(tmp_path, engine, datas):
    (wide, thin, lifts, ks, auc), path = sheet_after(tmp_path, engine, datas, wide=0.1, thin=0.05, thin_head=3)
    found = cells(path, SHEET)
    # the summary at row 2, column 3: data sets as its index, KS and AUC only
    assert [found.get((2, c)) for c in range(3, 7)] == [Glosset["Sample"], "KS", "AUC", None]
    assert [found[(3 + i, 3)] for i in range(3)] == NAMES
    assert [found[(3 + i, 4)] for i in range(3)] == pytest.approx([ks[n] for n in NAMES])
    assert [found[(3 + i, 5)] for i in range(3)] == pytest.approx([auc[n] for n in NAMES])
    # the band grid from row 8, column 2: wide then thin table of each data set, one below the other
    tops = [pos for name in NAMES for pos in where(found, name) if pos[1] == 3 and pos[0] >= 8]
    assert tops[0] == (8, 3) and len(tops) == 6
    assert [found[(top[0] + 1, 3)] for top in tops] == [Glosset["Label"]] * 6
    first = wide["train"]
    assert found[(10, 2)] == Glosset["No."]
    assert [found[(11 + i, 2)] for i in range(len(first))] == list(range(1, len(first) + 1))
    assert [found[(11 + i, 3)] for i in range(len(first))] == list(first.index)
    assert found[(11, 4)] == first.iloc[0, 0] and found[(11, 20)] == pytest.approx(first.iloc[0, 16])
    thin_top = tops[1][0]
    assert thin_top == 11 + len(first) + 2 and found.get((thin_top + 3 + 3, 2)) is None  # 3 thin bands
    upper = [found.get((8, c)) for c in range(3, 21)]
    assert [u for u in upper if u is not None] == ["train", Glosset["Quantity"], Glosset["Cumulative quantity"],
                                                   Glosset["Distribution"], Glosset["Cumulative distribution"],
                                                   Glosset["Event rate"], "ODDS", " "]

    ws = openpyxl.load_workbook(path)[SHEET]
    data_row = ws[12]
    percent = [c.column - 1 for c in data_row if c.number_format == "0.00%"]
    assert percent == list(range(10, 18))  # band-table positions 8 to 15
    shaded = [c.column - 1 for c in data_row if c.column > 3 and fill(c) is not None]
    assert shaded == [11, 12, 16]  # positions 9, 10 and 14
    # the returned tables are perf_summary's own: 17 columns and the band labels
    assert all(t.shape[1] == 17 and t.index[0].startswith("[-inf,") for t in wide.values())
    assert lifts is None


def test_both_engines_write_the_same_cells(tmp_path, datas):
    grids = {}
    for engine in ("openpyxl", "xlsxwriter"):
        _, path = sheet_after(tmp_path, engine, datas, lift=[5])
        ws = openpyxl.load_workbook(path)[SHEET]
        # fills of band rows only: xlsxwriter keeps the header fills as conditional formats
        grids[engine] = [[(c.value, c.number_format, fill(c) if isinstance(row[2].value, int) else None)
                          for c in row] for row in ws.iter_rows()]
    assert grids["openpyxl"] == grids["xlsxwriter"]


@pytest.mark.parametrize("lift, labels, taken", [
    (None, [], []),
    ((1, 5, 10), ["Lift 1", "Lift 5", "Lift 10"], [0, 1, 2]),
    ([2.5], ["Lift 2"], [0]),
    ([5, 5.9], ["Lift 5"], [1]),  # one label: the later entry's value
])
def test_lift_columns(tmp_path, datas, lift, labels, taken):
    result, path = sheet_after(tmp_path, "openpyxl", datas, lift=lift, thin=None)
    found = cells(path, SHEET)
    lift_text = Glosset["Lift"]
    header = [found[(2, c)] for c in range(4, 6 + len(labels))]
    assert header == ["KS", "AUC"] + [label.replace("Lift", lift_text) for label in labels]
    for i, name in enumerate(NAMES):
        assert [found[(3 + i, 6 + j)] for j in range(len(labels))] == pytest.approx(
            [result[2][name][k] for k in taken])


def test_thin_tables_left_out_and_results_passed_on(tmp_path, monkeypatch):
    table = pd.DataFrame(np.arange(2 * 17).reshape(2, 17), index=pd.Index(["[-inf,1)", "[1,inf)"], name="band"))
    returned = ({"a": table}, None, None, {"a": 0.5}, {"a": 0.75})
    calls = []
    monkeypatch.setattr(Report, "perf_summary", lambda *args: calls.append(args) or returned)
    result = write_performance({"a": None}, "lbl", "a", 0.2, 0.1, 5, None, False, None, SHEET,
                               tmp_path / "p.xlsx")
    assert calls == [({"a": None}, "lbl", "a", 0.2, 0.1, 5, None, False)]
    assert all(r is e for r, e in zip(result, returned))
    assert list(table.columns) == list(range(17)) and table.index.name == "band"
    found = cells(tmp_path / "p.xlsx", SHEET)
    assert where(found, "a") == [(3, 3), (6, 3)]  # the summary row and one band table, at 2 + 1 + 2 + 1
    assert found[(9, 3)] == "[-inf,1)" and found[(10, 20)] == 33


@pytest.mark.parametrize("returned, error", [
    (({}, None, None, {}), ValueError),                                   # four results
    (({"a": pd.DataFrame(np.ones((2, 16)))}, None, None, {"a": 0.1}, {"a": 0.6}), ValueError),  # 16 columns
    (({"a": pd.DataFrame(np.ones((2, 17)))}, None, None, {}, {"a": 0.6}), KeyError),  # no KS of "a"
])
def test_a_failing_call_leaves_the_earlier_workbook(tmp_path, monkeypatch, returned, error):
    path = tmp_path / "p.xlsx"
    pd.DataFrame({"old": [1]}).to_excel(path)
    before = path.read_bytes()
    monkeypatch.setattr(Report, "perf_summary", lambda *args: returned)
    with pytest.raises(error):
        write_performance({"a": None}, filePath=path)
    assert path.read_bytes() == before and sorted(p.name for p in tmp_path.iterdir()) == ["p.xlsx"]


def test_no_data_set_and_no_workbook(tmp_path):
    with pytest.raises(KeyError, match="no data set"):
        write_performance({}, filePath=tmp_path / "p.xlsx")
    with pytest.raises(ValueError, match="no workbook to write to"):
        write_performance({"a": ([0, 1], [0.1, 0.2], None)})
    assert not (tmp_path / "p.xlsx").exists()


def test_a_given_writer_stays_open(tmp_path, datas):
    path = tmp_path / "p.xlsx"
    with pd.ExcelWriter(path, engine="openpyxl") as writer:
        write_performance(datas, writer=writer, filePath=tmp_path / "ignored.xlsx", sheet_name="perf")
        pd.DataFrame({"a": [1]}).to_excel(writer, sheet_name="after")
    assert openpyxl.load_workbook(path).sheetnames == ["perf", "after"]
    assert not (tmp_path / "ignored.xlsx").exists()


def test_a_shuffled_target_is_measured_on_its_rows_and_labels_that_do_not_fit_are_refused(tmp_path, datas):
    y, score, w = datas["train"]
    y, score = pd.Series(y), pd.Series(score)
    rows = np.random.default_rng(1).permutation(len(y))
    shuffled = write_performance({"train": (y.iloc[rows], score, w)}, filePath=tmp_path / "a.xlsx")
    aligned = write_performance({"train": (y, score, w)}, filePath=tmp_path / "b.xlsx")
    assert shuffled[3:] == aligned[3:] and cells(tmp_path / "a.xlsx", SHEET) == cells(tmp_path / "b.xlsx", SHEET)
    with pytest.raises(ValueError, match=r"datas\['train'\]\[0\] is a Series whose row labels do not cover"):
        write_performance({"train": (y.set_axis(y.index + 1000), score, w)}, filePath=tmp_path / "c.xlsx")
    assert not (tmp_path / "c.xlsx").exists()


def test_weights_that_carry_nothing_are_refused_and_the_flow_still_writes_them(tmp_path, datas):
    y, score, _ = datas["oot"]
    given = {"oot": (y, score, np.zeros(len(y)))}
    with pytest.raises(ValueError, match=r"datas\['oot'\]\[2\] gives no row a weight above 0"):
        write_performance(given, filePath=tmp_path / "p.xlsx")
    assert not (tmp_path / "p.xlsx").exists()
    # The flow measures every data set it loaded as it is: its form of the writer.
    from quorvex import Brevant
    ks, auc = Brevant.write_performance(given, filePath=tmp_path / "p.xlsx")[3:]
    assert math.isnan(ks["oot"]) and math.isnan(auc["oot"])
