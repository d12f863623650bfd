import os
import pickle

import numpy as np
import openpyxl
import pandas as pd
import pytest
from flow_kit import write_hmeq_folders

from quorvex import Brevant
from quorvex.Glosset import Glosset

SUGGESTED = {"LOAN": ("Uu", 1, 12500.0), "MORTDUE": ("L+", 1), "VALUE": None, "JOB": ("No shape", None),
             "YOJ": ("L-", -1), "CLAGE": ("Un", -1, 100.0)}


@pytest.fixture
def suggest(monkeypatch, bins):
    def fake(X_dats, y_dats, w_dats, train_name, *rest):
        return {c: SUGGESTED.get(c, ("L+", 1)) for c in X_dats[train_name].columns}

    monkeypatch.setattr(Brevant, "MonoSuggest", fake)


def blocks(path):
    """Header rows and, per variable, the index cells of its first row and its event-rate rows."""
    ws = openpyxl.load_workbook(path).active
    rows = [[c.value for c in row] for row in ws.iter_rows()]
    assert rows[0] == rows[1] == [None] * len(rows[0])
    header = rows[2:5]
    first_rows = {r[2]: r[3:6] for r in rows[5:] if r[2] is not None}
    return header, first_rows, rows[5:]


def test_the_workbook_shows_suggestions_settings_and_event_rates(hmeq_flow, suggest):
    flow = hmeq_flow(mono_suggest=True, mono={"LOAN": "N", "MORTDUE": "A", "VALUE": "L", "YOJ": "L-"},
                     default_mono="U", fore_filters={"small_iv": 0.05})
    flow.start(end_step=4)
    removed = list(flow.fore_filtered_cols)
    assert removed and all(v not in flow.mono_suggests for v in removed)
    assert list(flow.mono_suggests_eventproba) == list(flow.mono_suggests)
    header, first_rows, rows = blocks(os.path.join(flow.work_space, "4_mono_suggest.xlsx"))
    assert header[0][6:] == [Glosset["Event rate"], None] and header[1][6:] == ["test", "train"]
    assert header[2][2:6] == [Glosset[k] for k in ("Vars", "Suggested monotonicity",
                                                   "Monotonicity of user Settings", "Bins")]
    assert first_rows["LOAN"][:2] == ["Uu", Glosset["2015"]]
    assert first_rows["MORTDUE"][:2] == ["L+", Glosset["2016"]]
    assert first_rows["VALUE"][:2] == [None, Glosset["2017"]]
    assert first_rows["JOB"][:2] == ["No shape", Glosset["2018"]]
    assert first_rows["YOJ"][:2] == ["L-", "L-"]
    assert first_rows["CLAGE"][:2] == ["Un", Glosset["2018"]]
    assert list(first_rows) == list(flow.mono_suggests)
    table = flow.mono_suggests_eventproba["LOAN"]
    assert [r[6:] for r in rows[: len(table)]] == table[["test", "train"]].values.tolist()
    with open(os.path.join(flow.work_space, "4_mono_suggest.pkl"), "rb") as f:
        suggests, eventproba = pickle.load(f)
    assert suggests == flow.mono_suggests and list(eventproba) == list(flow.mono_suggests)
    assert all(eventproba[v].equals(t) for v, t in flow.mono_suggests_eventproba.items())


@pytest.mark.parametrize("switch", [False, None, "no", "OFF", 0.0])
@pytest.mark.parametrize("alone", [False, True])
def test_off_gives_empty_results_and_no_workbook(hmeq_flow, bins, capsys, switch, alone):
    flow = hmeq_flow(mono_suggest=False)
    # The step reads what the flow holds, a word as the file reads it.
    flow.mono_suggest = switch
    workbook = os.path.join(flow.work_space, "4_mono_suggest.xlsx")
    if alone:  # the step called by itself, within the bounds of the last run
        flow.start(end_step=4)
    with open(workbook, "wb") as f:
        f.write(b"earlier")
    flow.do_mono_suggest() if alone else flow.start(end_step=4)
    assert capsys.readouterr().out.splitlines()[-1] == Glosset["0011"] % (4,)
    assert (flow.mono_suggests, flow.mono_suggests_eventproba) == ({}, {})
    assert bins["MonoSuggest"].calls == []
    with open(os.path.join(flow.work_space, "4_mono_suggest.pkl"), "rb") as f:
        assert pickle.load(f) == ({}, {})
    # An earlier run's workbook does not stay beside the new, empty suggestions: it goes with the
    # earlier step file.
    assert not os.path.exists(workbook)


@pytest.mark.parametrize("switch", ["maybe", 2, 0.5])
def test_a_value_that_is_no_switch_is_refused_before_the_run_takes_anything(hmeq_flow, bins, capsys, switch):
    flow = hmeq_flow(mono_suggest=False)
    # Read as off, a misspelt word would turn the suggestions off without a word.
    flow.mono_suggest = switch
    workbook = os.path.join(flow.work_space, "4_mono_suggest.xlsx")
    with open(workbook, "wb") as f:
        f.write(b"earlier")
    files = sorted(os.listdir(flow.work_space))
    with pytest.raises(TypeError) as err:
        flow.start(end_step=4)
    assert str(err.value).startswith("[BINS INST] mono_suggest must be ")
    assert str(err.value).endswith(", got %r" % (switch,))
    assert bins["MonoSuggest"].calls == [] and sorted(os.listdir(flow.work_space)) == files
    with open(workbook, "rb") as f:
        assert f.read() == b"earlier"


@pytest.mark.parametrize("switch", [True, 1, "yes", "On"])
def test_on_as_the_file_reads_it_suggests_when_set_on_the_flow(hmeq_flow, suggest, switch):
    flow = hmeq_flow(mono_suggest=False)
    flow.mono_suggest = switch
    flow.start(end_step=4)
    assert flow.mono_suggests and os.path.exists(os.path.join(flow.work_space, "4_mono_suggest.xlsx"))


def test_nothing_left_to_suggest_writes_the_step_file_only(hmeq_flow, bins):
    flow = hmeq_flow(mono_suggest=True, fore_filters={"small_iv": 100})
    flow.start(end_step=4)
    assert (flow.mono_suggests, flow.mono_suggests_eventproba) == ({}, {})
    assert os.path.exists(os.path.join(flow.work_space, "4_mono_suggest.pkl"))
    assert not os.path.exists(os.path.join(flow.work_space, "4_mono_suggest.xlsx"))


def test_restore_follows_the_switch_as_it_is_now(hmeq_flow, bins, capsys):
    flow = hmeq_flow(mono_suggest=True)
    flow.start(end_step=4)
    suggestions = flow.mono_suggests
    flow.start(load_step=4)
    assert flow.mono_suggests == suggestions and flow.mono_suggests is not suggestions
    flow.mono_suggest = False
    os.remove(os.path.join(flow.work_space, "4_mono_suggest.pkl"))
    flow.start(load_step=4)
    assert capsys.readouterr().out.splitlines()[-1] == Glosset["0124"] % (4,)
    assert (flow.mono_suggests, flow.mono_suggests_eventproba) == ({}, {})


@pytest.mark.parametrize("mono_suggest", [True, False])
@pytest.mark.parametrize("lacking", ["test", "train"])
def test_a_weight_column_a_model_data_set_lacks_weighs_its_rows_once(tmp_path, hmeq, capsys, mono_suggest, lacking):
    # Step 4 (step 5 when it suggests the shapes itself) failed with a bare KeyError naming the set that
    # lacks the column; the training set lacking it still did after the test set was let through.
    rows = {"train": 1200, "test": 500}
    other = "train" if lacking == "test" else "test"
    end_step = 10 if lacking == "train" else 5
    found = []
    for lacking_weight in (None, 1.0):
        root = tmp_path / f"weight {lacking_weight}"
        root.mkdir()
        write_hmeq_folders(root, hmeq)
        for name, weight in ((other, 1.0 + np.arange(rows[other]) % 3), (lacking, lacking_weight)):
            if weight is not None:
                path = root / "model" / f"{name}.csv"
                pd.read_csv(path).assign(W=weight).to_csv(path, index=False)
        flow = Brevant.ZireDuve(str(root / "card.ini"), sample_weight_col="W", mono_suggest=mono_suggest,
                                default_mono="A")
        flow.start(end_step=end_step)
        found.append((flow.mono_suggests, flow.train_optbins))
        assert os.path.exists(os.path.join(flow.work_space, f"{end_step}_{'preds' if end_step == 10 else 'optbins'}.pkl"))
    capsys.readouterr()
    assert found[0] == found[1]
