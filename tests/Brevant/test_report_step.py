import os
import shutil

import numpy as np
import openpyxl
import pandas as pd
import pytest
from flow_kit import messages, write_hmeq_folders
from recorders import Recorder
from report_kit import (add_data_set, block, expected_sheets, fresh_copy, quietly, read_bytes, read_step_file,
                        report_path, run_steps, same_card, sheet_names, sheet_rows, woe_flow)

from quorvex import Bins, Brevant, Index
from quorvex.Glosset import Glosset


@pytest.fixture(scope="module")
def built(tmp_path_factory, hmeq):
    return woe_flow(tmp_path_factory.mktemp("report"), hmeq)


@pytest.fixture
def flow(built, tmp_path):
    return fresh_copy(built, tmp_path / "ws")


def preds_file(flow):
    return os.path.join(flow.work_space, "10_preds.pkl")


def read_preds_file(flow):
    return read_step_file(flow, "10_preds.pkl")


@pytest.mark.parametrize("mono_suggest, middle", [(True, {}), (False, {"PSI": 1, "Extra table": 2})])
def test_sheets_in_order(flow, capsys, mono_suggest, middle):
    flow.mono_suggest = mono_suggest
    flow.filters_middle_data = {k: pd.DataFrame({"v": [n]}) for k, n in middle.items()}
    run_steps(flow, 9, 10)
    path = report_path(flow)
    assert sheet_names(path) == expected_sheets(flow, mono_suggest, list(middle))
    out = capsys.readouterr().out.splitlines()
    assert out[-2:] == [Glosset["0032"] % (10,), Glosset["0138"] % (flow.work_space + "/hmeq_Report.xlsx",)]
    assert [f for f in os.listdir(flow.work_space) if not f.endswith(".pkl")] == ["hmeq_Report.xlsx"]


# ---------------------------------------------------------------- the monotonicity sheet


@pytest.fixture
def suggestions(flow, monkeypatch):
    """Hand-made suggestions and event rates: two data sets whose rates differ in range."""
    monkeypatch.setitem(Glosset, "Unorder cate", "Unordered: no shape")
    suggests = {"a": ("Uu", 1, 3.5), "b": ("Un", -1, -0.126), "c": ("L-", -1), "d": (Glosset["Unorder cate"], None),
                "e": None, "f": (Glosset["2046"], None)}
    rates = {}
    for k, var in enumerate(suggests):
        bins = [f"[{i},{i + 1})" for i in range(5 if var == "a" else 2)]
        rates[var] = pd.DataFrame({"test": np.linspace(0.1, 0.2, len(bins)) + k / 100,
                                   "train": np.linspace(0.5, 0.9, len(bins)) - k / 100},
                                  index=pd.Index(bins, name=Glosset["Bins"])).round(4)
    flow.mono_suggests, flow.mono_suggests_eventproba = suggests, rates
    flow.mono, flow.default_mono = {"a": "N", "c": "L+", "d": "U"}, "A"
    return rates


def test_monotonicity_sheet(flow, suggestions):
    run_steps(flow, 9, 10)
    path = report_path(flow)
    rows = sheet_rows(path, Glosset["Suggested monotonicity"])
    assert rows[2][6:8] == [Glosset["Event rate"], None] and rows[3][6:8] == ["test", "train"]
    assert rows[4][2:6] == [Glosset[k] for k in ("Vars", "Suggested monotonicity",
                                                 "Monotonicity of user Settings (actual use)", "Bins")]
    body = rows[5:]
    shown = {r[2]: r[3:5] for r in body if r[2] is not None}
    assert shown == {"a": ["Uu[3.50]", Glosset["2015"]], "b": ["Un[-0.13]", Glosset["2016"]], "c": ["L-", "L+"],
                     "d": ["Unordered: no shape", Glosset["2018"]], "e": [None, Glosset["2016"]],
                     "f": [Glosset["2046"], Glosset["2016"]]}
    assert [r[5] for r in body[:5]] == list(suggestions["a"].index)
    stacked = pd.concat(suggestions.values())
    assert [r[6:8] for r in body] == stacked.values.tolist()

    # Every rate a percentage, each data set's column on a scale of its own: the largest rate of
    # each column gets the same colour although the two ranges differ.
    ws = openpyxl.load_workbook(path)[Glosset["Suggested monotonicity"]]
    cells = [ws.cell(row=6 + i, column=c) for i in range(len(body)) for c in (7, 8)]
    assert {c.number_format for c in cells} == {"0.00%"}
    top = [max(cells[j::2], key=lambda c: c.value) for j in (0, 1)]
    assert top[0].fill.fgColor.rgb == top[1].fill.fgColor.rgb


def test_no_event_rates_no_monotonicity_sheet(flow):
    flow.mono_suggests, flow.mono_suggests_eventproba = {}, {}
    run_steps(flow, 9, 10)
    assert Glosset["Suggested monotonicity"] not in sheet_names(report_path(flow))


# ---------------------------------------------------------------- predictions and performance


@pytest.fixture
def recorded_performance(monkeypatch):
    """Records the calls of write_performance and what each returned."""
    real, results = Brevant.write_performance, []

    def write_performance(*args, **kwargs):
        results.append(real(*args, **kwargs))
        return results[-1]

    recorder = Recorder(write_performance)
    recorder.results = results
    monkeypatch.setattr(Brevant, "write_performance", recorder)
    return recorder


def test_predictions(flow, recorded_performance):
    test = flow.datas["modelData"]["test"]
    flow.datas["modelData"]["test"] = test.assign(w=np.linspace(0.5, 2.0, len(test)))
    flow.datas["ootData"]["oot"] = flow.datas["ootData"]["oot"].drop(columns="BAD")
    flow.sample_weight_col = "w"
    run_steps(flow, 9, 10)

    assert list(flow.preds) == ["test(modelData)", "train(modelData)", "oot(ootData)"]
    for use, sets in flow.datas.items():
        for name, data in sets.items():
            y, score, w = flow.preds[f"{name}({use})"]
            X = flow._get_Xyw(use, name)[0]
            assert score.equals(Brevant.get_X_score(flow.card, X)[1])
            assert (y is None) == (name == "oot") and (y is None or y.equals(data["BAD"]))
            assert (w is None) == (name != "test") and (w is None or w.equals(data["w"]))
    saved = read_preds_file(flow)
    assert list(saved) == list(flow.preds)
    assert all(a is b is None or a.equals(b) for k in saved for a, b in zip(saved[k], flow.preds[k]))

    (datas, *_), _ = recorded_performance.calls[0]
    assert list(datas) == ["test(modelData)", "train(modelData)"]
    summary = sheet_rows(report_path(flow), Glosset["Performance of the model"])[2:6]
    assert [r[3] for r in summary] == [Glosset["Sample"], "test(modelData)", "train(modelData)", None]


def test_rows_without_a_weight_are_left_out_of_the_performance_sheet(flow, recorded_performance):
    test = flow.datas["modelData"]["test"]
    w = pd.Series(np.linspace(0.5, 2.0, len(test)), index=test.index)
    w.iloc[[0, 3]] = np.nan
    flow.datas["modelData"]["test"] = test.assign(w=w)
    flow.sample_weight_col = "w"
    run_steps(flow, 9, 10)
    y, score, weight = flow.preds["test(modelData)"]  # the predictions keep every row
    assert len(score) == len(test) and weight.isna().sum() == 2
    (datas, *_), _ = recorded_performance.calls[0]
    kept = w.dropna().index
    y_sheet, score_sheet, w_sheet = datas["test(modelData)"]
    assert y_sheet.equals(y.loc[kept]) and score_sheet.equals(score.loc[kept]) and w_sheet.equals(w.loc[kept])
    assert datas["train(modelData)"] is flow.preds["train(modelData)"]


@pytest.mark.parametrize("coarse, fine, wide, thin", [(20, 100, 0.05, 0.01), (20, None, 0.05, None),
                                                      (8, 20, 0.125, 0.05)])
def test_band_shares(flow, recorded_performance, coarse, fine, wide, thin):
    flow.score_interval_cnt, flow.fine_score_interval_cnt = coarse, fine
    flow.fine_head, flow.show_lift, flow.score_interval_cut_by = 5, [5, 10], "train(modelData)"
    run_steps(flow, 9, 10)
    (args, kwargs), = recorded_performance.calls
    assert args[1:] == (None, "train(modelData)", wide, thin, 5, [5, 10])
    assert kwargs["score_reverse"] is True
    wide_perfs, thin_perfs, *_ = recorded_performance.results[0]
    assert len(wide_perfs["train(modelData)"]) == coarse
    assert (thin_perfs is None) == (fine is None)


# ---------------------------------------------------------------- model sheets


def test_correlation_vif_and_bin_sheets(flow):
    # One combine bin among the training statistics of a model variable and of another.
    stats = flow.optbins_stat["modelData"]["train"]
    for var in ("DEBTINC", "LOAN"):
        bins = stats[var][Glosset["Bins"]].copy()
        bins.iloc[0] = ["[1.0,2.0)", "{None}"]
        stats[var] = stats[var].assign(**{Glosset["Bins"]: bins})
    run_steps(flow, 9, 10)
    path = report_path(flow)
    frame = flow.woes["modelData"]["train"][flow.clf.in_vars]

    corr = pd.read_excel(path, sheet_name=Glosset["Correlation coefficient"], header=2, index_col=2).iloc[:, 2:]
    assert corr.index.name == Glosset["Correlation coefficient"]
    pd.testing.assert_frame_equal(corr, frame.corr().round(4), check_names=False)
    vif = pd.read_excel(path, sheet_name="VIF", header=2, index_col=2).iloc[:, 2:]
    pd.testing.assert_frame_equal(vif, Index.VIF(frame), check_names=False)

    for prefix, attr in (("Freq bins", "freqbins_stat"), ("Optimal bins", "optbins_stat")):
        for use, sets in getattr(flow, attr).items():
            for name, data_stats in sets.items():
                table = block(path, f"{Glosset[prefix]} {name}({use})")
                stacked = pd.concat(data_stats.values(), keys=list(data_stats))
                assert table[Glosset["Vars"]].tolist() == stacked.index.get_level_values(0).tolist()
                assert table[Glosset["SN"]].tolist() == stacked.index.get_level_values(1).tolist()
                assert table[Glosset["Bins"]].tolist() == [Bins.repList(b) for b in stacked[Glosset["Bins"]]]
                assert table[Glosset["Quantity"]].tolist() == stacked[Glosset["Quantity"]].tolist()
                marked = table.loc[table[Glosset["In model or not"]] == "Y", Glosset["Vars"]]
                assert set(marked) == set(flow.clf.in_vars)
                assert table[Glosset["In model or not"]].isin(["Y", np.nan]).all()
    assert "[1.0,2.0), {None}" in block(path, f"{Glosset['Optimal bins']} train(modelData)")[Glosset["Bins"]].tolist()


def test_descriptions_beside_the_variables(flow, tmp_path):
    book = tmp_path / "desc.xlsx"
    pd.DataFrame({"name": ["DEBTINC", "LOAN"], "Description": ["debt to income", "loan amount"]}).to_excel(
        book, index=False)
    flow.var_describe_file_path = str(book)
    run_steps(flow, 9, 10)
    run_steps(flow, 9, 10)  # the model keeps its joined coefficient table; a second report still works
    path = report_path(flow)
    vif = pd.read_excel(path, sheet_name="VIF", header=2, index_col=2).iloc[:, 2:]
    assert list(vif.columns) == ["VIF Factor", "Description"]
    assert vif["Description"].tolist() == ["debt to income", np.nan, np.nan, np.nan]
    table = block(path, f"{Glosset['Optimal bins']} train(modelData)")
    assert list(table.columns[-3:]) == ["IV", "Description", Glosset["In model or not"]]
    described = table.drop_duplicates(Glosset["Vars"]).set_index(Glosset["Vars"])["Description"]
    assert described.dropna().to_dict() == {"DEBTINC": "debt to income", "LOAN": "loan amount"}


@pytest.mark.parametrize("names", [
    # the same first 31 characters of their sheet names
    ["customer_sample_of_year_2023_jan", "customer_sample_of_year_2023_feb"],
    ["test[2024]", "a:b*c?"],
])
def test_data_names_that_make_no_sheet_name_of_their_own(flow, names):
    for name in names:
        add_data_set(flow, "modelData", name, like=("modelData", "test"))
    run_steps(flow, 9, 10)
    path = report_path(flow)
    assert list(flow.preds)[2:4] == [f"{n}(modelData)" for n in names]
    freq_sheets = [s for s in sheet_names(path) if s.startswith(Glosset["Freq bins"] + " ")]
    assert len(freq_sheets) == len(set(s.casefold() for s in freq_sheets)) == 5
    stats = flow.freqbins_stat["modelData"]["test"]
    rows = sum(len(t) for t in stats.values())
    for sheet in freq_sheets[-2:]:
        table = block(path, sheet)
        assert list(table.columns[:3]) == [Glosset["Vars"], Glosset["SN"], Glosset["Bins"]]
        assert len(table) == rows and table[Glosset["Vars"]].tolist()[:1] == [next(iter(stats))]


# ---------------------------------------------------------------- gate, reruns and failures


def test_restore_reads_the_predictions_and_leaves_the_report(flow, capsys):
    run_steps(flow, 9, 10)
    report = read_bytes(report_path(flow))
    saved = read_preds_file(flow)
    flow.preds = None
    capsys.readouterr()
    run_steps(flow, 11, 10)
    assert capsys.readouterr().out.splitlines() == [Glosset["0129"] % (9,), Glosset["0161"] % (10,)]
    assert list(flow.preds) == list(saved)
    assert read_bytes(report_path(flow)) == report


@pytest.mark.parametrize("bounds", [(1, 9), (11, 9)])
def test_skipped(flow, capsys, bounds):
    flow.start_step, flow.end_step = bounds
    flow.do_report()
    assert capsys.readouterr().out == "" and os.listdir(flow.work_space) == []
    assert not hasattr(flow, "preds")


def test_running_twice(flow):
    run_steps(flow, 9, 10)
    first = (sheet_names(report_path(flow)), list(flow.preds))
    run_steps(flow, 9, 10)
    assert (sheet_names(report_path(flow)), list(flow.preds)) == first


def earlier_report(flow):
    path = report_path(flow)
    with open(path, "wb") as f:
        f.write(b"earlier report")
    return path


def test_a_failure_before_the_first_sheet_raises_its_own_error(flow):
    flow.y_label = {"unevent": "good", "event": "bad"}  # the target holds 0 and 1
    path = earlier_report(flow)
    with pytest.raises(ValueError) as failure:
        run_steps(flow, 9, 10)
    assert "At least one sheet" not in str(failure.value)
    assert read_bytes(path) == b"earlier report"
    assert sorted(os.listdir(flow.work_space)) == ["9_card.pkl", "hmeq_Report.xlsx"]


@pytest.mark.parametrize("earlier_preds", [None, b"earlier predictions"])
def test_a_failure_after_scoring_keeps_the_earlier_report_beside_its_own_predictions(flow, monkeypatch,
                                                                                     earlier_preds):
    # The step file is written once the report is in place: after a failure the work space holds the
    # earlier report with the earlier step file (or none), never new predictions beside an old report.
    def failing_vif(frame):
        raise ZeroDivisionError("no VIF today")

    monkeypatch.setattr(Index, "VIF", failing_vif)
    path = earlier_report(flow)
    if earlier_preds is not None:
        with open(preds_file(flow), "wb") as f:
            f.write(earlier_preds)
    with pytest.raises(ZeroDivisionError, match="no VIF today"):
        run_steps(flow, 9, 10)
    assert read_bytes(path) == b"earlier report"
    assert list(flow.preds) == ["test(modelData)", "train(modelData)", "oot(ootData)"]
    if earlier_preds is None:
        assert sorted(os.listdir(flow.work_space)) == ["9_card.pkl", "hmeq_Report.xlsx"]
    else:
        assert read_bytes(preds_file(flow)) == earlier_preds
        assert sorted(os.listdir(flow.work_space)) == ["10_preds.pkl", "9_card.pkl", "hmeq_Report.xlsx"]


@pytest.mark.parametrize("change, text", [
    (dict(card={}), "no variable"),
    (dict(score_interval_cnt=0), "score_interval_cnt"),
    (dict(score_interval_cnt=None), "score_interval_cnt"),
    (dict(score_interval_cnt="20"), "score_interval_cnt"),
    (dict(fine_score_interval_cnt=0), "fine_score_interval_cnt"),
    (dict(fine_score_interval_cnt=-100), "fine_score_interval_cnt"),
    (dict(model_name="../hmeq"), "model_name"),
    (dict(model_name="reports/hmeq"), "model_name"),
    (dict(model_name="a\\b"), "model_name"),
    # Changed since step 1 judged it: no data set, a data use the flow lacks, the use left out.
    (dict(score_interval_cut_by="nosuch(modelData)"), r"^score_interval_cut_by 'nosuch\(modelData\)' names no"),
    (dict(score_interval_cut_by="train(ootData)"), "score_interval_cut_by"),
    (dict(score_interval_cut_by="train"), "score_interval_cut_by"),
])
def test_refused_before_the_workbook_is_opened(flow, capsys, change, text):
    flow.start_step = flow.end_step = 10
    flow.card = Brevant.make_card(600, 0.05, 40, flow.clf, flow.optbins_stat["modelData"]["train"])
    for key, value in change.items():
        setattr(flow, key, value)
    with pytest.raises(ValueError, match=text):
        flow.do_report()
    assert os.listdir(flow.work_space) == [] and not hasattr(flow, "preds")
    assert capsys.readouterr().out.splitlines() == [Glosset["0032"] % (10,)]


def write_csv_descriptions(path):
    pd.DataFrame({"name": ["LOAN"], "Description": ["loan amount"]}).to_csv(path, index=False)


def write_repeating_descriptions(path):
    pd.DataFrame({"name": ["LOAN", "DEBTINC", "LOAN", None, None], "Description": list("abcde")}).to_excel(
        path, index=False)


@pytest.mark.parametrize("file, write, error, text, noted", [
    ("desc.csv", write_csv_descriptions, ValueError, "Excel file format cannot be determined", True),
    ("missing.xlsx", None, FileNotFoundError, "missing.xlsx", True),
    ("desc.xlsx", write_repeating_descriptions, ValueError, r"lists the variables \['LOAN'\] more than once",
     False),
])
def test_a_description_file_that_cannot_serve_is_named_before_the_workbook_is_opened(
        flow, tmp_path, capsys, file, write, error, text, noted):
    path = str(tmp_path / file)
    if write:
        write(path)
    flow.start_step = flow.end_step = 10
    flow.card = Brevant.make_card(600, 0.05, 40, flow.clf, flow.optbins_stat["modelData"]["train"])
    flow.var_describe_file_path = path
    with pytest.raises(error, match=text) as err:
        flow.do_report()
    if noted:
        assert err.value.__notes__ == [Glosset["4057"] % (repr(path),)]
    else:
        assert repr(path) in str(err.value)
    assert os.listdir(flow.work_space) == [] and not hasattr(flow, "preds")


@pytest.mark.parametrize("show_lift", [5, [0, 5], ["10"], [True]])
def test_lift_depths_of_the_wrong_form_are_named_before_the_workbook_is_opened(flow, show_lift):
    flow.start_step = flow.end_step = 10
    flow.card = Brevant.make_card(600, 0.05, 40, flow.clf, flow.optbins_stat["modelData"]["train"])
    flow.show_lift = show_lift
    with pytest.raises(ValueError) as err:
        flow.do_report()
    assert str(err.value) == Glosset["4051"] % ("show_lift", Glosset["4064"], repr(show_lift))
    assert os.listdir(flow.work_space) == []


# ---------------------------------------------------------------- the pieces the reject report shares


def test_plain_bin_sheets_and_the_workbook_frame(flow, tmp_path):
    folder = tmp_path / "plain"
    folder.mkdir()
    path = folder / "plain.xlsx"
    stats = {"modelData": {"train": flow.optbins_stat["modelData"]["train"]}}

    def work(writer):
        Brevant._report_bin_sheets(writer, stats, "Opt", ["LOAN"], None, False)

    Brevant._report_workbook(str(path), work)
    table = pd.read_excel(path, sheet_name="Opt train(modelData)")
    assert table.columns[0] == Glosset["Vars"] and table.columns[-1] == Glosset["In model or not"]
    assert set(table.loc[table.iloc[:, -1] == "Y", Glosset["Vars"]]) == {"LOAN"}

    def failing(writer):
        raise LookupError("before any sheet")

    with pytest.raises(LookupError, match="before any sheet"):
        Brevant._report_workbook(str(path), failing)
    assert sheet_names(path) == ["Opt train(modelData)"]
    assert os.listdir(folder) == ["plain.xlsx"]


# ---------------------------------------------------------------- the whole run


@pytest.fixture(scope="module")
def full_run(tmp_path_factory, hmeq):
    """The hmeq flow run by start() with its default bounds, suggestions on."""
    root = write_hmeq_folders(tmp_path_factory.mktemp("full"), hmeq)
    flow = quietly(Brevant.ZireDuve, str(root / "card.ini"), mono_suggest=True, model_name="hmeq")
    quietly(flow.start)
    return root, flow


def test_start_runs_every_step_through_the_report(full_run):
    _, flow = full_run
    stats = flow.optbins_stat["modelData"]["train"]
    card = Brevant.make_card(flow.base_points, flow.base_event_rate, flow.pdo, flow.clf, stats)
    assert same_card(flow.card, card)
    assert list(flow.preds) == ["test(modelData)", "train(modelData)", "oot(ootData)"]
    assert list(read_preds_file(flow)) == list(flow.preds)
    assert sheet_names(report_path(flow)) == expected_sheets(flow, True, list(flow.filters_middle_data))


@pytest.mark.parametrize("window, mono_suggest, seen", [
    (dict(start_step=11), True, [("restore", 9), ("restore", 10)]),
    (dict(load_step=9), True, [("restore", 9)]),
    (dict(end_step=8), True, []),
    (dict(start_step=10), False, [("restore", 9), ("run", 10)]),
])
def test_resumed_runs(full_run, tmp_path, capsys, window, mono_suggest, seen):
    root, done = full_run
    work_space = tmp_path / "ws"
    shutil.copytree(done.work_space, work_space)
    report = read_bytes(report_path(done))
    flow = quietly(Brevant.ZireDuve, str(root / "card.ini"), mono_suggest=mono_suggest, model_name="hmeq",
                   work_space=str(work_space))
    flow.start(**window)
    out = capsys.readouterr().out
    assert messages(out, [9, 10]) == seen
    assert (Glosset["0138"] % (report_path(flow),) in out.splitlines()) == (("run", 10) in seen)
    assert hasattr(flow, "card") == (("restore", 9) in seen)
    assert hasattr(flow, "preds") == any(step == 10 for _, step in seen)
    if hasattr(flow, "preds"):
        assert list(flow.preds) == list(done.preds)
    if ("run", 10) in seen:
        assert sheet_names(report_path(flow)) == expected_sheets(flow, False, list(flow.filters_middle_data))
    else:
        assert read_bytes(report_path(flow)) == report


def test_scoring_the_data_sets_names_only_the_variables_a_data_set_lacks(flow, capsys):
    notice = Glosset["4790"].split("%s")[0]
    capsys.readouterr()
    run_steps(flow, 9, 10)
    assert notice not in capsys.readouterr().out  # every data set holds every model variable
    lost = list(flow.card)[0]
    flow.datas["ootData"]["oot"] = flow.datas["ootData"]["oot"].drop(columns=lost)
    run_steps(flow, 9, 10)
    out = capsys.readouterr().out.splitlines()
    assert [line for line in out if line.startswith(notice)] == [Glosset["4790"] % ([lost],)]
