"""Step 8, do_model: the estimator's keywords and fit arguments, the validation set, the notes,
the reason pass, and the gate of steps 7 and 8."""
import os
import pickle

import pandas as pd
import pytest

from quorvex import Brevant, Wendrel
from quorvex.Glosset import Glosset

from flow_kit import messages, mtimes
from recording_reg import RecordingReg, install

STEPWISE = Wendrel.LogisticReg  # the estimator itself, before a test puts its stand-in in place
MODEL_SETTINGS = dict(
    user_save=["a"], user_set=[], measure_index="bic", measure_frac=0.5, pvalue_max=0.1, vif_max=None,
    corr_max=0.8, coef_sign={"a": "+"}, default_coef_sign="+", X_group_format="_g", cnt_in_group={"g": 1},
    default_cnt_in_group=2, fea_cnt=5, measure_data_name=None,
)
KEYWORDS = {"y_label": "y_label", "user_save_cols": "user_save", "user_set_cols": "user_set",
            "measure": "measure_index", "measure_frac": "measure_frac", "pvalue_max": "pvalue_max",
            "vif_max": "vif_max", "corr_max": "corr_max", "coef_sign": "coef_sign",
            "default_coef_sign": "default_coef_sign", "X_group_format": "X_group_format",
            "cnt_in_group": "cnt_in_group", "default_cnt_in_group": "default_cnt_in_group", "fea_cnt": "fea_cnt"}


def raw(index, y=True, **extra):
    table = pd.DataFrame({"a": range(len(index)), "mw": [0.5 + k for k in range(len(index))],
                          "fw": [2.0] * len(index)}, index=index)
    if y:
        table["y"] = [k % 2 for k in range(len(index))]
    return table.assign(**extra)


def woe(index, shift=0.0):
    n = len(index)
    return pd.DataFrame({c: [shift + j + 0.1 * k for k in range(n)] for j, c in enumerate("abcd")}, index=index)


@pytest.fixture
def estimator(monkeypatch):
    return install(monkeypatch)


@pytest.fixture
def flow(make_flow, estimator, capsys):
    """Data sets and WOE tables as steps 1 and 6 leave them, the filter results of step 7 (c removed,
    a kept by the user)."""
    flow = make_flow(**MODEL_SETTINGS, oot_data_file_path="o", y_label={"unevent": 0, "event": 1})
    flow.datas = {"modelData": {"train": raw([10, 11, 12, 13]), "test": raw([20, 21, 22]), "val": raw([30, 31])},
                  "ootData": {"val": raw([40, 41, 42])}}
    flow.woes = {"modelData": {"train": woe([13, 12, 11, 10, 14]), "test": woe([22, 21, 20], 1), "val": woe([30, 31], 2)},
                 "ootData": {"val": woe([40, 41, 42], 3)}}
    flow.filtered_cols = {"c": "iv < 0.02 [train(modelData)]"}
    flow.used_cols = {"a": "user_save"}
    flow.start_step = flow.end_step = 8
    capsys.readouterr()
    return flow


def model_file(flow):
    return os.path.join(flow.work_space, "8_model.pkl")


def test_the_estimator_gets_the_settings_and_the_filtered_training_set(flow, capsys):
    flow.fit_weight_col = "fw"
    flow.do_model()
    assert capsys.readouterr().out == Glosset["0024"] % (8,) + "\n"
    reg, = RecordingReg.made
    assert reg.settings == {**{k: getattr(flow, s) for k, s in KEYWORDS.items()},
                            "results_save": flow.work_space + "/8_reg_mstep.xlsx"}
    assert list(reg.settings) == list(KEYWORDS) + ["results_save"]
    X, y, kwargs = reg.fit_args
    train = flow.datas["modelData"]["train"]
    pd.testing.assert_series_equal(y, train["y"])
    pd.testing.assert_frame_equal(X, flow.woes["modelData"]["train"].loc[[10, 11, 12, 13], ["a", "b", "d"]])
    assert list(kwargs) == ["sample_weight", "X_val", "y_val", "sample_weight_val"]
    pd.testing.assert_series_equal(kwargs["sample_weight"], train["fw"])
    assert flow.clf is reg
    with open(model_file(flow), "rb") as f:
        saved = pickle.load(f)
    assert isinstance(saved, RecordingReg) and saved.in_vars == ["a", "b"]


@pytest.mark.parametrize(
    "measure_data_name, measure_weight_col, source",
    [
        (None, None, None),
        (None, "mw", "train weight"),
        ("test", None, ("modelData", "test")),
        ("test", "mw", ("modelData", "test")),
        ("val", "mw", ("ootData", "val")),
        ("train", None, ("modelData", "train")),
    ],
)
def test_the_validation_inputs(flow, measure_data_name, measure_weight_col, source):
    flow.measure_data_name, flow.measure_weight_col = measure_data_name, measure_weight_col
    flow.do_model()
    X, y, kwargs = RecordingReg.made[0].fit_args
    if source is None or source == "train weight":
        assert kwargs["X_val"] is None and kwargs["y_val"] is None
        if source is None:
            assert kwargs["sample_weight_val"] is None
        else:
            pd.testing.assert_series_equal(kwargs["sample_weight_val"], flow.datas["modelData"]["train"]["mw"])
        return
    use, name = source
    table = flow.datas[use][name]
    pd.testing.assert_series_equal(kwargs["y_val"], table["y"])
    pd.testing.assert_frame_equal(kwargs["X_val"], flow.woes[use][name].loc[table.index, ["a", "b", "d"]])
    if measure_weight_col:
        pd.testing.assert_series_equal(kwargs["sample_weight_val"], table["mw"])
    else:
        assert kwargs["sample_weight_val"] is None
    if name == "train":
        pd.testing.assert_frame_equal(kwargs["X_val"], X)
        pd.testing.assert_series_equal(kwargs["y_val"], y)


@pytest.mark.parametrize(
    "settings, missing, fit_rows, val_rows",
    [
        # no measure weight: the fit's rows validate, weighted by the fit weights
        ({"fit_weight_col": "fw"}, {("train", "fw"): [11, 13]}, [10, 12], None),
        # the training set validates by its measure weights, on its rows that have one
        ({"fit_weight_col": "fw", "measure_weight_col": "mw"}, {("train", "fw"): [11]}, [10, 12, 13],
         [10, 11, 12, 13]),
        ({"fit_weight_col": "fw", "measure_weight_col": "mw"}, {("train", "mw"): [10, 13]}, [10, 11, 12, 13],
         [11, 12]),
        ({"measure_weight_col": "mw"}, {("train", "mw"): [12]}, [10, 11, 12, 13], [10, 11, 13]),
        # a validation set of its own
        ({"fit_weight_col": "fw", "measure_weight_col": "mw", "measure_data_name": "test"},
         {("test", "mw"): [21], ("train", "fw"): [10]}, [11, 12, 13], [20, 22]),
    ],
)
def test_rows_without_a_weight_count_nowhere(flow, settings, missing, fit_rows, val_rows):
    for name, value in settings.items():
        setattr(flow, name, value)
    for (data, col), rows in missing.items():
        flow.datas["modelData"][data].loc[rows, col] = None
    flow.do_model()
    X, y, kwargs = RecordingReg.made[0].fit_args
    train = flow.datas["modelData"]["train"]
    assert X.index.tolist() == y.index.tolist() == fit_rows
    pd.testing.assert_series_equal(y, train.loc[fit_rows, "y"])
    if "fit_weight_col" in settings:
        pd.testing.assert_series_equal(kwargs["sample_weight"], train.loc[fit_rows, "fw"])
    if val_rows is None:
        assert kwargs["X_val"] is None and kwargs["y_val"] is None and kwargs["sample_weight_val"] is None
        return
    table = flow.datas["modelData"][settings.get("measure_data_name") or "train"]
    assert kwargs["X_val"].index.tolist() == kwargs["y_val"].index.tolist() == val_rows
    pd.testing.assert_series_equal(kwargs["y_val"], table.loc[val_rows, "y"])
    pd.testing.assert_series_equal(kwargs["sample_weight_val"], table.loc[val_rows, "mw"])
    assert not kwargs["sample_weight_val"].isna().any()


def assert_unchanged(flow):
    assert flow.clf == "before" and not os.path.exists(model_file(flow))
    assert flow.filtered_cols == {"c": "iv < 0.02 [train(modelData)]"} and flow.used_cols == {"a": "user_save"}


def test_a_validation_name_no_data_use_holds(flow):
    flow.clf, flow.measure_data_name = "before", "nope"
    with pytest.raises(ValueError) as err:
        flow.do_model()
    assert str(err.value) == Glosset["1030"] % ("nope",)
    assert RecordingReg.made == []
    assert_unchanged(flow)


@pytest.mark.parametrize(
    "settings, change, key, values",
    [
        ({"fit_weight_col": "nope"}, None, "1025", ("modelData", "nope")),
        ({"measure_weight_col": "nope"}, None, "1026", ("train", "nope")),
        # The first matching use fails although a later one holds a complete data set.
        ({"measure_data_name": "val"}, ("datas", "modelData", "val", raw([30, 31], y=False)), "1027",
         ("modelData", "val", "y")),
        ({"measure_data_name": "val"}, ("woes", "ootData", None, None), "1028", ("ootData", "val")),
        ({"measure_data_name": "val", "measure_weight_col": "w2"},
         ("datas", "ootData", "val", raw([40, 41, 42])), "1029", ("ootData", "val", "w2")),
    ],
)
def test_a_failing_lookup_carries_its_note(flow, settings, change, key, values):
    flow.clf = "before"
    for name, value in settings.items():
        setattr(flow, name, value)
    if change:
        where, use, name, table = change
        if name is None:
            del getattr(flow, where)[use]
        else:
            getattr(flow, where)[use][name] = table
    if key == "1029":
        flow.datas["modelData"]["val"]["w2"] = 1.0
    with pytest.raises(KeyError) as err:
        flow.do_model()
    assert err.value.__notes__ == [Glosset[key] % values]
    assert_unchanged(flow)


def test_a_fit_without_a_model_stops_the_step(flow):
    RecordingReg.fits = False
    flow.clf = "before"
    with pytest.raises(ValueError) as err:
        flow.do_model()
    assert str(err.value) == Glosset["3535"] % ("'train'", 4, ["a", "b", "d"])
    assert_unchanged(flow)


@pytest.mark.parametrize("user_set, marked", [([], True), (None, True), (["a", "b"], False)])
def test_the_reason_pass(flow, user_set, marked):
    flow.user_set = user_set
    flow.do_model()
    assert RecordingReg.made[0].del_reasons.index.tolist() == ["d"]
    removed = {"c": "iv < 0.02 [train(modelData)]"}
    if marked:
        removed["d"] = Glosset["2022"]
    assert flow.filtered_cols == removed and list(flow.filtered_cols)[0] == "c"
    # A keep reason of the user rules stays.
    assert flow.used_cols == {"a": "user_save", "b": Glosset["2023"]}


def test_a_restore_reads_the_estimator_and_runs_the_reason_pass(flow, capsys):
    flow.do_model()
    flow.filtered_cols, flow.used_cols = {"c": "c"}, {}
    flow.start_step = 9
    flow.clf = None
    capsys.readouterr()
    flow.do_model()
    assert capsys.readouterr().out == Glosset["0128"] % (8,) + "\n"
    assert len(RecordingReg.made) == 1 and isinstance(flow.clf, RecordingReg) and flow.clf.in_vars == ["a", "b"]
    assert flow.filtered_cols == {"c": "c", "d": Glosset["2022"]}
    assert flow.used_cols == {"a": Glosset["2023"], "b": Glosset["2023"]}
    flow.do_model()
    assert flow.filtered_cols["d"] == Glosset["2022"] + "\n" + Glosset["2022"]
    assert flow.used_cols == {"a": Glosset["2023"], "b": Glosset["2023"]}


def test_a_restore_without_a_step_file_is_the_file_error(flow):
    flow.start_step, flow.clf = 9, "before"
    with pytest.raises(FileNotFoundError):
        flow.do_model()
    assert_unchanged(flow)


# ---------------------------------------------------------------- the gate of steps 7 and 8

@pytest.mark.parametrize(
    "window, seen",
    [
        ({"end_step": 6}, []),
        ({"end_step": 7}, [("run", 7)]),
        ({"load_step": 7}, [("restore", 7)]),
        ({"load_step": 8}, [("restore", 7), ("restore", 8)]),
        ({"start_step": 7, "end_step": 8}, [("run", 7), ("run", 8)]),
        ({"start_step": 8, "end_step": 8}, [("restore", 7), ("run", 8)]),
        ({"start_step": 9, "end_step": 8}, [("restore", 7), ("restore", 8)]),
    ],
)
def test_the_gate_of_steps_7_and_8(hmeq_flow, bins, estimator, capsys, window, seen):
    settings = dict(fore_filters={"small_iv": 0.01}, filters={"small_iv": 0.02})
    hmeq_flow(**settings).start(end_step=8)
    made = len(estimator.made)
    capsys.readouterr()
    flow = hmeq_flow(**settings)
    before = mtimes(flow.work_space)
    flow.start(**window)
    assert messages(capsys.readouterr().out, [7, 8]) == seen
    after = mtimes(flow.work_space)
    rewritten = {f for f in ["7_filter.pkl", "8_model.pkl"] if after[f] != before[f]}
    assert rewritten == {f"{s}_{'filter' if s == 7 else 'model'}.pkl" for a, s in seen if a == "run"}
    assert len(estimator.made) == made + (("run", 8) in seen)
    assert hasattr(flow, "filtered_cols") == any(s == 7 for _, s in seen)
    assert hasattr(flow, "clf") == any(s == 8 for _, s in seen)


def test_a_second_computation_offers_only_the_first_models_variables(flow):
    flow.do_model()
    flow.do_model()
    first, second = RecordingReg.made
    assert list(second.fit_args[0].columns) == first.in_vars == ["a", "b"]
    assert flow.filtered_cols["d"] == Glosset["2022"]


def test_a_training_set_of_one_class_stops_the_step_with_the_estimator_s_message(flow, monkeypatch):
    monkeypatch.setattr(Wendrel, "LogisticReg", STEPWISE)
    flow.measure_index = "roc_auc"
    flow.datas["modelData"]["train"]["y"] = 0
    with pytest.raises(ValueError) as info:
        flow.do_model()
    assert str(info.value) == Glosset["4400"] % ("y['y']", "0", "non-event")
    assert not os.path.exists(model_file(flow))


@pytest.mark.parametrize("setting, fore, kept", [
    # the pre-filter removed e, which the user keeps or fixes: its WOE values were never made
    ("user_save", {"e": "[fore] iv < 0.1 [train(modelData)]"}, ["a", "e"]),
    ("user_set", {"e": "[fore] missing 0.9 > 0.3 [train(modelData)]", "f": "[fore] iv < 0.1"}, ["e", "b"]),
])
def test_a_kept_variable_the_pre_filter_removed_is_named_with_its_reason(flow, setting, fore, kept):
    flow.clf = "before"
    flow.fore_filtered_cols = fore
    setattr(flow, setting, kept)
    with pytest.raises(ValueError) as err:
        flow.do_model()
    assert str(err.value) == Glosset["4056"] % (setting, "'e'", fore["e"], setting)
    assert RecordingReg.made == [] and flow.clf == "before" and not os.path.exists(model_file(flow))


def test_kept_variables_the_pre_filter_let_through_are_fitted(flow):
    flow.fore_filtered_cols = {"e": "[fore] iv < 0.1 [train(modelData)]"}
    flow.do_model()
    reg, = RecordingReg.made
    assert reg.settings["user_save_cols"] == ["a"]
