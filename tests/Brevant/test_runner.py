import math
import os
import pickle
import re

import pandas as pd
import pytest
from maint_kit import finished  # noqa: F401  (a fixture)
from recorders import FileEvents

from quorvex import Brevant, Report
from quorvex.Glosset import Glosset

STEPS = ["do_load_datas", "do_freq_bins", "do_fore_filter", "do_mono_suggest", "do_optim_bins", "do_woe",
         "do_filter", "do_model", "do_card", "do_report", "do_reject"]
# The step file of each step; step 11's is the mark of the reject-inference run's files.
STEP_FILES = {1: "1_datas.pkl", 2: "2_freqbins.pkl", 3: "3_fore_filter.pkl", 4: "4_mono_suggest.pkl",
              5: "5_optbins.pkl", 6: "6_woe.pkl", 7: "7_filter.pkl", 8: "8_model.pkl", 9: "9_card.pkl",
              10: "10_preds.pkl", 11: "rej_syn_data.pkl"}


@pytest.fixture
def flow(make_flow, loader, capsys):
    made = make_flow(model_data_file_path="m")
    capsys.readouterr()
    return made


def step_file(flow):
    return f"{flow.work_space}/1_datas.pkl"


@pytest.mark.parametrize(
    "window, action",
    [
        ({"end_step": 0}, "nothing"),
        ({"end_step": 0.99, "start_step": 0}, "nothing"),
        ({"end_step": 1}, "run"),
        ({"start_step": 1, "end_step": 1.5}, "run"),
        ({"start_step": 0.5, "end_step": 1, "load_step": -1.0}, "run"),
        ({"start_step": 2, "end_step": 1}, "restore"),
        ({"load_step": 1}, "restore"),
        ({"load_step": 0.5, "end_step": 20}, "run"),
        ({"load_step": 0}, "nothing"),
    ],
)
def test_the_gate_of_step_1(flow, loader, capsys, window, action):
    if action == "restore":
        with open(step_file(flow), "wb") as f:
            pickle.dump({"modelData": {"saved": pd.DataFrame()}}, f)
    flow.start(**window)
    out = capsys.readouterr().out
    if action == "nothing":
        assert out == "" and loader == [] and not hasattr(flow, "datas")
    elif action == "restore":
        assert out == Glosset["0121"] % (1,) + "\n" and loader == [] and list(flow.datas["modelData"]) == ["saved"]
    else:
        assert out == Glosset["0003"] % (1,) + "\n" and loader == ["m"] and list(flow.datas["modelData"]) == ["train"]


@pytest.mark.parametrize("window, refused", [
    ({}, True), ({"start_step": 10}, True), ({"end_step": 10.5}, True),
    ({"start_step": 11, "end_step": 11}, True), ({"end_step": 1}, False), ({"start_step": 11}, False),
    ({"load_step": 10}, False), ({"load_step": 11}, False),
])
def test_a_model_name_leading_out_of_the_work_space_is_refused_before_step_1_when_the_report_runs(
        flow, loader, capsys, window, refused):
    flow.model_name = "../elsewhere"
    if refused:
        preds = os.path.join(flow.work_space, "10_preds.pkl")
        with open(preds, "wb") as f:
            f.write(b"earlier")
        with pytest.raises(ValueError, match="model_name"):
            flow.start(**window)
        assert loader == [] and capsys.readouterr().out == "" and not hasattr(flow, "start_step")
        assert os.path.exists(preds)  # judged before any step file is taken away
        return
    for step in STEPS:
        setattr(flow, step, lambda: None)  # only the check matters here: no step runs
    flow.start(**window)
    assert "start_step" in vars(flow)


# The workbooks a run computing each step replaces beside its step file (step 11: those of the reject
# run, beside its mark), in the order they go; the model is named "m".
WORKBOOKS = {2: ["2_freqbins.xlsx"], 4: ["4_mono_suggest.xlsx"], 5: ["5_optbins.xlsx"], 8: ["8_reg_mstep.xlsx"],
             10: ["m_Report.xlsx"],
             11: ["rej_reg_mstep.xlsx", "rej_freqbins.xlsx", "rej_optbins.xlsx", "m_Report[REJECT].xlsx"]}


@pytest.mark.parametrize("window, computed", [
    ({}, range(1, 11)),
    ({"start_step": 3, "end_step": 6}, [3, 4, 5, 6]),
    ({"start_step": 2.5, "end_step": 4}, [3, 4]),
    ({"start_step": 9, "end_step": 11}, [9, 10, 11]),
    ({"start_step": 12, "end_step": 12}, []),  # every step restored
    ({"start_step": 5, "end_step": 3}, []),
    ({"load_step": 10}, []),
    ({"load_step": 4.5}, [5]),  # both bounds 5.0: step 5 computes
])
@pytest.mark.parametrize("writes", [False, True])
def test_a_run_takes_away_the_step_files_and_workbooks_of_the_steps_it_computes_at_its_first_write(
        make_flow, loader, capsys, monkeypatch, window, computed, writes):
    flow = make_flow(model_data_file_path="m", model_name="m")
    capsys.readouterr()
    ws = flow.work_space
    every = list(STEP_FILES.values()) + [name for names in WORKBOOKS.values() for name in names]
    for name in every:
        with open(os.path.join(ws, name), "wb") as f:
            f.write(b"earlier")
    files = FileEvents(monkeypatch)
    first = os.path.join(ws, "first.xlsx")

    def step(name):
        files.events.append(("step", name))
        # The first step of the window writes the run's first file (a workbook).
        if writes and computed and name == STEPS[computed[0] - 1]:
            Report.bfy_df_like_excel_one(pd.DataFrame({"a": [1]}), first)

    for name in STEPS:
        setattr(flow, name, lambda name=name: step(name))
    flow.start(**window)
    assert [e[1] for e in files.events if e[0] == "step"] == STEPS
    # The first step's step file first, so that a run stopped while they go is resumed at that step;
    # then the last step's first, each step's step file before its workbooks, so that no step file
    # is left without its workbooks.
    removed = [name for k in reversed(computed) for name in [STEP_FILES[k], *WORKBOOKS.get(k, [])]] if writes else []
    if removed:
        removed.remove(STEP_FILES[computed[0]])
        removed.insert(0, STEP_FILES[computed[0]])
    assert files.of("remove", ws) == removed
    if removed:
        # Between the first file's flush and its move, and flushed to the disk before the move.
        moved = next(k for k, e in enumerate(files.events) if e[0] == "replace" and e[2] == first)
        flushed = next(k for k, e in enumerate(files.events) if e[0] == "flush" and e[1] == files.events[moved][1])
        assert all(flushed < k < moved for k, e in enumerate(files.events)
                   if e[0] == "remove" and os.path.basename(e[1]) in removed)
    files.assert_durable(ws)
    left = set(os.listdir(ws))
    # The files of the steps the run does not compute stay.
    assert not left & set(removed) and set(every) - set(removed) <= left


def test_step_1_replaces_its_step_file_once_the_new_one_is_whole(flow, monkeypatch):
    flow.start(end_step=1)
    files = FileEvents(monkeypatch)

    def load(folder):
        files.events.append(("load", folder))
        return {"train": pd.DataFrame({"x": [1.0, 2.0], "y": [0, 1]})}

    monkeypatch.setattr(Brevant, "load_all_files", load)
    flow.start(end_step=1)
    done = [(e[0], os.path.basename(e[-1])) for e in files.events if e[0] != "flush"]
    # The earlier file goes (kept aside under a side name until the new one is in) once the new one
    # is whole, and the new one takes its name.
    assert [e for e in done if not e[1].startswith(".")] == [
        ("load", "m"), ("remove", "1_datas.pkl"), ("replace", "1_datas.pkl")]
    files.assert_durable(flow.work_space)


def test_the_bounds_of_a_run(flow):
    flow.start(end_step=1, load_step=0.5)
    assert (flow.start_step, flow.end_step) == (1.0, 1.0)
    flow.start(3, 1)
    assert (flow.start_step, flow.end_step) == (3, 1)


def test_a_step_called_alone_uses_the_bounds_of_the_last_run(flow, loader):
    with pytest.raises(AttributeError):
        flow.do_load_datas()
    flow.start(end_step=0)
    flow.do_load_datas()
    assert loader == []
    flow.end_step = 1
    flow.do_load_datas()
    assert loader == ["m"]


def test_restoring_a_missing_step_file_is_the_file_error(flow):
    with pytest.raises(FileNotFoundError):
        flow.start(load_step=1)


@pytest.mark.parametrize("bound, value, allowed", [
    ("start_step", "5", "4833"), ("start_step", None, "4833"), ("end_step", [10], "4833"), ("end_step", True, "4833"),
    ("load_step", "1", "4834"), ("load_step", [1], "4834"), ("load_step", False, "4834"),
])
def test_a_bound_that_is_no_number_is_a_type_error_naming_it_before_any_step(flow, loader, capsys, bound, value,
                                                                             allowed):
    # A text was compared with the step numbers only in the first gate; a load step was added to 0.5.
    with pytest.raises(TypeError) as err:
        flow.start(**{bound: value})
    assert str(err.value) == Glosset["4051"] % (bound, Glosset[allowed], repr(value))
    assert loader == [] and capsys.readouterr().out == "" and "start_step" not in vars(flow)


@pytest.mark.parametrize("bound, allowed", [("start_step", "4833"), ("end_step", "4833"), ("load_step", "4834")])
def test_a_bound_of_nan_is_a_value_error_naming_it_before_any_step(flow, loader, capsys, bound, allowed):
    # No step number is above or below NaN: every gate let its step compute.
    with pytest.raises(ValueError) as err:
        flow.start(**{bound: math.nan})
    assert str(err.value) == Glosset["4051"] % (bound, Glosset[allowed], "nan")
    assert loader == [] and capsys.readouterr().out == "" and "start_step" not in vars(flow)


# ---------------------------------------------------------------- damaged step files


@pytest.mark.parametrize("file, damage, error, text", [
    ("5_optbins.pkl", "cut short", pickle.UnpicklingError, None),
    ("5_optbins.pkl", "garbage", pickle.UnpicklingError, None),
    ("5_optbins.pkl", "6_woe.pkl", ValueError, r"does not hold a pair of mappings but a dict"),
    ("6_woe.pkl", "5_optbins.pkl", ValueError, r"does not hold the data sets \(data use -> data name -> table\) "
                                               r"but a tuple"),
    ("1_datas.pkl", "2_freqbins.pkl", ValueError, r"does not hold the data sets"),
    ("2_freqbins.pkl", "missing", FileNotFoundError, None),
])
def test_a_damaged_step_file_names_itself_and_how_to_compute_it_again(finished, hmeq_flow, file, damage, error, text):
    flow = finished()
    path = f"{flow.work_space}/{file}"
    with open(path, "rb") as f:
        good = f.read()
    if damage == "cut short":
        data = good[: len(good) // 2]
    elif damage == "garbage":
        data = b"not a pickle"
    elif damage == "missing":
        data = None
    else:
        with open(f"{flow.work_space}/{damage}", "rb") as f:
            data = f.read()
    if data is None:
        os.remove(path)
    else:
        with open(path, "wb") as f:
            f.write(data)
    step = int(file.split("_")[0])
    redo = Glosset["4047"] % (step,)
    with pytest.raises(error) as err:
        hmeq_flow().start(load_step=6)
    if text is None:  # the reading error, noted
        assert err.value.__notes__ == [Glosset["4029"] % (repr(path), redo)]
    else:
        assert re.search(text, str(err.value)) and str(err.value).endswith("compute it again with " + redo)
        assert repr(path) in str(err.value)


@pytest.mark.parametrize("file, copied, load_step", [
    ("5_optbins.pkl", "2_freqbins.pkl", 6),  # both pairs of mappings: the model would be built on the wrong bins
    ("2_freqbins.pkl", "5_optbins.pkl", 2),
    ("6_woe.pkl", "1_datas.pkl", 6),  # both data use -> data name -> table
    ("1_datas.pkl", "6_woe.pkl", 1),
])
def test_a_step_file_of_another_step_of_the_same_form_is_refused(finished, hmeq_flow, file, copied, load_step):
    flow = finished()
    path = f"{flow.work_space}/{file}"
    with open(f"{flow.work_space}/{copied}", "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(data)
    with pytest.raises(ValueError) as err:
        hmeq_flow().start(load_step=load_step)
    redo = Glosset["4047"] % (int(file.split("_")[0]),)
    assert str(err.value) == Glosset["4050"] % (repr(path), repr(copied), redo)


def test_step_files_read_as_plain_pickles_and_an_unnamed_one_still_restores(finished, hmeq_flow):
    flow = finished()
    path = f"{flow.work_space}/5_optbins.pkl"
    with open(path, "rb") as f:
        value = pickle.load(f)  # the results alone, as before files carried their name
    assert list(value[0]) == list(flow.train_optbins)
    with open(path, "wb") as f:
        pickle.dump(value, f)
    again = hmeq_flow()
    again.start(load_step=6)
    assert again.train_optbins == flow.train_optbins


@pytest.mark.parametrize("setting, value, error, start", [
    ("spec_value", {"DEROG": "{0.0}"}, TypeError, dict(start_step=2)),  # refused by step 2 only
    ("spec_value", "bad", TypeError, dict(start_step=2)),
    ("default_mono", "L*", ValueError, dict(start_step=5)),
    ("no_cores", 0, ValueError, dict(start_step=5)),  # no step that bins can run with no process
    ("no_cores", -1, ValueError, dict(start_step=2)),  # a built flow holds the count the negative gave
    ("no_cores", 2.5, ValueError, dict(start_step=6)),
    ("no_cores", "x", TypeError, dict(start_step=2)),
], ids=["special values as a text", "no mapping", "a shape of no name", "no process", "a negative count",
        "a fraction of a process", "a text for a count"])
def test_settings_changed_on_a_built_flow_are_judged_before_any_step_file_is_taken_away(finished, setting, value,
                                                                                       error, start):
    flow = finished()
    files = sorted(os.listdir(flow.work_space))
    setattr(flow, setting, value)
    with pytest.raises(error) as err:
        flow.start(**start)
    assert setting in str(err.value)
    assert sorted(os.listdir(flow.work_space)) == files


def test_no_process_still_restores_the_steps(finished, hmeq_flow):
    flow = finished()
    flow.no_cores = 0
    flow.start(load_step=6)
    assert flow.train_optbins
