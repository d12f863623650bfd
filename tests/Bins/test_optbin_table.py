"""OptBin and OptBin_mp: the optimal bins of every column of a table, in one process or a pool."""
import multiprocessing
import os
import re
import threading
import time

import numpy as np
import pandas as pd
import pytest

from quorvex import Bins, Cutter
from quorvex.Glosset import Glosset

FORK = multiprocessing.get_context("fork")


def _opening(n):
    return f"        {Glosset['Completion']}:0/{n}..."


def _assert_pool_line(out, n):
    """The pool's one line: the opening text, any reports so far, the closing text."""
    assert re.fullmatch(re.escape(_opening(n)) + rf"(  \d+/{n}\.\.\.)*  {n}/{n}\.\.\.\n", out), out


def _note(v):
    return Glosset["1043"] % (v,)


def _use_context(monkeypatch, method):
    ctx = multiprocessing.get_context(method)
    monkeypatch.setattr(Bins, "Pool", ctx.Pool)
    monkeypatch.setattr(Bins, "Manager", ctx.Manager)


@pytest.fixture
def no_leftovers():
    threads = threading.active_count()
    yield
    assert threading.active_count() == threads
    assert multiprocessing.active_children() == []


# ---------------------------------------------------------------- per-variable settings

def _summary(args):
    """What a worker was handed, in a form that survives the trip back from a pool."""
    x = args[0]
    data = {k: v.name for k, v in x.items()} if isinstance(x, dict) else x.name
    return data, len(args), tuple(args[5:22])


def echo_worker(*args):
    """A pool worker that hands back what it was given."""
    x = args[0]
    args[22].put(x["train"].name if isinstance(x, dict) else x.name)
    return _summary(args)


SETTINGS = dict(
    mono={"o": "L+"}, default_mono="U", sgst_monos={"o": ("L+", 1)},
    distr_min={"u": 0.1}, default_distr_min=0.03, rate_gain_min={"n": 0.0}, default_rate_gain_min=0.01,
    bin_cnt_max={"o": 4}, default_bin_cnt_max=6, spec_value={"o": ["{-1}"]}, default_spec_value=["{-9}"],
    spec_distr_min={"u": 0.05}, default_spec_distr_min=0.02, spec_comb_policy={"ou": "A"},
    default_spec_comb_policy="F", order_cate_vars={"o": None, "ou": ["x", "y"]},
    unorder_cate_vars={"ou": 0.2, "u": None}, no_wild_treat={"u": "H"}, default_no_wild_treat="m",
    cust_bins={"n": ["[0,1]"]}, optBin_prcs=3,
)

# Per variable: mono, sgst_mono, distr_min, rate_gain_min, bin_cnt_max, spec_value, spec_distr_min,
# default_spec_distr_min, spec_comb_policy, default_spec_comb_policy, is_cate, is_order, no_wild_treat,
# order_list, unorder_combine_thv, cust_bin, optBin_prcs.
EXPECTED = {
    "o": ("L+", ("L+", 1), 0.03, 0.01, 4, ["{-1}"], None, 0.02, None, "F", True, True, "m", None, None, None, 3),
    "ou": ("U", None, 0.03, 0.01, 6, ["{-9}"], None, 0.02, "A", "F", True, True, "m", ["x", "y"], 0.2, None, 3),
    "u": ("U", None, 0.1, 0.01, 6, ["{-9}"], 0.05, 0.02, None, "F", True, False, "H", None, None, None, 3),
    "n": ("U", None, 0.03, 0.0, 6, ["{-9}"], None, 0.02, None, "F", False, False, "m", None, None, ["[0,1]"], 3),
}


@pytest.fixture
def small():
    X = pd.DataFrame({c: [1.0, 2.0] for c in EXPECTED})
    return X, pd.Series([0, 1], name="y")


@pytest.mark.parametrize("several", [False, True])
def test_each_variable_gets_its_settings(monkeypatch, small, several):
    X, y = small
    seen = {}

    def worker(*args, **kw):
        assert not kw
        seen[args[0]["train"].name if several else args[0].name] = args
        return ["bins of " + str(len(seen))]

    monkeypatch.setattr(Bins, "_x1OptBin", worker)
    X_dats, y_dats, w = (({"oot": X, "train": X}, {"train": y}, {"train": y}) if several else (X, y, y))
    # the flows hand over every argument by position; SETTINGS is in the signature's order
    got = Bins.OptBin(X_dats, y_dats, {"unevent": 0, "event": 1}, w, "train" if several else None,
                      *SETTINGS.values())
    assert got == {v: [f"bins of {k + 1}"] for k, v in enumerate(X.columns)}
    for v, args in seen.items():
        assert len(args) == 22 and args[5:] == EXPECTED[v], v
        assert args[1] is y_dats and args[2] == {"unevent": 0, "event": 1} and args[3] is w
        assert args[4] == ("train" if several else None)
    assert seen["n"][10] is SETTINGS["default_spec_value"]
    if several:
        assert list(seen["o"][0]) == ["oot", "train"] and seen["o"][0]["oot"].name == "o"
    else:
        assert seen["o"][0].equals(X["o"])


def test_variables_the_settings_leave_out(monkeypatch, small):
    X, y = small
    seen = {}
    monkeypatch.setattr(Bins, "_x1OptBin", lambda *args: seen.setdefault(args[0].name, args[5:]))
    Bins.OptBin(X[["n"]], y)
    assert seen["n"] == ("N", None, 0.02, 0.001, None, [], None, None, None, "N", False, False, None, None, None,
                         None, 2)


def test_pool_tasks_get_the_same_settings(monkeypatch, small, no_leftovers):
    X, y = small
    single = {}
    monkeypatch.setattr(Bins, "_x1OptBin", lambda *args: single.setdefault(args[0]["train"].name, _summary(args)))
    X_dats, y_dats = {"train": X, "oot": X}, {"train": y, "oot": y}
    Bins.OptBin(X_dats, y_dats, None, None, "train", **SETTINGS)
    monkeypatch.setattr(Bins, "_x1OptBin", echo_worker)
    monkeypatch.setattr(Bins, "Pool", FORK.Pool)
    *head, prcs = SETTINGS.values()  # cores comes between cust_bins and optBin_prcs
    pooled = Bins.OptBin_mp(X_dats, y_dats, None, None, "train", *head, 2, prcs)
    assert list(pooled) == list(X.columns)
    for v, (data, n_args, settings) in pooled.items():
        assert data == {"train": v, "oot": v} and n_args == 23  # the queue comes last
        assert (data, 22, settings) == single[v]


# ---------------------------------------------------------------- progress line

class Clock:
    """A stand-in for the datetime class whose now() walks through given seconds."""

    def __init__(self, seconds):
        self.seconds = iter(seconds)

    def now(self):
        return pd.Timestamp("2024-01-01") + pd.Timedelta(seconds=next(self.seconds))


@pytest.mark.parametrize("seconds, reports", [
    ([0, 20.9, 41.0, 41.5], "  2/3..."),          # 20.9 s is 20 whole seconds: not yet
    ([0, 21, 30, 42.5], "  1/3..."),              # due again on the last one: the closing text instead
    ([0, 21, 42, 63], "  1/3...  2/3..."),
    ([0, 1, 2, 100], ""),
])
def test_progress_reports_after_twenty_whole_seconds(monkeypatch, capsys, seconds, reports):
    monkeypatch.setattr(Bins, "_x1OptBin", lambda *args: [])
    monkeypatch.setattr(Bins, "datetime", Clock(seconds))
    Bins.OptBin(pd.DataFrame({c: [1.0] for c in "abc"}), pd.Series([1]))
    assert capsys.readouterr().out == _opening(3) + reports + "  3/3...\n"


def _table_and_pool(X, y, **kw):
    return [lambda: Bins.OptBin(X, y, **kw), lambda: Bins.OptBin_mp(X, y, cores=1, **kw)]


@pytest.mark.parametrize("pooled, out", [
    (False, _opening(0)),
    (True, _opening(0) + "  0/0...\n"),
])
def test_table_without_columns(capsys, no_leftovers, pooled, out):
    run = Bins.OptBin_mp if pooled else Bins.OptBin
    assert run(pd.DataFrame(index=[0, 1]), pd.Series([0, 1]), **({"cores": 1} if pooled else {})) == {}
    assert capsys.readouterr().out == out


@pytest.mark.parametrize("pooled", [False, True])
def test_one_column_opens_and_closes_the_line(capsys, no_leftovers, pooled):
    X, y = pd.DataFrame({"a": [1.0, 2.0, 3.0] * 10}), pd.Series([0, 1] * 15)
    run = _table_and_pool(X, y)[pooled]
    assert run() == {"a": Bins._x1Bin(X["a"], y).bins}
    assert capsys.readouterr().out == _opening(1) + "  1/1...\n"


# ---------------------------------------------------------------- errors

def failing_worker(*args):
    """Variable a fails late, b at once; the others succeed."""
    name = args[0].name
    if name == "a":
        time.sleep(0.5)
        err = LookupError("a failed")
        err.add_note("inner note")
        raise err
    if name == "b":
        raise ValueError("b failed")
    if len(args) > 22:
        args[22].put(name)
    return []


@pytest.mark.parametrize("pooled", [False, True])
def test_first_failing_column_in_column_order(monkeypatch, capsys, no_leftovers, pooled):
    monkeypatch.setattr(Bins, "_x1OptBin", failing_worker)
    monkeypatch.setattr(Bins, "Pool", FORK.Pool)
    X = pd.DataFrame({c: [1.0] for c in "cabd"})
    with pytest.raises(LookupError, match="a failed") as err:
        if pooled:
            Bins.OptBin_mp(X, pd.Series([1]), cores=3)
        else:
            Bins.OptBin(X, pd.Series([1]))
    assert type(err.value) is LookupError
    assert err.value.__notes__ == ["inner note", _note("a")]
    out = capsys.readouterr().out
    # the pool's line always closes with n/n; the single process leaves it open
    if pooled:
        _assert_pool_line(out, 4)
    else:
        assert out == _opening(4)


def dying_worker(*args):
    """Variable b's worker process ends without a word."""
    if args[0].name == "b":
        os._exit(3)
    args[22].put(args[0].name)
    return []


def test_dead_worker_ends_the_call(monkeypatch, capsys, no_leftovers):
    monkeypatch.setattr(Bins, "_x1OptBin", dying_worker)
    monkeypatch.setattr(Bins, "Pool", FORK.Pool)
    with pytest.raises(RuntimeError) as err:
        Bins.OptBin_mp(pd.DataFrame({c: [1.0] for c in "abc"}), pd.Series([1]), cores=2)
    assert err.value.__notes__[-1] == _note("b")
    _assert_pool_line(capsys.readouterr().out, 3)


def posting_worker(*args):
    """A worker that only reports its variable as done."""
    args[22].put(args[0].name)
    return []


def _pool_that_fails_to_end(n):
    """A fork pool whose terminate ends the workers, then fails."""
    pool = FORK.Pool(n)
    ends = pool.terminate

    def terminate():
        ends()
        raise OSError("the pool could not end")

    pool.terminate = terminate
    return pool


def test_pool_that_fails_to_end(monkeypatch, capsys, no_leftovers):
    # the workers are ended beside the caller's own ending: the error still leaves the call,
    # after the progress line closed and with nothing left behind
    monkeypatch.setattr(Bins, "_x1OptBin", posting_worker)
    monkeypatch.setattr(Bins, "Pool", _pool_that_fails_to_end)
    with pytest.raises(OSError, match="the pool could not end") as err:
        Bins.OptBin_mp(pd.DataFrame({c: [1.0] for c in "ac"}), pd.Series([1]), cores=2)
    assert not getattr(err.value, "__notes__", None)
    # each worker's report may reach the line before the ending does
    _assert_pool_line(capsys.readouterr().out, 2)


@pytest.fixture
def two_sets():
    X = pd.DataFrame({"a": [1.0, 2.0] * 10, "b": [3.0, 4.0] * 10})
    y = pd.Series([0, 1] * 10)
    return {"train": X, "oot": X.drop(columns="b")}, {"train": y, "oot": y}


def test_column_missing_from_a_checking_data_set(capsys, two_sets, no_leftovers):
    X_dats, y_dats = two_sets
    with pytest.raises(KeyError) as err:
        Bins.OptBin(X_dats, y_dats, train_name="train")
    assert err.value.__notes__ == [_note("b")]
    assert capsys.readouterr().out == _opening(2)
    # the pool derives the tasks' arguments before any runs: the error leaves as it arose
    with pytest.raises(KeyError) as err:
        Bins.OptBin_mp(X_dats, y_dats, train_name="train", cores=1)
    assert not getattr(err.value, "__notes__", None)
    assert capsys.readouterr().out == _opening(2) + "  2/2...\n"


@pytest.mark.parametrize("pooled", [False, True])
@pytest.mark.parametrize("train_name, error, text", [
    (None, ValueError, Glosset["1041"]),
    ("dev", KeyError, "X_dats holds no data set named 'dev'"),
])
def test_training_set_must_be_named(capsys, two_sets, no_leftovers, pooled, train_name, error, text):
    X_dats, y_dats = two_sets
    with pytest.raises(error) as err:
        _table_and_pool(X_dats, y_dats, train_name=train_name)[pooled]()
    assert text in str(err.value) and not getattr(err.value, "__notes__", None)
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("pooled", [False, True])
@pytest.mark.parametrize("X_dats, got", [
    (pd.Series([1.0]), "Series"),
    ({"train": pd.DataFrame({"a": [1.0]}), "oot": np.ones((1, 1))}, "ndarray"),
])
def test_data_sets_must_be_tables(capsys, no_leftovers, pooled, X_dats, got):
    with pytest.raises(ValueError, match=f"X_dats must be a DataFrame .*, got {got}"):
        _table_and_pool(X_dats, pd.Series([1.0]), train_name="train")[pooled]()
    assert capsys.readouterr().out == ""


def test_setting_that_is_not_a_mapping(small):
    X, y = small
    with pytest.raises(TypeError, match="^distr_min must be a mapping") as err:
        Bins.OptBin(X, y, distr_min=0.05, cust_bins=["a"])  # the earlier argument is reported
    assert not getattr(err.value, "__notes__", None)  # judged before any variable


@pytest.mark.parametrize("cpus, workers", [(1, 1), (None, 1), (8, 7)])
def test_default_pool_size(monkeypatch, capsys, no_leftovers, cpus, workers):
    sizes = []

    def pool(n):
        sizes.append(n)
        raise OSError("no pool today")

    monkeypatch.setattr(os, "cpu_count", lambda: cpus)
    monkeypatch.setattr(Bins, "Pool", pool)
    with pytest.raises(OSError, match="no pool today") as err:
        Bins.OptBin_mp(pd.DataFrame({"a": [1.0]}), pd.Series([1]))
    assert sizes == [workers] and not getattr(err.value, "__notes__", None)
    assert capsys.readouterr().out == ""  # the thread never started


def test_pool_of_no_workers_is_refused(capsys, no_leftovers):
    with pytest.raises(ValueError):
        Bins.OptBin_mp(pd.DataFrame({"a": [1.0]}), pd.Series([1]), cores=0)
    assert capsys.readouterr().out == ""


# ---------------------------------------------------------------- real searches

@pytest.fixture(scope="module")
def mixed():
    """Numeric, special-valued, flat, ordered and unordered categorical variables; two data sets."""
    rng = np.random.default_rng(21)
    n = 1200
    score = rng.normal(size=n)
    y = pd.Series((rng.random(n) < 1 / (1 + np.exp(1.5 - 1.2 * score))).astype(int), name="bad")
    amount = np.round(np.exp(score + rng.normal(0, 0.7, n)) * 100, 0)
    amount[rng.random(n) < 0.05] = np.nan
    special = np.round(score * 2 + rng.normal(0, 1, n), 1)
    special[rng.random(n) < 0.04] = -999
    grade = np.array(list("abcde"))[np.clip(np.round(score + 2), 0, 4).astype(int)]
    job = rng.choice(["office", "sales", "self", "mgr", "other"], n)
    job[rng.random(n) < 0.03] = None
    X = pd.DataFrame({"amount": amount, "special": special, "grade": grade, "job": job})
    X["job"] = X["job"].astype(object)
    # the flat variable sees every value with one event and one non-event
    flat = pd.Series(np.repeat([1.0, 2.0, 3.0], 2), dtype=float)
    flat_x = pd.DataFrame({"flat": pd.concat([flat] * (n // 6), ignore_index=True)})
    flat_y = pd.Series([1, 0] * (n // 2))
    return X.assign(flat=flat_x["flat"]), y, flat_y


SEARCH = dict(
    spec_value={"special": ["{-999}"]}, spec_distr_min={"special": 0.05}, spec_comb_policy={"special": "A"},
    order_cate_vars={"grade": list("abcde")}, unorder_cate_vars={"job": 0.05}, default_distr_min=0.05,
)


def _search_args(mixed, several):
    X, y, flat_y = mixed
    if not several:  # one table: shapes given, so no suggestion is computed
        X = X.drop(columns="flat")
        kw = dict(mono={"amount": "L+", "special": "A", "grade": "U"}, sgst_monos={"special": ("L-", -1)})
        return (X, y), kw
    oot = X.iloc[::-1].reset_index(drop=True)
    kw = dict(train_name="train", mono={"amount": "A", "special": "A", "flat": "A", "job": "A"},
              sgst_monos={"amount": ("L+", 1), "special": ("L-", -1), "flat": None})
    return ({"train": X, "oot": oot}, {"train": y, "oot": y.iloc[::-1].reset_index(drop=True)}), kw


@pytest.mark.parametrize("several", [False, True])
@pytest.mark.parametrize("method", ["fork", "spawn"])
def test_pool_equals_single_process(monkeypatch, capsys, mixed, no_leftovers, method, several):
    args, kw = _search_args(mixed, several)
    single = Bins.OptBin(*args, **SEARCH, **kw)
    _use_context(monkeypatch, method)
    pooled = Bins.OptBin_mp(*args, **SEARCH, **kw, cores=2)
    assert pooled == single and list(pooled) == list(args[0]["train" if several else slice(None)].columns)
    assert Bins.is_cate_bins(single["grade"]) and Bins.is_cate_bins(single["job"])
    assert any("{-999}" in str(b) for b in single["special"])
    n = len(single)
    out = capsys.readouterr().out
    assert out.startswith(_opening(n) + f"  {n}/{n}...\n")
    _assert_pool_line(out[len(_opening(n) + f"  {n}/{n}...\n"):], n)


@pytest.mark.parametrize("sgst_monos", [{}, {"flat": None}])
def test_flat_variable_with_automatic_shape(mixed, sgst_monos):
    X, _, flat_y = mixed
    X_dats = {"train": X[["flat"]], "oot": X[["flat"]]}
    y_dats = {"train": flat_y, "oot": flat_y}
    expected = {"flat": Bins._x1Bin(X["flat"], flat_y, mono="N").bins}
    kw = dict(train_name="train", default_mono="A", sgst_monos=sgst_monos)
    assert Bins.OptBin(X_dats, y_dats, **kw) == expected
    assert Bins.OptBin_mp(X_dats, y_dats, **kw, cores=1) == expected


def _members(bins):
    return [m for b in bins for m in (b if isinstance(b, list) else [b])]


def test_real_table(hmeq):
    X, y = hmeq.drop(columns="BAD"), hmeq["BAD"]
    got = Bins.OptBin(X, y, unorder_cate_vars={"REASON": None, "JOB": None}, default_distr_min=0.05,
                      default_bin_cnt_max=6, default_spec_distr_min=0.03, default_spec_comb_policy="A")
    assert list(got) == list(X.columns)
    merged = 0
    for v, bins in got.items():
        column = X[v]
        categorical = v in ("REASON", "JOB")
        plain = [m for m in _members(bins) if m.startswith("<" if categorical else "[")]
        assert 1 <= len(plain) <= 6, v
        assert all(m in plain or m.startswith("{") for m in _members(bins)), v
        if not categorical:
            # shares as the search counted them: on the rounded values, over every row
            seen = Cutter.auto_round_one(column, [], False)
            labels = pd.Series(Cutter.cut_by_bins(seen, _members(bins))[0], dtype=object)
            shares = labels.value_counts() / len(column)
            assert all(shares[i] >= 0.05 for i in plain), (v, shares)
        if column.isna().any():
            holding = [b for b in bins if b == "{None}" or (isinstance(b, list) and "{None}" in b)]
            assert len(holding) == 1, v
            merged += isinstance(holding[0], list)
            assert column.isna().mean() >= 0.03 or isinstance(holding[0], list), v
    assert merged > 0


def test_one_table_under_a_training_name_gets_its_suggestions(capsys):
    # as the reject step calls it: one table, its training name, the shapes suggested per variable
    rng = np.random.default_rng(8)
    n = 2000
    table = pd.DataFrame({"up": rng.uniform(0, 10, n), "u": np.round(rng.uniform(-3, 3, n), 2)})
    logit = 0.3 * table["up"] + 0.9 * (table["u"] - 0.5) ** 2 - 4
    y = pd.Series((rng.uniform(size=n) < 1 / (1 + np.exp(-logit))).astype(int))
    w = pd.Series(rng.integers(1, 3, n).astype(float))
    one = Bins.OptBin(table, y, None, w, "__synData", {}, "A", {})
    mapped = Bins.OptBin({"__synData": table}, {"__synData": y}, None, {"__synData": w}, "__synData", {}, "A", {})
    assert one == mapped
    suggested = Bins.MonoSuggest({"__synData": table}, {"__synData": y}, {"__synData": w}, "__synData")
    assert one == Bins.OptBin(table, y, None, w, "__synData", {}, "A", suggested)
    capsys.readouterr()


@pytest.mark.parametrize("pooled", [False, True], ids=["OptBin", "OptBin_mp"])
def test_rows_without_a_weight_shape_no_cut(hmeq, capsys, no_leftovers, pooled):
    # Every fifth row has no weight: such a row counts nowhere, so neither its value (a candidate
    # cut, the precision of the values) nor its category shapes the bins.
    d = hmeq.sample(800, random_state=0)
    w = pd.Series(1.0, index=d.index)
    w.iloc[::5] = np.nan
    kept = w.notna()
    columns = ["DEBTINC", "CLAGE", "JOB"]
    settings = dict(train_name="t", unorder_cate_vars={"JOB": None}, default_distr_min=0.05, default_bin_cnt_max=6)
    if pooled:
        settings["cores"] = 2
    driver = Bins.OptBin_mp if pooled else Bins.OptBin
    with_missing = driver({"t": d[columns]}, {"t": d.BAD}, weight_dats={"t": w}, **settings)
    dropped = driver({"t": d[columns][kept]}, {"t": d.BAD[kept]}, **settings)
    assert with_missing == dropped
    assert with_missing["DEBTINC"][0] == "[1.57,22.54)"
    capsys.readouterr()
