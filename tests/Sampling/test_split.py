import math

import numpy as np
import pandas as pd
import pytest

from quorvex import Cutter, Sampling


class ScriptedForest:
    """Stands in for the forest: its event probability is the column "p"."""

    made = []

    def __init__(self, **settings):
        self.settings = settings
        ScriptedForest.made.append(self)

    def fit(self, X, y):
        self.X, self.y = X, y
        self.classes_ = np.array([0, 1])
        return self

    def predict_proba(self, X):
        p = X["p"].to_numpy(dtype=float)
        return np.column_stack([1 - p, p])


@pytest.fixture
def scripted(monkeypatch):
    ScriptedForest.made = []
    monkeypatch.setattr(Sampling, "RandomForestClassifier", ScriptedForest)
    return ScriptedForest


@pytest.fixture
def samples(monkeypatch):
    """Records (rows, test rows) of every stratum sample."""
    drawn = []
    real = np.random.RandomState

    class Recording(real):
        def choice(self, a, size=None, replace=True, p=None):
            drawn.append((a, size))
            return super().choice(a, size=size, replace=replace, p=p)

    monkeypatch.setattr(np.random, "RandomState", Recording)
    return drawn


def scripted_draws(monkeypatch, values):
    """Ties take these draws in turn; returns the list of randint arguments."""
    calls, it = [], iter(values)

    def randint(low, high=None, size=None, dtype=int):
        calls.append((low, high))
        return next(it)

    monkeypatch.setattr(np.random, "randint", randint)
    return calls


def frame(y, p=0.5, w=None, **more):
    n = len(y)
    cols = {"p": np.broadcast_to(p, n).astype(float), "y": y}
    if w is not None:
        cols["w"] = w
    cols.update(more)
    return pd.DataFrame(cols, index=[f"r{i}" for i in range(n)])


# ---------------------------------------------------------------- strata sizes


@pytest.mark.parametrize("test_size, limit", [(0.1, 10), (0.2, 5), (0.25, 4), (0.3, 4), (0.4, 3), (0.5, 2)])
def test_a_stratum_is_sampled_only_above_the_limit(scripted, samples, monkeypatch, test_size, limit):
    scripted_draws(monkeypatch, [0] * 20)
    Sampling.split_cls(frame([0] * limit), test_size=test_size)
    assert samples == []
    train, test = Sampling.split_cls(frame([0] * (limit + 1)), test_size=test_size)
    k = round(test_size * (limit + 1))
    assert samples == [(limit + 1, k)] and len(test) == k and len(train) == limit + 1 - k


@pytest.mark.parametrize("rows, test_rows", [(5, 2), (15, 4), (25, 8)])
def test_sample_size_rounds_half_to_even(scripted, samples, rows, test_rows):
    train, test = Sampling.split_cls(frame([0] * rows), test_size=0.3, random_state=7)
    assert samples == [(rows, test_rows)]
    drawn = np.random.RandomState(7).choice(rows, test_rows, replace=False)
    assert test.index.tolist() == [f"r{i}" for i in drawn]
    assert train.index.tolist() == [f"r{i}" for i in range(rows) if i not in set(drawn)]


def test_small_stratum_placed_row_by_row(scripted, samples, monkeypatch):
    # One band, all non-events: the first row starts train, the second test,
    # and the rates are then equal, so the rest are ties.
    calls = scripted_draws(monkeypatch, [9, 0])
    train, test = Sampling.split_cls(frame([0] * 4), test_size=0.3)
    assert samples == [] and calls == [(0, 10), (0, 10)]
    assert train.index.tolist() == ["r0", "r3"] and test.index.tolist() == ["r1", "r2"]


@pytest.mark.parametrize("test_size, draw, to_train", [
    (0.3, 6, True), (0.3, 7, False), (0.25, 7, True), (0.25, 8, False), (0.5, 4, True), (0.5, 5, False),
])
def test_a_tie_goes_to_train_when_the_draw_is_below_the_train_share(scripted, monkeypatch, test_size, draw,
                                                                    to_train):
    # Two bands: the first starts train and test, the row of the second ties.
    scripted_draws(monkeypatch, [draw])
    train, test = Sampling.split_cls(frame([0] * 3, p=[0.2, 0.2, 0.8]), test_size=test_size)
    assert ("r2" in train.index) is to_train and ("r2" in test.index) is not to_train


@pytest.mark.parametrize("test_size, share", [(0.3, 7), (0.25, 8), (0.5, 5)])
def test_tie_shares_over_seeded_draws(scripted, test_size, share):
    to_train = 0
    for seed in range(200):
        np.random.seed(seed)
        expected = np.random.randint(0, 10) < share
        np.random.seed(seed)
        train, _ = Sampling.split_cls(frame([0] * 3, p=[0.2, 0.2, 0.8]), test_size=test_size)
        assert ("r2" in train.index) is expected
        to_train += expected
    assert abs(to_train / 200 - share / 10) < 0.1


def test_placement_rules_on_two_bands(scripted, samples, monkeypatch):
    # Band of score 0.2: five non-events (sampled at 0.5: above the limit 2)
    # and two events; band of score 0.8: two non-events and two events.
    calls = scripted_draws(monkeypatch, [0, 9])
    dat = frame([0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1], p=[0.2] * 7 + [0.8] * 4)
    train, test = Sampling.split_cls(dat, test_size=0.5, random_state=3)
    assert samples == [(5, 2)] and len(calls) == 2
    drawn = [f"r{i}" for i in np.random.RandomState(3).choice(5, 2, replace=False)]
    kept = [f"r{i}" for i in range(5) if f"r{i}" not in drawn]
    # r5: rates 0 and 0, a tie drawn 0 -> train (1/4 against 0/2);
    # r6: train's rate higher, an event -> test (1/4 against 1/3);
    # r7: train's rate lower, a non-event -> test (1/4 against 1/4);
    # r8: a tie drawn 9 -> test (1/4 against 1/5);
    # r9: train's rate higher, an event -> test (1/4 against 2/6);
    # r10: train's rate lower, an event -> train.
    assert train.index.tolist() == kept + ["r5", "r10"]
    assert test.index.tolist() == drawn + ["r6", "r7", "r8", "r9"]


def test_a_part_left_empty_by_a_sample_takes_the_next_row(scripted, samples):
    # At 0.9 a stratum of 3 rows sends all 3 to test; train, still without a
    # row, takes the event that follows instead of comparing with no rate.
    train, test = Sampling.split_cls(frame([0, 0, 0, 1]), test_size=0.9)
    assert samples == [(3, 3)]
    assert train.index.tolist() == ["r3"] and sorted(test.index) == ["r0", "r1", "r2"]


def rate(dat, rows, w):
    ys = dat.loc[rows, "y"].tolist()
    ws = dat.loc[rows, w].tolist() if w else [1] * len(ys)
    return sum(a * b for a, b in zip(ys, ws)) / sum(ws)


def reference_s1(dat, test_size, w, random_state):
    """The split written out plainly: pandas strata, rates recomputed per row."""
    score = pd.Series(np.round(dat["p"].to_numpy(dtype=float), 4), index=dat.index)
    keys = pd.DataFrame({"s": Cutter.freq_cut_data(score, 0.05, 0.04)[0].astype(str), "y": dat["y"]})
    if w:
        keys["w"] = Cutter.freq_cut_data(dat[w], 0.2, 0.1)[0].astype(str)
    limit = math.ceil(1 / test_size)
    train, test = [], []
    for _, rows in keys.groupby(list(keys.columns), sort=True):
        labels = rows.index.tolist()
        if len(labels) > limit:
            drawn = np.random.RandomState(random_state).choice(len(labels), round(test_size * len(labels)),
                                                               replace=False)
            test += [labels[i] for i in drawn]
            train += [lab for i, lab in enumerate(labels) if i not in set(drawn)]
            continue
        for lab in labels:
            if not train:
                train.append(lab)
            elif not test:
                test.append(lab)
            else:
                a, b, v = rate(dat, train, w), rate(dat, test, w), dat.at[lab, "y"]
                if (a > b and v == 0) or (a < b and v == 1) or (
                        a == b and np.random.randint(0, 10) < (1 - test_size) * 10):
                    train.append(lab)
                else:
                    test.append(lab)
    return train, test


@pytest.mark.parametrize("seed, n, test_size, weighted", [
    (0, 400, 0.3, False), (1, 400, 0.3, True), (2, 300, 0.25, True), (3, 500, 0.1, False), (4, 250, 0.5, True),
])
def test_matches_the_plain_procedure(scripted, seed, n, test_size, weighted):
    rng = np.random.default_rng(seed)
    p = np.round(rng.uniform(size=n), 2)
    y = (rng.uniform(size=n) < p).astype(int)
    w = rng.integers(1, 4, n) if weighted else None
    dat = frame(y, p=p, w=w, x=rng.normal(size=n))
    dat.index = rng.permutation(n) * 3  # labels in no particular order
    w_col = "w" if weighted else None
    np.random.seed(seed)
    train, test = Sampling._s1(dat, "y", test_size, w_col, 11, ["y", "w"] if weighted else ["y"])
    np.random.seed(seed)
    ref_train, ref_test = reference_s1(dat, test_size, w_col, 11)
    assert train.index.tolist() == ref_train and test.index.tolist() == ref_test
    assert abs(rate(dat, ref_train, w_col) - rate(dat, ref_test, w_col)) < 0.05
    if not weighted:
        assert len(test) == pytest.approx(test_size * n, abs=0.05 * n)


# ---------------------------------------------------------------- the forest


@pytest.mark.parametrize("n, leaf", [(1, 1), (49, 1), (50, 1), (99, 1), (100, 2), (149, 2), (150, 3), (1000, 20)])
def test_forest_settings(scripted, n, leaf):
    dat = frame([i % 2 for i in range(n)], w=np.ones(n), g=["a"] * n, x=np.arange(n))
    Sampling.split_cls(dat, w="w", groups="g", random_state=5)
    (forest,) = scripted.made
    assert forest.settings == {"n_estimators": 200, "max_depth": 4, "min_samples_leaf": leaf, "max_samples": 0.8,
                               "n_jobs": -1, "random_state": 5}
    assert forest.X.columns.tolist() == ["p", "x"]
    assert forest.y.tolist() == dat["y"].tolist() and forest.y.index.equals(dat.index)


def test_scores_are_rounded_to_four_places_before_banding(scripted, monkeypatch):
    seen = []

    def recording(data, threshold_distr, min_distr):
        seen.append((data.tolist(), threshold_distr, min_distr))
        return Cutter.freq_cut_data(data, threshold_distr, min_distr)

    monkeypatch.setattr(Sampling, "freq_cut_data", recording)
    p = [0.123449, 0.123451, 0.00005, 0.00125, 0.99995, 0.3, 0.7, 0.1, 0.0, 1.0]
    dat = frame([0, 1] * 5, p=p, w=[1, 2] * 5)
    Sampling.split_cls(dat, w="w")
    assert seen == [(np.round(p, 4).tolist(), 0.05, 0.04), ([1, 2] * 5, 0.2, 0.1)]
    assert seen[0][0][:3] == [0.1234, 0.1235, 0.0]


@pytest.mark.parametrize("step", [2, -1], ids=["every second cell", "cells reversed"])
def test_labels_handed_back_in_strided_memory_split_as_their_copy(scripted, monkeypatch, step):
    def strided(data, threshold_distr, min_distr):
        labels, *rest = Cutter.freq_cut_data(data, threshold_distr, min_distr)
        cells, index = labels.to_numpy(), labels.index
        if step == 2:
            held = pd.Series(np.repeat(cells, 2), index=np.repeat(index, 2), dtype=object).iloc[::2]
        else:
            held = pd.Series(cells[::-1], index=index[::-1], dtype=object).iloc[::-1]
        assert not held.to_numpy().flags.c_contiguous and held.index.equals(index) and held.equals(labels)
        return (held, *rest)

    rng = np.random.default_rng(3)
    p = np.round(rng.uniform(size=300), 2)
    dat = frame((rng.uniform(size=300) < p).astype(int), p=p, w=rng.integers(1, 4, 300))

    def split():
        np.random.seed(5)  # ties are drawn from the global generator
        return [part.index.tolist() for part in Sampling.split_cls(dat, w="w", random_state=2)]

    expected = split()
    monkeypatch.setattr(Sampling, "freq_cut_data", strided)
    assert split() == expected


# ---------------------------------------------------------------- groups


def test_groups_are_split_apart_in_key_order_missing_last(monkeypatch):
    calls = []

    def one(dat, y, test_size, w, random_state, not_X_cols, y_label=None):
        calls.append((dat.index.tolist(), y, test_size, w, random_state, not_X_cols, y_label))
        return dat.iloc[:1], dat.iloc[1:]

    monkeypatch.setattr(Sampling, "_s1", one)
    dat = frame([0] * 6, w=np.ones(6), g=["b", None, "a", "b", "a", None], h=[1, 1, 2, 1, 2, 1])
    groups = ["g", "h"]
    train, test = Sampling.split_cls(dat, test_size=0.2, w="w", groups=groups, random_state=4, y_label=None)
    assert groups == ["g", "h"]
    not_X = ["y", "w", "g", "h"]
    assert calls == [(["r2", "r4"], "y", 0.2, "w", 4, not_X, None), (["r0", "r3"], "y", 0.2, "w", 4, not_X, None),
                     (["r1", "r5"], "y", 0.2, "w", 4, not_X, None)]
    assert train.index.tolist() == ["r2", "r0", "r1"] and test.index.tolist() == ["r4", "r3", "r5"]


@pytest.mark.parametrize("groups", [None, []])
def test_without_groups_the_one_split_is_returned_as_it_is(monkeypatch, groups):
    result = (pd.DataFrame(), pd.DataFrame())
    calls = []
    monkeypatch.setattr(Sampling, "_s1", lambda *args: calls.append(args) or result)
    dat = frame([0, 1])
    assert Sampling.split_cls(dat, groups=groups) is result
    assert calls == [(dat, "y", 0.3, None, 0, ["y"], None)]


# ---------------------------------------------------------------- with the real forest


@pytest.fixture(scope="module")
def loans(hmeq):
    return hmeq.sample(900, random_state=1)


def test_every_row_lands_in_one_part_whole(loans):
    dat = loans.drop(columns=["JOB"])
    before = dat.copy()
    train, test = Sampling.split_cls(dat, y="BAD", groups="REASON")
    pd.testing.assert_frame_equal(dat, before)
    assert sorted(train.index.tolist() + test.index.tolist()) == sorted(dat.index.tolist())
    assert train.index.intersection(test.index).empty
    pd.testing.assert_frame_equal(train, dat.loc[train.index])
    pd.testing.assert_frame_equal(test, dat.loc[test.index])
    assert len(test) == pytest.approx(0.3 * len(dat), abs=10)
    assert abs(train["BAD"].mean() - test["BAD"].mean()) < 0.02


def test_a_group_below_fifty_rows_splits(loans):
    dat = loans.drop(columns=["REASON", "JOB"]).iloc[:109].copy()
    dat["g"] = ["small"] * 49 + ["large"] * 60
    # Ties between the parts' event rates are drawn from numpy's global generator: seeded here, so
    # that the split does not depend on the tests that ran before it in the same process.
    np.random.seed(0)
    train, test = Sampling.split_cls(dat, y="BAD", groups="g")
    assert len(train) + len(test) == 109
    assert (test["g"] == "small").sum() == pytest.approx(0.3 * 49, abs=3)


@pytest.mark.parametrize("coding, y_label", [
    ({0: 0, 1: 1}, {"unevent": 0, "event": 1}),
    ({0: "good", 1: "bad"}, {"unevent": "good", "event": "bad"}),
    ({0: 1, 1: 0}, {"unevent": 1, "event": 0}),
])
def test_target_coding_does_not_change_the_split(loans, coding, y_label):
    dat = loans.drop(columns=["REASON", "JOB"])
    np.random.seed(2)
    plain = Sampling.split_cls(dat, y="BAD")
    recoded = dat.assign(BAD=dat["BAD"].map(coding).astype(object if isinstance(coding[0], str) else int))
    np.random.seed(2)
    train, test = Sampling.split_cls(recoded, y="BAD", y_label=y_label)
    assert train.index.equals(plain[0].index) and test.index.equals(plain[1].index)
    assert train["BAD"].tolist() == recoded.loc[train.index, "BAD"].tolist()


@pytest.mark.parametrize("random_state", [0, None])
def test_same_seed_same_split(loans, random_state):
    dat = loans.drop(columns=["REASON", "JOB"]).iloc[:300]
    runs = []
    for _ in range(2):
        np.random.seed(8)
        runs.append(Sampling.split_cls(dat, y="BAD", random_state=random_state))
    assert runs[0][0].index.equals(runs[1][0].index) and runs[0][1].index.equals(runs[1][1].index)


# ---------------------------------------------------------------- errors


@pytest.mark.parametrize("kwargs, error, text", [
    ({"test_size": 0}, ValueError, "strictly between 0 and 1"),
    ({"test_size": 1}, ValueError, "strictly between 0 and 1"),
    ({"test_size": -0.2}, ValueError, "strictly between 0 and 1"),
    ({"test_size": float("nan")}, ValueError, "strictly between 0 and 1"),
    ({"test_size": "0.3"}, ValueError, "strictly between 0 and 1"),
    ({"test_size": True}, ValueError, "strictly between 0 and 1"),
    ({"y": "bad"}, KeyError, "y names the column 'bad'"),
    ({"w": "ww"}, KeyError, "w names the column 'ww'"),
    ({"groups": ["g", "gg"]}, KeyError, "groups names the column 'gg'"),
    ({"groups": 3}, ValueError, "a column name or a list"),
    ({"random_state": -1}, ValueError, "random_state must be None or a whole number"),
    ({"random_state": 1.5}, ValueError, "random_state must be None or a whole number"),
    ({"y_label": {"event": 1}}, ValueError, r"y_label must be None or a mapping \{'unevent'"),
    ({"y_label": {"unevent": "good", "event": "bad"}}, ValueError, "neither the event value"),
])
def test_bad_arguments(scripted, kwargs, error, text):
    dat = frame([0, 1, 0], g=["a", "a", "b"], w=[1.0, 1.0, 1.0])
    with pytest.raises(error, match=text):
        Sampling.split_cls(dat, **kwargs)


@pytest.mark.parametrize("dat, kwargs, text", [
    (frame([0, 2, 1]), {}, r"dat\['y'\] holds 2 at row 'r1', which is neither 0 nor 1"),
    (frame([0, np.nan, 1]), {}, r"dat\['y'\] has no target at row 'r1' \(1 missing in all\): every row needs one"),
    (frame(["good", "bad", "good"]), {}, "holds 'good', which is neither 0 nor 1"),
    (frame([0, 1, 1], w=[1.0, -1.0, 2.0]), {"w": "w"},
     r"dat\['w'\] must hold finite weights of 0 or more, but it holds -1.0 at row 'r1'"),
    (frame([0, 1, 1], w=[1.0, np.nan, 2.0]), {"w": "w"}, r"dat\['w'\] has no weight at row 'r1'"),
    (frame([0, 1, 1], w=[0.0, 0.0, 0.0]), {"w": "w"}, r"dat\['w'\] gives no row a weight above 0 \(3 rows"),
    (frame([0, 1, 1]).set_axis(["a", "b", "a"]), {}, r"row labels of dat repeat \('a'"),
    (frame([]), {}, "no rows"),
    ([[0, 1]], {}, "dat must be a pandas DataFrame, got list"),
])
def test_bad_data(scripted, dat, kwargs, text):
    with pytest.raises(ValueError, match=text):
        Sampling.split_cls(dat, **kwargs)


@pytest.mark.parametrize("w, shown", [
    (["1", "2", "3"], "'1' (str)"),
    (pd.to_datetime(["2020-01-01", "2021-01-01", "2022-01-01"]), "values of dtype datetime64"),
    (np.array([1, 2, 3], dtype=complex), "values of dtype complex128"),
])
@pytest.mark.parametrize("groups", [[], "g"])
def test_a_weight_column_of_texts_dates_or_complex_numbers_is_a_type_error(scripted, w, shown, groups):
    dat = frame([0, 1, 1], w=w, g=["a", "a", "b"])
    with pytest.raises(TypeError) as err:
        Sampling.split_cls(dat, w="w", groups=groups)
    assert str(err.value).startswith("dat['w'] must hold numbers") and shown in str(err.value)
    assert ScriptedForest.made == []


def test_weights_that_carry_nothing_in_one_group_alone_are_split(scripted):
    # The rule is the call's: a group whose rows all weigh 0 is split as the others are.
    dat = frame([0, 1] * 20, w=[1.0] * 20 + [0.0] * 20, g=["a"] * 20 + ["b"] * 20)
    train, test = Sampling.split_cls(dat, w="w", groups="g")
    assert sorted(train.index.append(test.index)) == sorted(dat.index)
    assert (test["g"] == "b").any()
    with pytest.raises(ValueError, match=r"dat\['w'\] gives no row a weight above 0"):
        Sampling.split_cls(dat.assign(w=0.0), w="w", groups="g")


@pytest.mark.parametrize("y, w, text", [
    ([0, 1, 0, 1, 0.5, 1], None, r"dat\['y'\] holds 0.5 at row 'r4', which is neither 0 nor 1"),
    ([0, 1, 0, 1, np.nan, 1], None, r"dat\['y'\] has no target at row 'r4'"),
    ([0, 1, 0, 1, 0, 1], [1.0, 1.0, 1.0, 1.0, np.nan, 1.0], r"dat\['w'\] has no weight at row 'r4'"),
    ([0, 1, 0, 1, 0, 1], [1.0, 1.0, 1.0, 1.0, np.inf, 1.0], r"dat\['w'\] must hold .* but it holds inf at row 'r4'"),
])
def test_a_bad_row_of_a_later_group_is_refused_before_any_forest_is_grown(scripted, y, w, text):
    dat = frame(y, w=w, g=["a", "a", "a", "b", "b", "b"])
    with pytest.raises(ValueError, match=text):
        Sampling.split_cls(dat, w=None if w is None else "w", groups="g")
    assert ScriptedForest.made == []


@pytest.mark.parametrize("column, values, shown", [
    ("REASON", ["HomeImp", "DebtCon", None, "HomeImp"], "'HomeImp' (str)"),  # the forest could not read it
    ("opened", pd.to_datetime(["2020-01-01", "2021-01-01", None, "2022-01-01"]), "Timestamp('2020-01-01 00:00:00') "),
    ("code", ["1", "2", "3", "4"], "'1' (str)"),
])
def test_a_forest_column_of_texts_or_dates_is_named_before_any_forest_is_grown(scripted, column, values, shown):
    dat = frame([0, 1, 0, 1], **{column: values})
    with pytest.raises(TypeError) as err:
        Sampling.split_cls(dat)
    assert str(err.value).startswith(f"the column {column!r} of dat holds {shown}")
    assert "name it in groups" in str(err.value) and ScriptedForest.made == []


def test_a_text_column_named_in_groups_is_no_forest_column(scripted):
    dat = frame([0, 1, 0, 1] * 25, REASON=["HomeImp", "DebtCon"] * 50)
    train, test = Sampling.split_cls(dat, groups="REASON")
    assert len(train) + len(test) == 100
    assert all(list(f.X.columns) == ["p"] for f in ScriptedForest.made)


@pytest.mark.parametrize("service", ["freq_cut_data", "predict_proba"])
def test_what_a_service_gives_is_paired_with_the_rows_by_label(scripted, monkeypatch, service):
    dat = frame([0, 1] * 10, p=np.linspace(0.05, 0.95, 20))
    np.random.seed(2)  # ties are drawn from numpy's generator
    expected = Sampling.split_cls(dat)
    real = getattr(Sampling, service)
    index = dat.index

    def as_series(result):
        if service == "predict_proba":
            return pd.Series(result, index=index)
        return (pd.Series(result[0].to_numpy(), index=index), *result[1:])

    def reversed_rows(*args):  # the same rows in another order
        result = as_series(real(*args))
        return result.iloc[::-1] if service == "predict_proba" else (result[0].iloc[::-1], *result[1:])

    def lacking_a_row(*args):
        result = as_series(real(*args))
        return result.iloc[1:] if service == "predict_proba" else (result[0].iloc[1:], *result[1:])

    monkeypatch.setattr(Sampling, service, reversed_rows)
    np.random.seed(2)
    for got, want in zip(Sampling.split_cls(dat), expected):
        pd.testing.assert_frame_equal(got, want)
    monkeypatch.setattr(Sampling, service, lacking_a_row)
    with pytest.raises(ValueError, match=rf"{service}.*no value for the row label 'r0'"):
        Sampling.split_cls(dat)
