import builtins

import pandas as pd
import pytest

from quorvex import Olvaran
from quorvex.Glosset import Glosset

STEPS = ["do_load_datas", "do_freq_bins", "do_fore_filter", "do_mono_suggest", "do_optim_bins", "do_woe",
         "do_filter", "do_model", "do_card", "do_report"]


class RecordingRej:
    """Stands in for CardRej: keeps its arguments and counts start and load."""

    made = []

    def __init__(self, init_clf, init_optbins_stat_train, datas=None, **kwargs):
        self.args, self.kwargs, self.calls = (init_clf, init_optbins_stat_train, datas), kwargs, []
        RecordingRej.made.append(self)

    def start(self):
        self.calls.append("start")

    def load(self):
        self.calls.append("load")


@pytest.fixture
def stepped(make_flow, monkeypatch, capsys):
    """A flow whose steps 1 to 10 do nothing, holding a model, statistics and data sets; CardRej
    recorded; the modules imported are listed in `imported`."""
    RecordingRej.made = []
    monkeypatch.setattr(Olvaran, "CardRej", RecordingRej)
    imported = []
    real_import = builtins.__import__

    def recording_import(name, *args, **kwargs):
        imported.append(name)
        return real_import(name, *args, **kwargs)

    monkeypatch.setattr(builtins, "__import__", recording_import)
    flow = make_flow(rej_iter_num=2, model_name="m")
    for step in STEPS:
        setattr(flow, step, lambda: None)
    flow.clf = object()
    flow.optbins_stat = {"modelData": {"train": {"x": pd.DataFrame()}, "test": {}}}
    # The training set with its target and the rejected set: step 11 judges both are there.
    flow.reject_train_data_name = "rej"
    flow.datas = {"modelData": {"train": pd.DataFrame({flow.y: [0, 1]})}, "rejData": {"rej": pd.DataFrame()}}
    capsys.readouterr()
    imported.clear()
    return flow, imported


@pytest.mark.parametrize(
    "window, message, call",
    [
        ({}, None, None),
        ({"load_step": 10}, None, None),
        ({"end_step": 11}, "0165", "start"),
        ({"start_step": 11, "end_step": 11}, "0165", "start"),
        ({"start_step": 12, "end_step": 12}, "0164", "load"),
        ({"load_step": 11}, "0164", "load"),
    ],
)
def test_the_bounds_of_a_run_decide_step_11(stepped, capsys, window, message, call):
    flow, imported = stepped
    flow.start(**window)
    out = capsys.readouterr().out
    # Olvaran is loaded by every run, before the gate.
    assert "quorvex.Olvaran" in imported
    if message is None:
        assert out == "" and "quillon" not in vars(flow) and RecordingRej.made == []
        return
    assert out == Glosset[message] % (11,) + "\n"
    (rej,) = RecordingRej.made
    assert flow.quillon is rej and rej.calls == [call]
    init_clf, train_stats, datas = rej.args
    assert init_clf is flow.clf and train_stats is flow.optbins_stat["modelData"]["train"] and datas is flow.datas
    assert rej.kwargs == flow.insts


def test_settings_come_from_the_flows_construction(stepped):
    flow, _ = stepped
    flow.rej_iter_num = 7
    flow.start(end_step=11)
    assert flow.quillon.kwargs["rej_iter_num"] == 2 and flow.quillon.kwargs["work_space"] == flow.work_space


def test_each_run_builds_a_new_object(stepped):
    flow, _ = stepped
    flow.start(end_step=11)
    first = flow.quillon
    flow.start(end_step=11)
    assert flow.quillon is not first and [r.calls for r in RecordingRej.made] == [["start"], ["start"]]


def test_olvaran_failing_to_load_stops_every_run_at_step_11(stepped, monkeypatch):
    flow, _ = stepped
    real_import = builtins.__import__

    def failing(name, *args, **kwargs):
        if name == "quorvex.Olvaran":
            raise ImportError("no Olvaran here")
        return real_import(name, *args, **kwargs)

    monkeypatch.setattr(builtins, "__import__", failing)
    with pytest.raises(ImportError, match="no Olvaran here"):
        flow.start()
    assert "quillon" not in vars(flow)


def test_a_failing_construction_keeps_the_earlier_object(stepped, monkeypatch):
    flow, _ = stepped
    flow.start(end_step=11)
    earlier = flow.quillon

    def refused(*args, **kwargs):
        raise ValueError("bad setting")

    monkeypatch.setattr(Olvaran, "CardRej", refused)
    with pytest.raises(ValueError, match="bad setting"):
        flow.start(end_step=11)
    assert flow.quillon is earlier
