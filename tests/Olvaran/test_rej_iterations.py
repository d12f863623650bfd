import math
import os

import pandas as pd
import pytest
from rej_kit import Fitted, stat_table

from quorvex import Olvaran, Report
from quorvex.Glosset import Glosset

SYN = "__synData"
STEPS = ["_syn_reject_train", "do_freq_bins", "do_fore_filter", "do_mono_suggest", "do_optim_bins", "do_woe",
         "do_filter", "do_model"]
CLOSING = ["do_card", "do_report", "do_dump"]


class Scripted(Olvaran.CardRej):
    """Each step prints its name; the synthetic set, the statistics and the model of iteration k
    carry k."""

    def _syn_reject_train(self):
        self.k = getattr(self, "k", 0) + 1
        print("_syn_reject_train")
        self.datas["rejData"][SYN] = pd.DataFrame({"iteration": [self.k]})

    def do_optim_bins(self):
        print("do_optim_bins")
        stats = {"x": stat_table(["[0,5)", "[5,10]"], [0.1 * self.k, -0.1 * self.k])}
        self.optbins_stat = {"rejData": {SYN: stats}}

    def do_model(self):
        print("do_model")
        self.clf = Fitted({"const": 0.0, "x": float(self.k)})
        self.clf.iteration = self.k


for step in STEPS + CLOSING:
    if step not in vars(Scripted):
        setattr(Scripted, step, lambda self, step=step: print(step))


@pytest.fixture
def scripted(make_rej, tiny, monkeypatch):
    """A scripted run whose measures are given; records the calls of diff."""

    def make(measures, **changes):
        calls = []
        values = iter(measures)

        def diff(*args, **kwargs):
            calls.append((args, kwargs))
            return next(values)

        monkeypatch.setattr(Olvaran, "diff", diff)
        rej = make_rej(datas=tiny, cls=Scripted, **changes)
        return rej, calls

    return make


def iteration_of(model):
    return getattr(model, "iteration", 0)


@pytest.mark.parametrize(
    "measures, limit, runs, best, stop",
    [
        ([0.5, 0.6, 0.7], None, 3, 1, "0185"),
        ([0.5, 0.6, 0.7], 3, 3, 1, "0185"),
        ([0.5, 0.5, 0.4, 0.45, 0.45], None, 5, 3, "0185"),
        ([0.12341, 0.12344, 0.1235], None, 3, 1, "0185"),
        ([0.5], 1, 1, 1, "0186"),
        ([0.5, 0.4, 0.3], 3, 3, 3, "0186"),
        ([0.5, 0.6, 0.4, 0.45], 4, 4, 3, "0186"),
        ([0.5, 0.6, 0.7], 0, 3, 1, "0185"),
        ([0.5, 0.6, 0.7], -1, 3, 1, "0185"),
        ([float("nan"), 0.9, 0.95, 0.99], None, 4, 2, "0185"),
    ],
)
def test_iterations(scripted, tiny, capsys, measures, limit, runs, best, stop):
    rej, calls = scripted(measures, rej_iter_num=limit)
    init_clf, init_stats = rej.last_clf, rej.last_optbins_stat_train
    capsys.readouterr()
    rej.start()
    expected = []
    for k in range(1, runs + 1):
        expected += [Glosset["0184"] % (k,)] + STEPS + [Glosset["0167"] % (k,)]
    assert capsys.readouterr().out.splitlines() == expected + [Glosset[stop]] + CLOSING
    assert len(calls) == runs

    # The state of the best iteration, the models shared as they were.
    assert iteration_of(rej.clf) == best and rej.clf is rej.rej_clf
    assert rej.rej_optbins_stat_train is rej.optbins_stat["rejData"][SYN]
    assert rej.datas["rejData"][SYN]["iteration"].tolist() == [best]
    assert iteration_of(rej.last_clf) == best - 1
    if best == 1:
        assert rej.last_optbins_stat_train["x"].equals(init_stats["x"]) and rej.last_clf is not init_clf
    # The caller's data sets keep the last iteration's set; the object holds its own copy.
    assert tiny["rejData"][SYN]["iteration"].tolist() == [runs] and rej.datas is not tiny


def test_what_the_measure_compares(scripted):
    rej, calls = scripted([0.5, 0.4, 0.6, 0.7], rej_iter_num=None)
    first_clf = rej.last_clf
    rej.start()
    (best, cur, Xr, Xl), kwargs = calls[0]
    assert not kwargs and best is first_clf and iteration_of(cur) == 1
    # The pooled rows: training rows, then rejected rows, labels as they are; first iteration: one set of bins.
    assert Xr.index.tolist() == [0, 1, 2, 10, 11] and Xr.equals(Xl)
    (best, cur, Xr, Xl), _ = calls[2]
    # Iteration 3: the best bins are iteration 2's, the previous ones too.
    assert iteration_of(best) == 2 and iteration_of(cur) == 3
    assert Xr["x"].tolist() == pytest.approx([0.2, 0.2, 0.2, 0.2, -0.2]) and Xl.equals(Xr)
    (best, cur, Xr, Xl), _ = calls[3]
    assert iteration_of(best) == 2 and Xl["x"].tolist() == pytest.approx([0.3, 0.3, 0.3, 0.3, -0.3])


def test_no_iteration_improves(scripted, tiny):
    rej, _ = scripted([math.nan, math.nan])
    with pytest.raises(ValueError) as err:
        rej.start()
    assert str(err.value) == Glosset["3600"] % (2,)
    assert rej.datas is tiny and iteration_of(rej.clf) == 2


@pytest.mark.parametrize(
    "changes, message",
    [
        ({"train_data_name": "nope"}, ("train_data_name", "'nope'", "modelData", "['train']")),
        ({"reject_train_data_name": None}, ("reject_train_data_name", "None", "rejData", "['rej']")),
    ],
)
def test_the_data_set_names_are_checked_first(scripted, capsys, changes, message):
    rej, calls = scripted([0.5], **changes)
    capsys.readouterr()
    with pytest.raises(ValueError) as err:
        rej.start()
    assert str(err.value) == Glosset["3604"] % message and capsys.readouterr().out == ""


@pytest.mark.parametrize("changes, drop_use, wanted", [
    ({"train_data_name": "trian"}, None, "trian"),
    ({"reject_train_data_name": "rje"}, None, "rje"),
    ({}, "rejData", "rej"),
])
def test_a_misspelt_data_set_is_a_key_and_a_value_error_noted_with_its_name(scripted, changes, drop_use, wanted):
    rej, calls = scripted([0.5], **changes)
    if drop_use:
        del rej.datas[drop_use]
    for caught in (KeyError, ValueError):
        with pytest.raises(caught) as err:
            rej.start()
        assert type(err.value).__name__ == "UnknownNameError" and repr(wanted) in str(err.value)
        assert err.value.__notes__ == [Glosset["1006"] % (wanted,)]


def test_data_sets_without_the_rejected_use_say_how_to_add_it(scripted, capsys):
    # as after start(start_step=11) on a run whose restored data sets hold no rejected set
    rej, calls = scripted([0.5])
    del rej.datas["rejData"]
    capsys.readouterr()
    with pytest.raises(ValueError) as err:
        rej.start()
    assert str(err.value) == Glosset["4049"] % ("'rejData'", "reject_train_data_name", "'rej'", "'rejData'")
    assert "dat_update(['rejData'])" in str(err.value) and capsys.readouterr().out == ""


def test_a_second_start_begins_from_the_restored_state(scripted):
    rej, calls = scripted([0.5, 0.6, 0.7, 0.3], rej_iter_num=1)
    rej.start()
    rej.start()
    assert iteration_of(calls[1][0][0]) == 1 and iteration_of(rej.clf) == 2


class RealModelStep(Scripted):
    """Scripted steps around the real model step, on a small synthetic set of one variable."""

    def _syn_reject_train(self):
        super()._syn_reject_train()
        self.datas["rejData"][SYN] = pd.DataFrame({"x": [1.0, 2.0], "y": [0, 1], "__synFitWeight": 1.0,
                                                   "__synMeasureWeight": 1.0})

    def do_woe(self):
        self.woes = {"rejData": {SYN: self.datas["rejData"][SYN][["x"]]}}

    def do_filter(self):
        self.filtered_cols, self.used_cols = {}, {}

    def do_model(self):
        Olvaran.CardRej.do_model(self)


def test_a_fit_without_a_model_names_the_iteration(scripted, monkeypatch):
    from quorvex import Wendrel

    class NoModel:
        def __init__(self, *args, **kwargs):
            pass

        def fit(self, *args, **kwargs):
            return None

    monkeypatch.setattr(Wendrel, "LogisticReg", NoModel)
    rej, _ = scripted([0.5])
    rej.__class__ = RealModelStep
    with pytest.raises(ValueError) as err:
        rej.start()
    assert str(err.value) == Glosset["3601"] % (SYN, 1, 1)
    rej.k = 0
    with pytest.raises(ValueError) as err:
        rej.do_model()
    assert str(err.value) == Glosset["3603"] % (SYN, 1)


def test_a_report_error_ends_the_closing(scripted, capsys):
    class FailingReport(Scripted):
        def do_card(self):
            Olvaran.CardRej.do_card(self)

        def do_report(self):
            raise OSError("disk full")

    rej, _ = scripted([0.5], rej_iter_num=1)
    rej.__class__ = FailingReport
    capsys.readouterr()
    with pytest.raises(OSError, match="disk full"):
        rej.start()
    # The points table of the best model is built and saved; the step files are not written.
    assert list(rej.card) == ["x"] and iteration_of(rej.clf) == 1
    assert os.path.exists(os.path.join(rej.work_space, "rej_card.pkl"))
    assert "do_dump" not in capsys.readouterr().out


def earlier_mark(rej):
    """The mark of an earlier run's files in the work space; returns its path."""
    mark = os.path.join(rej.work_space, "rej_syn_data.pkl")
    with open(mark, "wb") as f:
        f.write(b"earlier")
    return mark


def earlier_run(rej):
    """The mark, workbooks and report of an earlier run in the work space; returns their paths."""
    paths = [earlier_mark(rej)]
    for name in ["rej_reg_mstep.xlsx", "rej_freqbins.xlsx", "rej_optbins.xlsx", f"{rej.model_name}_Report[REJECT].xlsx"]:
        paths.append(os.path.join(rej.work_space, name))
        with open(paths[-1], "wb") as f:
            f.write(b"earlier")
    return paths


@pytest.mark.parametrize("writes", [False, True])
def test_the_earlier_runs_mark_goes_at_the_runs_first_write(scripted, writes):
    seen = []

    class Watching(Scripted):
        def _syn_reject_train(self):
            seen.append(os.path.exists(mark))
            Scripted._syn_reject_train(self)
            if writes and self.k == 2:
                # The run's first file: the mark goes once it is whole, before it takes its name.
                Report.bfy_df_like_excel_one(pd.DataFrame({"a": [1]}), os.path.join(self.work_space, "first.xlsx"))

    rej, _ = scripted([0.5, 0.6, 0.7])
    earlier = earlier_run(rej)
    mark = earlier[0]
    rej.__class__ = Watching
    rej.start()
    assert seen == [True, True, not writes]
    # With it, the earlier run's workbooks and report: none is left beside the new run's files (the
    # scripted steps and closing write no file of their own).
    assert [os.path.exists(p) for p in earlier] == [not writes] * len(earlier)


def test_a_run_that_fails_before_it_writes_leaves_the_earlier_runs_mark(scripted):
    class Failing(Scripted):
        def do_model(self):
            raise ValueError("no model this time")

    rej, _ = scripted([0.5])
    earlier = earlier_run(rej)
    rej.__class__ = Failing
    with pytest.raises(ValueError, match="no model this time"):
        rej.start()
    for path in earlier:
        with open(path, "rb") as f:
            assert f.read() == b"earlier"


@pytest.mark.parametrize("setting, value", [
    ("model_name", "../m"), ("model_name", "a/b"), ("model_name", "a\\b"),
    ("no_cores", 0),  # every iteration bins
    ("fea_cnt", 0),  # every iteration fits a model, with room for no variable
])
def test_a_setting_no_iteration_can_use_is_refused_first(scripted, capsys, setting, value):
    rej, calls = scripted([0.5], **{setting: value})  # built: a flow that only restores may hold it
    mark = earlier_mark(rej)
    capsys.readouterr()
    with pytest.raises(ValueError, match=setting):
        rej.start()
    assert capsys.readouterr().out == "" and calls == []
    assert os.path.exists(mark)  # judged before the earlier run's mark is taken away
