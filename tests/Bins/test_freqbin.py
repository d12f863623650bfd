import multiprocessing
import threading

import numpy as np
import pandas as pd
import pytest

from quorvex import Bins
from quorvex.Glosset import Glosset


class Queue:
    def __init__(self):
        self.items = []

    def put(self, item):
        self.items.append(item)


@pytest.fixture
def recorded_cut(monkeypatch):
    calls = []

    def cut(data, share, min_share, weight=None, spec_value=()):
        calls.append((data, share, min_share, weight, spec_value))
        return ["[1,2)", "[2,3]"] + list(spec_value)

    monkeypatch.setattr(Bins, "freq_cut", cut)
    return calls


@pytest.mark.parametrize("count, share, min_share", [(20, 0.05, 0.034999999999999996), (10, 0.1, 0.06999999999999999)])
def test_one_variable_hands_the_cutter_its_shares(recorded_cut, count, share, min_share):
    x = pd.Series([1.0, 2.0, 3.0], name="v")
    q = Queue()
    assert Bins._x1FreqBin(x, freqBin_cnt=count, spec_value=["{-1}"], Q_info=q) == ["[1,2)", "[2,3]", "{-1}"]
    data, got_share, got_min, weight, specials = recorded_cut[0]
    assert (got_share, got_min, specials) == (share, min_share, ["{-1}"])
    assert weight.name == "__weight" and list(weight) == [1, 1, 1] and weight.index.equals(x.index)
    assert q.items == ["v"]


def test_given_weights_are_named_in_place(recorded_cut):
    w = pd.Series([0.5, 2.0], name="w")
    Bins._x1FreqBin(pd.Series([1.0, 2.0]), weight=w, is_order=True)
    assert w.name == "__weight" and recorded_cut[0][3] is w


@pytest.mark.parametrize("count", [0, 0.0])
def test_zero_bins_is_refused_naming_the_count_and_posts_nothing(recorded_cut, count):
    # A ZeroDivisionError, which named no argument.
    q = Queue()
    with pytest.raises(ValueError) as err:
        Bins._x1FreqBin(pd.Series([1.0]), freqBin_cnt=count, Q_info=q)
    assert str(err.value) == Glosset["4554"] % ("freqBin_cnt", repr(count))
    assert q.items == [] and recorded_cut == []


def test_weight_that_is_not_a_series_is_refused(recorded_cut):
    with pytest.raises(AttributeError):
        Bins._x1FreqBin(pd.Series([1.0]), weight=np.ones(1))


@pytest.mark.parametrize("is_cate", ["yes", 0, False])
def test_only_a_true_is_cate_encodes(recorded_cut, monkeypatch, is_cate):
    monkeypatch.setattr(Bins, "cate_to_num", lambda **kw: pytest.fail("encoded"))
    Bins._x1FreqBin(pd.Series([1.0]), is_cate=is_cate)


def test_categories_are_cut_over_codes(recorded_cut, monkeypatch):
    seen = {}

    def encode(**kw):
        seen.update(kw)
        return pd.Series([1, 2], name="__dat"), pd.Series({"a": 1, "b": 2})

    monkeypatch.setattr(Bins, "cate_to_num", encode)
    monkeypatch.setattr(Bins, "numInterval_to_cateBin", lambda enc, b: "<" + b + ">")
    q = Queue()
    got = Bins._x1FreqBin(pd.Series(["a", "b"], name="job"), is_cate=1, order_list=["a", "b"], no_wild_treat="L",
                          unorder_combine_thv=0.1, y=pd.Series([0, 1]), Q_info=q)
    assert got == ["<[1,2)>", "<[2,3]>"]
    assert list(recorded_cut[0][0]) == [1, 2]
    assert seen["order_list"] == ["a", "b"] and seen["no_wild_treat"] == "L" and seen["unorder_combine_thv"] == 0.1
    assert seen["weight"].name == "__weight" and seen["is_order"] is False
    assert q.items == ["__dat"]


@pytest.fixture
def recorded_worker(monkeypatch):
    calls = {}

    def worker(**kw):
        calls[kw["x"].name] = kw
        return [kw["x"].name]

    monkeypatch.setattr(Bins, "_x1FreqBin", worker)
    return calls


def test_table_settings_per_variable(recorded_worker):
    X = pd.DataFrame({c: [1.0] for c in ["o", "ou", "u", "n"]})
    defaults = ["{-9}"]
    got = Bins.FreqBin(X, freqBin_cnt=5, spec_value={"o": ["{-1}"]}, default_spec_value=defaults,
                       order_cate_vars={"o": None, "ou": ["x"]}, unorder_cate_vars={"ou": 0.2, "u": None},
                       no_wild_treat={"u": "H"}, default_no_wild_treat="m")
    assert got == {"o": ["o"], "ou": ["ou"], "u": ["u"], "n": ["n"]}
    table = {k: (v["is_cate"], v["is_order"], v["order_list"], v["unorder_combine_thv"], v["no_wild_treat"])
             for k, v in recorded_worker.items()}
    assert table == {
        "o": (True, True, None, None, "m"),
        "ou": (True, True, ["x"], 0.2, "m"),
        "u": (True, False, None, None, "H"),
        "n": (False, False, None, None, "m"),
    }
    assert recorded_worker["o"]["spec_value"] == ["{-1}"]
    assert recorded_worker["n"]["spec_value"] is defaults
    assert recorded_worker["n"]["freqBin_cnt"] == 5 and "Q_info" not in recorded_worker["n"]


def test_progress_line(recorded_worker, capsys):
    Bins.FreqBin(pd.DataFrame({"a": [1.0]}))
    assert capsys.readouterr().out == "        Completion:0/1...  1/1...\n"
    assert Bins.FreqBin(pd.DataFrame(index=[0, 1])) == {}
    assert capsys.readouterr().out == "        Completion:0/0..."


def test_failing_column_gets_one_note(monkeypatch):
    def worker(**kw):
        if kw["x"].name == "c":
            raise ValueError("bad column")
        return []

    monkeypatch.setattr(Bins, "_x1FreqBin", worker)
    X = pd.DataFrame({c: [1.0] for c in "abcde"})
    with pytest.raises(ValueError) as err:
        Bins.FreqBin(X)
    assert err.value.__notes__ == ["while equal-frequency binning variable c"]
    with pytest.raises(TypeError) as err:
        Bins.FreqBin(X, spec_value=None)
    assert not getattr(err.value, "__notes__", None)  # judged before any variable


@pytest.fixture
def table():
    rng = np.random.default_rng(7)
    n = 400
    return pd.DataFrame(
        {
            "x1": rng.normal(size=n),
            "x2": np.where(rng.random(n) < 0.1, -999.0, rng.integers(0, 30, n).astype(float)),
            "x3": np.where(rng.random(n) < 0.1, np.nan, rng.exponential(size=n)),
        }
    )


def test_pool_form_equals_single_process(table, capsys):
    kwargs = dict(freqBin_cnt=5, spec_value={"x2": ["{-999}"]})
    single = Bins.FreqBin(table, **kwargs)
    capsys.readouterr()
    pooled = Bins.FreqBin_mp(table, cores=2, **kwargs)
    assert pooled == single and list(pooled) == list(table.columns)
    out = capsys.readouterr().out
    assert out.startswith("        Completion:0/3...") and out.endswith("  3/3...\n")
    assert multiprocessing.active_children() == []


def test_categories_of_a_real_table(hmeq):
    X, y = hmeq[["JOB", "REASON", "LOAN"]], hmeq["BAD"]
    kwargs = dict(y=y, freqBin_cnt=4, order_cate_vars={"REASON": None}, unorder_cate_vars={"JOB": 0.05})
    bins = Bins.FreqBin(X, **kwargs)
    assert Bins.FreqBin_mp(X, cores=2, **kwargs) == bins
    assert Bins.is_cate_bins(bins["JOB"]) and Bins.is_cate_bins(bins["REASON"])
    assert Bins.is_cate_bins(bins["LOAN"]) is None
    stats = Bins.get_bins_stats(X, y, bins)
    for name, stat in stats.items():
        assert stat["Quantity"].sum() == len(X), name
        assert stat["Event"].sum() == y.sum(), name


class Clock:
    """A stand-in for the datetime class whose now() walks through given seconds."""

    def __init__(self, seconds):
        self.seconds = iter(seconds)

    def now(self):
        return pd.Timestamp("2024-01-01") + pd.Timedelta(seconds=next(self.seconds))


@pytest.mark.parametrize(
    "seconds, out",
    [
        ([0, 15.9, 15.95, 25], "        Completion:0/3...  3/3...\n"),
        ([0, 16, 20, 32.5], "        Completion:0/3...  1/3...  3/3...\n"),
        ([0, 16, 32.1, 33], "        Completion:0/3...  1/3...  2/3...  3/3...\n"),
        ([0, 1, 2, 40], "        Completion:0/3...  3/3...\n"),
    ],
)
def test_progress_segments_at_most_every_sixteen_seconds(recorded_worker, monkeypatch, capsys, seconds, out):
    monkeypatch.setattr(Bins, "datetime", Clock(seconds))
    Bins.FreqBin(pd.DataFrame({c: [1.0] for c in "abc"}))
    assert capsys.readouterr().out == out


def test_pool_form_failure_leaves_nothing_behind(table, capsys):
    threads = threading.active_count()
    with pytest.raises(TypeError) as err:
        # A setting that fails in x1's worker, a category order holding a member that is no category (a bin
        # count that is no number, special values and an order that are no list are refused before the pool
        # opens).
        Bins.FreqBin_mp(table, order_cate_vars={"x1": [[1]]}, cores=2)
    assert err.value.__notes__[-1] == "while equal-frequency binning variable x1"
    assert err.value.__notes__.count("while equal-frequency binning variable x1") == 1
    assert capsys.readouterr().out.endswith("  3/3...\n")
    assert multiprocessing.active_children() == []
    assert threading.active_count() == threads
    with pytest.raises(ValueError):
        Bins.FreqBin_mp(table, cores=0)
    assert threading.active_count() == threads


@pytest.mark.parametrize("cpus, freq_workers, other_workers", [(8, 8, 7), (1, 1, 1), (None, 1, 1)])
def test_default_pool_sizes(monkeypatch, capsys, cpus, freq_workers, other_workers):
    # All processors for the equal-frequency bins, one left to the caller by the other pools.
    sizes = []

    def pool(size):
        sizes.append(size)
        return multiprocessing.Pool(1)

    monkeypatch.setattr(Bins, "Pool", pool)
    monkeypatch.setattr(Bins.os, "cpu_count", lambda: cpus)
    no_columns = pd.DataFrame(index=[0])
    Bins.FreqBin_mp(no_columns)
    stat = pd.DataFrame({"Bins": ["[1.0,2.0]"], "woe": [0.5]})
    Bins.trans_woe_value_mp(pd.DataFrame({"a": [1.0]}), {"a": stat})
    Bins.OptBin_mp(no_columns, pd.Series([0]))
    Bins.MonoSuggest_mp({"t": no_columns}, {"t": pd.Series([0])}, train_name="t")
    assert sizes == [freq_workers] + [other_workers] * 3


def test_pool_form_under_spawn(table, monkeypatch, capsys):
    single = Bins.FreqBin(table, freqBin_cnt=4)
    context = multiprocessing.get_context("spawn")
    monkeypatch.setattr(Bins, "Pool", context.Pool)
    monkeypatch.setattr(Bins, "Manager", context.Manager)
    assert Bins.FreqBin_mp(table, freqBin_cnt=4, cores=2) == single


def test_no_weights_bin_as_unit_weights(hmeq, capsys):
    X = hmeq[["LOAN", "MORTDUE", "YOJ", "CLAGE", "DEBTINC"]]
    kwargs = dict(freqBin_cnt=10, default_spec_value=["{-999}"], spec_value={"YOJ": ["{0}"]})
    np.random.seed(5)
    unweighted = Bins.FreqBin(X, **kwargs)
    np.random.seed(5)
    assert Bins.FreqBin(X, weight=pd.Series(1, index=X.index), **kwargs) == unweighted
    assert unweighted["YOJ"][-2:] == ["{0}", "{None}"]


def _freqbin_call(pooled, **settings):
    """The single-process call or its pooled form on two workers, with JOB as a category."""
    settings["unorder_cate_vars"] = {"JOB": None}
    if pooled:
        settings["cores"] = 2
    return (Bins.FreqBin_mp if pooled else Bins.FreqBin), settings


@pytest.mark.parametrize("pooled", [False, True], ids=["FreqBin", "FreqBin_mp"])
def test_rows_without_a_weight_shape_no_cut(hmeq, capsys, pooled):
    # Every fifth row has no weight: its value is neither a cut point nor rounded with the others.
    d = hmeq.sample(800, random_state=0)
    w = pd.Series(1.0, index=d.index)
    w.iloc[::5] = np.nan
    kept = w.notna()
    X = d[["DEBTINC", "LOAN", "JOB"]]
    driver, settings = _freqbin_call(pooled, freqBin_cnt=5)
    with_missing = driver(X, d.BAD, weight=w, **settings)
    assert with_missing == driver(X[kept], d.BAD[kept], **settings)
    assert with_missing["DEBTINC"][0] == "[1.57,29.15)"
    capsys.readouterr()


@pytest.mark.parametrize("pooled", [False, True], ids=["FreqBin", "FreqBin_mp"])
@pytest.mark.parametrize("given", [list, np.asarray], ids=["list", "array"])
def test_weights_by_position_bin_as_the_same_weights_in_a_series(hmeq, capsys, pooled, given):
    # Row labels that are no positions: a list or an array pairs with the rows in their order.
    d = hmeq.sample(600, random_state=1)
    w = pd.Series(np.random.default_rng(3).uniform(0.2, 5.0, len(d)), index=d.index)
    w.iloc[::7] = np.nan
    X = d[["DEBTINC", "LOAN", "JOB"]]
    driver, settings = _freqbin_call(pooled, freqBin_cnt=6)
    by_label = driver(X, d.BAD, weight=w, **settings)
    assert driver(X, d.BAD, weight=given(w.tolist()), **settings) == by_label
    assert by_label != driver(X, d.BAD, **settings)  # the weights shape the bins


@pytest.mark.parametrize("call", ["FreqBin", "FreqBin_mp", "OptBin"])
@pytest.mark.parametrize("given", [list, np.asarray], ids=["list", "array"])
def test_weights_by_position_of_another_length_are_refused_naming_weight(table, capsys, call, given):
    weight = given([1.0] * (len(table) - 1))
    run = {"FreqBin": lambda: Bins.FreqBin(table, weight=weight),
           "FreqBin_mp": lambda: Bins.FreqBin_mp(table, weight=weight, cores=2),
           "OptBin": lambda: Bins.OptBin(table, pd.Series([0, 1] * 200), weight_dats=weight)}[call]
    with pytest.raises(ValueError) as info:
        run()
    data = "x" if call == "OptBin" else "X"  # OptBin judges the weights column by column
    assert str(info.value) == Glosset["3161"] % ("weight", len(table) - 1, data, len(table))


@pytest.mark.parametrize("twice, once", [
    (["{0}", "{0}"], ["{0}"]),
    (["{0}", "{-1}", "{0}", "{-1}"], ["{0}", "{-1}"]),
    ([["{0}", "{-1}"], ["{-1}", "{0}"]], [["{0}", "{-1}"]]),
])
@pytest.mark.parametrize("by_variable", [False, True], ids=["default_spec_value", "spec_value"])
def test_a_special_value_label_given_twice_is_one_bin(hmeq, capsys, twice, once, by_variable):
    X, y = hmeq[["DELINQ"]].iloc[:800], hmeq["BAD"].iloc[:800]

    def bins(labels):
        given = {"spec_value": {"DELINQ": labels}} if by_variable else {"default_spec_value": labels}
        return Bins.FreqBin(X, y, **given)["DELINQ"]

    assert bins(twice) == bins(once)
    assert bins(twice)[-len(once) - 1:] == once + ["{None}"]
