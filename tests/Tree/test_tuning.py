import math
import sys
import types

import numpy as np
import pandas as pd
import pytest
from extras import tree_library

from quorvex import Index, Tree
from quorvex.Glosset import Glosset


class Trial:
    """One trial of the fake search: the metric values the measure will
    report (training, then validation), the rows the estimator trained on and
    its reported hyper-parameters."""

    def __init__(self, train, val, rows=None, params=None):
        self.train, self.val, self.rows = train, val, rows
        self.params = {"n_estimators": 3} if params is None else params

    def predict_proba(self, X):
        p = np.linspace(0.1, 0.9, len(X))
        return np.column_stack([1 - p, p])


class FakeAutoML:
    """Stands in for flaml's AutoML: calls the metric once per scripted trial
    with flaml's eleven positional arguments."""

    trials = []
    made = []

    def __init__(self, *args, **kwargs):
        assert not args and not kwargs
        FakeAutoML.made.append(self)

    def fit(self, **kwargs):
        self.kwargs = kwargs
        self.returned = []
        metric = kwargs["metric"]
        for trial in FakeAutoML.trials:
            rows = slice(None) if trial.rows is None else slice(0, trial.rows)
            X_train, y_train = kwargs["X_train"].iloc[rows], kwargs["y_train"].iloc[rows]
            w_train = kwargs["sample_weight"].iloc[rows]
            Measure.queue += [trial.train, trial.val]
            self.returned.append(metric(kwargs["X_val"], kwargs["y_val"], trial, [0, 1], X_train, y_train,
                                        kwargs["sample_weight_val"], w_train, {"config": 1}, None, None))
        return self


class Measure:
    """Stands in for Index's KS and AUC: reports the scripted values in turn."""

    queue = []
    calls = []

    def __call__(self, y, score, sample_weight=None):
        Measure.calls.append((y, score, sample_weight))
        return Measure.queue.pop(0)


class FakeXGB:
    """Stands in for XGBClassifier: records its settings and its fit."""

    made = []
    importances = None

    def __init__(self, **kwargs):
        self.kwargs = kwargs
        FakeXGB.made.append(self)

    def fit(self, X, y, sample_weight=None):
        self.fitted = (X, y, sample_weight)
        self.feature_names_in_ = np.asarray(X.columns, dtype=object)
        given = FakeXGB.importances
        self.feature_importances_ = np.full(X.shape[1], 0.1) if given is None else np.asarray(given, dtype=float)
        return self


@pytest.fixture
def fakes(monkeypatch):
    FakeAutoML.trials, FakeAutoML.made = [], []
    Measure.queue, Measure.calls = [], []
    FakeXGB.made, FakeXGB.importances = [], None
    monkeypatch.setitem(sys.modules, "flaml", types.SimpleNamespace(AutoML=FakeAutoML))
    monkeypatch.setitem(sys.modules, "xgboost", types.SimpleNamespace(XGBClassifier=FakeXGB))
    monkeypatch.setattr(Tree, "KS", Measure())
    monkeypatch.setattr(Tree, "AUC", Measure())
    return FakeAutoML


@pytest.fixture
def data():
    rng = np.random.default_rng(0)
    X = pd.DataFrame(rng.normal(size=(30, 3)), columns=["a", "b", "c"], index=range(100, 130))
    y = pd.Series(np.arange(30) % 2, index=X.index, name="y")
    return X.iloc[:20], y.iloc[:20], X.iloc[20:], y.iloc[20:]


def run(fakes, data, trials, **kwargs):
    fakes.trials = trials
    return Tree.auto_xgb(*data, **kwargs)


# ---------------------------------------------------------------- the metric


@pytest.mark.parametrize("metric, level, train, val, loss", [
    ("ks", 1, 0.45, 0.40, 0.65), ("ks", 2, 0.45, 0.40, 0.25), ("ks", 1, 0.40, 0.45, 0.60),
    ("auc", 1, 0.80, 0.75, 0.80), ("auc", 2, 0.80, 0.75, 0.55), ("auc", 1, 0.5, 0.5, 1.0),
    ("ks", 0, 0.30, 0.50, 1.20), ("auc", 0, 0.70, 0.62, 1.08),
])
def test_loss_rewards_validation_and_penalises_the_gap(fakes, data, metric, level, train, val, loss):
    run(fakes, data, [Trial(train, val)], metric=metric, variance_level=level)
    ((m, extra),) = fakes.made[0].returned
    assert m == pytest.approx(loss) and extra == {}


def test_metric_measures_the_event_column_with_the_weights(fakes, data):
    train_w = pd.Series(np.arange(20) + 1.0, index=data[0].index)
    val_w = pd.Series(np.arange(10) + 1.0, index=data[2].index)
    run(fakes, data, [Trial(0.4, 0.3)], metric="ks", train_w=train_w, val_w=val_w)
    (y_t, s_t, w_t), (y_v, s_v, w_v) = Measure.calls
    assert y_t.equals(data[1]) and w_t.equals(train_w)
    assert y_v.equals(data[3]) and w_v.equals(val_w)
    np.testing.assert_allclose(s_t, np.linspace(0.1, 0.9, 20))
    np.testing.assert_allclose(s_v, np.linspace(0.1, 0.9, 10))


def test_metric_function_is_bound_to_the_calls_own_state(fakes, data):
    run(fakes, data, [Trial(0.4, 0.3)], metric="KS", cands_num=4, variance_level=2)
    metric = fakes.made[0].kwargs["metric"]
    assert metric.__name__ == "_metric_ks"
    state = metric.__self__
    assert state.train_X is data[0] and state.cands_num == 4 and state.variance_level == 2
    assert state.base_auc == 0.5 and len(state.rs) == 1 and len(state.dats) == 1
    run(fakes, data, [], metric="auc")
    other = fakes.made[1].kwargs["metric"]
    assert other.__name__ == "_metric_auc" and other.__self__ is not state and other.__self__.rs == []


def losses_as_trials(losses):
    # With "ks", variance_level 1 and no gap the loss is 1 - val.
    return [Trial(1 - m, 1 - m, params={"trial": i}) for i, m in enumerate(losses)]


@pytest.mark.parametrize("cands_num, losses, kept", [
    (3, [0.7, 0.5, 0.9, 0.6, 0.95, 0.4], [5, 1, 3]),
    (2, [0.5, 0.6, 0.6], [0, 2]),  # an equal loss replaces the worst
    (3, [0.5, 0.5, 0.7, 0.5], [0, 1, 3]),  # equal losses keep their order
    (5, [0.8, 0.6], [1, 0]),  # fewer trials than room
    (1, [math.nan, 0.9], [1]),  # a number replaces a NaN
    (1, [0.9, math.nan], [0]),  # a NaN never replaces a number
    (3, [math.nan, 0.9, 0.95], [1, 2, 0]),  # a NaN ranks last
])
def test_candidate_list(fakes, data, cands_num, losses, kept):
    perf, params, clfs, _ = run(fakes, data, losses_as_trials(losses), metric="ks", cands_num=cands_num)
    assert [p["trial"] for p in params] == kept
    assert [r[Glosset["Suggesting priority"]] for r in perf] == list(range(1, len(kept) + 1))
    assert len(clfs) == len(kept)


def test_r_keeps_the_lowest_losses_best_first(fakes, data):
    run(fakes, data, [], metric="ks", cands_num=3)
    state = fakes.made[0].kwargs["metric"].__self__
    for m in [0.7, 0.5, 0.9, 0.6, 0.95, 0.4]:
        state._r(m, 0.1, 0.2, {"m": m})
    assert [c[0] for c in state.rs] == [0.4, 0.5, 0.6]
    assert state.rs[0] == (0.4, 0.1, 0.2, {"m": 0.4})


@pytest.mark.parametrize("metric, rows, captured", [
    ("ks", [10, 20, 20], 1),  # the first trial on every row of train_X
    ("ks", [10, 15], None),
    ("auc", [10, 20], 0),  # the first trial, whatever its rows
])
def test_capture_of_the_training_set(fakes, data, metric, rows, captured):
    trials = [Trial(0.5, 0.5, rows=r) for r in rows]
    run(fakes, data, trials, metric=metric)
    state = fakes.made[0].kwargs["metric"].__self__
    if captured is None:
        assert state.dats == []
        return
    ((X, y, w),) = state.dats
    assert len(X) == rows[captured] and len(y) == rows[captured] and len(w) == rows[captured]


# ---------------------------------------------------------------- the driver


def test_search_settings_and_fit_keywords(fakes, data):
    train_X, train_y, val_X, val_y = data
    run(fakes, data, [], cost_time=42)
    (aclf,) = fakes.made
    kw = aclf.kwargs
    assert list(kw) == ["X_train", "y_train", "sample_weight", "X_val", "y_val", "sample_weight_val", "verbose",
                        "estimator_list", "task", "n_jobs", "metric", "retrain_full", "keep_search_state",
                        "time_budget", "seed", "skip_transform"]
    assert kw["X_train"] is train_X and kw["y_train"] is train_y and kw["X_val"] is val_X and kw["y_val"] is val_y
    assert kw["verbose"] == 0 and kw["estimator_list"] == ["xgb_limitdepth"] and kw["task"] == "classification"
    assert kw["n_jobs"] == -1 and kw["retrain_full"] is False and kw["keep_search_state"] is True
    assert kw["time_budget"] == 42 and kw["seed"] == 0 and kw["skip_transform"] is True


@pytest.mark.parametrize("metric", ["auc", "AUC", "Ks"])
def test_record_keys_in_order(fakes, data, metric):
    perf, *_ = run(fakes, data, [Trial(0.75, 0.70)], metric=metric)
    (record,) = perf
    assert list(record) == [Glosset["Suggesting priority"], f"train_{metric}", f"val_{metric}", "|train - val|",
                            Glosset["Count of variables"]]
    assert record[f"train_{metric}"] == 0.75 and record[f"val_{metric}"] == 0.70
    assert record["|train - val|"] == pytest.approx(0.05) and record[Glosset["Suggesting priority"]] == 1


@pytest.mark.parametrize("kwargs, text", [
    ({"metric": "gini"}, "gini"),
    ({"metric": "gini", "val_X": None}, "gini"),
    ({"metric": 3}, "3"),
])
def test_unsupported_metric(fakes, data, kwargs, text):
    args = dict(zip(["train_X", "train_y", "val_X", "val_y"], data))
    args.update(kwargs)
    with pytest.raises(Exception) as caught:
        Tree.auto_xgb(**args)
    assert type(caught.value) is Exception and str(caught.value) == Glosset["1166"] % (kwargs["metric"],)
    assert fakes.made == []


@pytest.mark.parametrize("missing, y_label", [
    ("val_X", None), ("val_y", None), ("val_y", {"unevent": 1, "event": 0}),
])
def test_validation_data_required(fakes, data, missing, y_label):
    args = dict(zip(["train_X", "train_y", "val_X", "val_y"], data))
    args[missing] = None
    with pytest.raises(Exception) as caught:
        Tree.auto_xgb(**args, y_label=y_label)
    assert type(caught.value) is Exception and str(caught.value) == Glosset["1168"]
    assert fakes.made == []


@pytest.mark.parametrize("coding, y_label", [
    ({0: "good", 1: "bad"}, {"unevent": "good", "event": "bad"}),
    ({0: 1, 1: 0}, {"unevent": 1, "event": 0}),
    ({0: 0, 1: 2}, {"unevent": 0, "event": 2}),
])
def test_targets_recoded_by_y_label(fakes, data, coding, y_label):
    train_X, train_y, val_X, val_y = data
    stored_train, stored_val = train_y.map(coding), val_y.map(coding)
    before = stored_train.copy()
    run(fakes, (train_X, stored_train, val_X, stored_val), [Trial(0.5, 0.5)], y_label=y_label)
    kw = fakes.made[0].kwargs
    pd.testing.assert_series_equal(kw["y_train"], train_y, check_dtype=False)
    pd.testing.assert_series_equal(kw["y_val"], val_y, check_dtype=False)
    assert stored_train.equals(before)  # the caller's target stays as it was
    (clf,) = FakeXGB.made
    pd.testing.assert_series_equal(clf.fitted[1], train_y, check_dtype=False)


@pytest.mark.parametrize("y_label", [None, {"unevent": 0, "event": 1}])
def test_default_coding_passes_the_targets_through(fakes, data, y_label):
    run(fakes, data, [], y_label=y_label)
    assert fakes.made[0].kwargs["y_train"] is data[1] and fakes.made[0].kwargs["y_val"] is data[3]


def test_weights_follow_the_targets_rows(fakes, data):
    train_X, train_y, val_X, val_y = data
    train_w = pd.Series(np.arange(20.0), index=train_y.index)[::-1]
    run(fakes, data, [Trial(0.5, 0.5)], train_w=train_w)
    kw = fakes.made[0].kwargs
    assert kw["sample_weight"].index.equals(train_y.index) and kw["sample_weight"].tolist() == list(range(20))
    run(fakes, data, [], val_w=np.arange(10.0))  # unlabelled weights go by position
    assert fakes.made[1].kwargs["sample_weight_val"].index.equals(val_y.index)
    ones = kw["sample_weight_val"]
    # no weights: 1.0 on every row, as every module weighs rows given none
    assert ones.index.equals(val_y.index) and ones.dtype == np.float64 and ones.tolist() == [1] * 10
    (clf,) = FakeXGB.made
    assert clf.fitted[2].tolist() == list(range(20))


@pytest.mark.parametrize("arg", ["train_w", "val_w"])
@pytest.mark.parametrize("weights, refused", [
    (lambda n: np.zeros(n), True),
    (lambda n: np.eye(1, n, n - 1)[0], False),  # one row of weight, the others of none
    (lambda n: None, False),
], ids=["none above 0", "one above 0", "None"])
def test_weights_that_carry_nothing_are_refused_as_the_measures_refuse_them(fakes, data, arg, weights, refused):
    # before the search, in the words of Index's KS (and AUC) for such weights
    y = data[1] if arg == "train_w" else data[3]
    given = weights(len(y))
    w = None if given is None else pd.Series(given, index=y.index)
    if not refused:
        run(fakes, data, [Trial(0.5, 0.4)], **{arg: w})
        assert len(fakes.made) == 1
        return
    with pytest.raises(ValueError) as tree_error:
        run(fakes, data, [Trial(0.5, 0.4)], **{arg: w})
    with pytest.raises(ValueError) as measure_error:
        Index.KS(y, np.linspace(0.1, 0.9, len(y)), sample_weight=w)
    assert str(tree_error.value) == str(measure_error.value).replace("sample_weight", arg)
    assert fakes.made == []


def test_the_search_measures_its_trials_with_the_public_measures():
    assert Tree.KS is Index.KS and Tree.AUC is Index.AUC


def test_weights_missing_a_row_fail(fakes, data):
    with pytest.raises(ValueError, match="no value for the row label 100"):
        run(fakes, data, [], train_w=pd.Series(1.0, index=data[1].index[1:]))
    assert fakes.made == []


def test_refit_on_the_whole_training_set(fakes, data):
    train_X, train_y, *_ = data
    run(fakes, data, [Trial(0.5, 0.4, rows=10), Trial(0.5, 0.45, rows=20)], cands_num=2)
    assert len(FakeXGB.made) == 2
    for clf in FakeXGB.made:
        X, y, w = clf.fitted
        assert X is train_X and y is train_y and w.tolist() == [1] * 20


def test_reported_random_state_gives_way(fakes, data):
    params = {"n_estimators": 4, "random_state": 7, "n_jobs": -1}
    _, params_cands, clfs, _ = run(fakes, data, [Trial(0.5, 0.5, params=params)])
    (clf,) = clfs
    assert clf.kwargs == {"n_estimators": 4, "random_state": 0, "n_jobs": -1}
    assert params_cands[0] is params and params["random_state"] == 7


@pytest.mark.parametrize("importances, names", [([0.5, 0.0, 0.2], ["a", "c"]), ([0.0, 0.0, 0.0], [])])
def test_variables_are_those_with_importance(fakes, data, importances, names):
    FakeXGB.importances = importances
    perf, _, _, vars_cands = run(fakes, data, [Trial(0.5, 0.5)])
    (used,) = vars_cands
    assert isinstance(used, np.ndarray) and used.tolist() == names
    assert perf[0][Glosset["Count of variables"]] == len(names)


def test_no_trial_gives_four_empty_lists(fakes, data):
    assert run(fakes, data, []) == ([], [], [], [])
    assert FakeXGB.made == []


@pytest.mark.parametrize("kwargs, text", [
    ({"cands_num": 0}, "cands_num must be a whole number of 1 or more"),
    ({"cands_num": 2.0}, "cands_num must be a whole number of 1 or more"),
    ({"variance_level": float("nan")}, "variance_level must be a finite number"),
    ({"variance_level": "1"}, "variance_level must be a finite number"),
    ({"train_X": np.zeros((20, 3))}, "train_X must be a pandas DataFrame"),
    ({"train_y": np.zeros(20)}, "train_y must be a pandas Series"),
    ({"val_y": pd.Series([0, 1])}, "val_y holds 2 values but val_X has 10 rows"),
    ({"train_w": np.ones(5)}, "train_w holds 5 values but train_y has 20 rows"),
])
def test_bad_arguments(fakes, data, kwargs, text):
    args = dict(zip(["train_X", "train_y", "val_X", "val_y"], data))
    args.update(kwargs)
    with pytest.raises(ValueError, match=text):
        Tree.auto_xgb(**args)
    assert fakes.made == []


@pytest.mark.parametrize("cost_time, error", [
    (0, ValueError),  # searched for seconds anyway, and once gave no candidate at all
    (-60, ValueError), (float("nan"), ValueError), (float("inf"), ValueError),  # an endless search
    ("60", TypeError), (True, TypeError), (None, TypeError),
])
def test_a_time_budget_that_is_not_above_0_is_refused_before_the_search(fakes, data, cost_time, error):
    args = dict(zip(["train_X", "train_y", "val_X", "val_y"], data))
    with pytest.raises(error) as err:
        Tree.auto_xgb(**args, cost_time=cost_time)
    assert str(err.value) == Glosset["3364"] % (repr(cost_time),)
    assert fakes.made == []


@pytest.mark.parametrize("cost_time", [0.5, 2, np.float32(3.0)])
def test_a_time_budget_above_0_is_handed_to_the_search(fakes, data, cost_time):
    args = dict(zip(["train_X", "train_y", "val_X", "val_y"], data))
    Tree.auto_xgb(**args, cost_time=cost_time)
    assert fakes.made[0].kwargs["time_budget"] == cost_time


def with_value(s, at, value):
    s = s.astype(type(value) if isinstance(value, (int, float)) else float)
    s.iloc[at] = value
    return s


@pytest.mark.parametrize("arg, change, text", [
    ("train_y", lambda s: with_value(s, 3, 0.5), r"train_y\['y'\] holds 0.5 at row 103, which is neither 0 nor 1"),
    ("train_y", lambda s: with_value(s, 2, np.nan),
     r"train_y\['y'\] has no target at row 102 \(1 missing in all\): every row needs one"),
    ("val_y", lambda s: with_value(s, 1, 2), r"val_y\['y'\] holds 2 at row 121, which is neither 0 nor 1"),
    ("val_y", lambda s: with_value(s, 0, None), r"val_y\['y'\] has no target at row 120"),
    ("train_y", lambda s: s * 0, r"train_y holds only the class 0: the tuning measures how well events and "
                                 r"non-events are told apart"),
    ("val_y", lambda s: s * 0 + 1, r"val_y holds only the class 1"),
    ("train_w", lambda s: with_value(s * 0 + 1.0, 4, np.nan), r"train_w\['y'\] has no weight at row 104"),
    ("val_w", lambda s: with_value(s * 0 + 1.0, 5, -2.0),
     r"val_w\['y'\] must hold finite weights of 0 or more, but it holds -2.0 at row 125"),
    ("train_w", lambda s: with_value(s * 0 + 1.0, 0, np.inf),
     r"train_w\['y'\] must hold .* but it holds inf at row 100"),
])
def test_targets_and_weights_the_metrics_cannot_read_are_refused_before_the_search(fakes, data, arg, change, text):
    args = dict(zip(["train_X", "train_y", "val_X", "val_y"], data))
    target = args["train_y" if arg.startswith("train") else "val_y"]
    args[arg] = change(target)
    with pytest.raises(ValueError, match=text):
        Tree.auto_xgb(**args)
    assert fakes.made == []


def test_a_target_recoded_by_y_label_is_checked_after_recoding(fakes, data):
    train_X, train_y, val_X, val_y = data
    coding = {0: "good", 1: "bad"}
    label = {"unevent": "good", "event": "bad"}
    with pytest.raises(ValueError, match="train_y holds only the class 1"):
        Tree.auto_xgb(train_X, train_y.map(coding).where(train_y == 1, "bad"), val_X, val_y.map(coding),
                      y_label=label)
    assert fakes.made == []


# ---------------------------------------------------------------- a real search


# The search runs for a set time: how many trials it gets depends on the processors it is given.
@pytest.mark.serial
def test_real_search_on_loans(hmeq):
    tree_library("flaml")
    tree_library("xgboost")
    from threadpoolctl import threadpool_limits

    dat = hmeq.drop(columns=["REASON", "JOB"])
    y = dat.pop("BAD")
    train = dat.sample(frac=0.7, random_state=0)
    val = dat.drop(train.index)
    with threadpool_limits(limits=1):
        perf, params, clfs, used = Tree.auto_xgb(train, y.loc[train.index], val, y.loc[val.index], cost_time=10,
                                                 cands_num=3)
    assert 1 <= len(perf) == len(params) == len(clfs) == len(used) <= 3
    assert [r[Glosset["Suggesting priority"]] for r in perf] == list(range(1, len(perf) + 1))
    for record, clf, names in zip(perf, clfs, used):
        assert 0.5 < record["val_auc"] <= 1 and record[Glosset["Count of variables"]] == len(names)
        assert set(names) <= set(train.columns)
        assert clf.predict_proba(val).shape == (len(val), 2)
