"""Every service and method a fast path stands in for, swapped once for a stand-in that behaves like
the original but is not it: the plain path runs (the stand-in is called as the plain path calls it,
or the library fits every candidate) and the results are the fast path's."""
import contextlib
import io
import types
import warnings

import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm

from regression_tables import logistic_table
from quorvex import Brevant, Bins, Category, Cutter, Index, Tessik, Tool, Wendrel
from quorvex.Glosset import Glosset


class Recorder:
    """Calls the original and records the arguments."""

    def __init__(self, original):
        self.original, self.calls, self.results = original, [], []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        self.results.append(self.original(*args, **kwargs))
        return self.results[-1]


def assert_same(a, b):
    if isinstance(a, pd.DataFrame):
        pd.testing.assert_frame_equal(a, b)
    elif isinstance(a, pd.Series):
        pd.testing.assert_series_equal(a, b)
    elif isinstance(a, np.ndarray):
        np.testing.assert_array_equal(a, b)
    elif isinstance(a, dict):
        assert list(a) == list(b)
        for k in a:
            assert_same(a[k], b[k])
    elif isinstance(a, (list, tuple)):
        assert type(a) is type(b) and len(a) == len(b)
        for x, y in zip(a, b):
            assert_same(x, y)
    elif isinstance(a, float):
        # the fast path may sum in another order: the same to the last few bits
        assert isinstance(b, float) and (a == b or np.isclose(a, b, rtol=1e-12, atol=0) or np.isnan(a) and np.isnan(b))
    else:
        assert a == b


def called(recorder):
    return len(recorder.calls) > 0


def calls_at_least(count):
    return lambda recorder: len(recorder.calls) >= count


def fitted_on_every_row(recorder):
    """Every tree made was fitted on the rows outside the special groups (the fast path fits the
    distinct values, weighted by their counts)."""
    x, _ = summary_case()
    rows = int(x.notna().sum() - (x == -999).sum())
    return recorder.results and all(tree.tree_.n_node_samples[0] == rows for tree in recorder.results)


def given_whole(rows):
    """The stand-in was handed the whole column (the fast path hands it the distinct values only)."""
    return lambda recorder: any(len(args[0]) == rows for args, _ in recorder.calls if args)


# ---------------------------------------------------------------- services of modules

VALUES = [-997.0, 9.5, 1.0, 5.0, -997.0, 12.0, np.nan, 3.0]
STATS_X = pd.DataFrame({"v": VALUES})
STATS_Y = pd.Series([1, 0, 0, 1, 0, 1, 1, 0])
STATS_W = pd.Series([1.0, 0.5, 2.0, 1.0, 1.5, 0.7, 1.0, 0.3])
NUMERIC_BINS = ["[1.0,4.0)", "[4.0,9.0)", ["[9.0,10.0]", "{-997}"], "{None}"]


def numeric_stats():
    return Bins.get_bins_stats(STATS_X, STATS_Y, {"v": list(NUMERIC_BINS)}, STATS_W)


def categorical_stats():
    X = pd.DataFrame({"job": ["a", "b", "c", "a", "b", None]})
    return Bins.get_bins_stats(X, pd.Series([1, 0, 0, 1, 1, 0]), {"job": ["<a>", "<b,c>", "{None}"]})


def woe_table():
    stats = Bins.get_bins_stats(STATS_X, STATS_Y, {"v": list(NUMERIC_BINS)}, STATS_W)
    return Bins.trans_woe_value(pd.DataFrame({"v": VALUES[::-1], "u": VALUES}), stats)


def summary_case():
    rng = np.random.default_rng(21)
    n = 3000
    x = np.round(rng.lognormal(3, 1, n), 1)
    x[rng.random(n) < 0.05] = np.nan
    x[rng.random(n) < 0.03] = -999.0
    return pd.Series(x), pd.Series((rng.random(n) < 0.2).astype(np.int64))


def one_bin():
    x, y = summary_case()
    b = Bins._x1Bin(x, y, spec_value=["{-999}"], distr_min=0.05)
    return [getattr(b, a) for a in ["x", "cnt_isv", "distr_isv", "cnt_isvy", "cnt_esv", "cnt_esvy", "distr_esv",
                                    "x_ava", "all_event", "all_unevent", "bins"]]


def shrunk():
    x, y = summary_case()
    b = Bins._x1Bin(x, y, spec_value=["{-999}"], distr_min=0.05)
    return b.shrink(Cutter.trancate_by_distr(b.distr_esv, 0.02), 5)


def freq_bins():
    x, _ = summary_case()
    return Bins._x1FreqBin(x, spec_value=["{-999}"])


def suggestion():
    rng = np.random.default_rng(5)
    x = pd.Series(rng.normal(size=2000)).where(rng.random(2000) > 0.03, -999.0)
    y = pd.Series((rng.random(2000) < 1 / (1 + np.exp(-(x.clip(-3, 3) ** 2 - 1)))).astype(int))
    return Bins._x1MonoSuggest({"train": x, "test": x}, {"train": y, "test": y}, spec_value=["{-999}"])


def cut_shares():
    x, _ = summary_case()
    return Cutter.freq_cut(x, 0.1, 0.05, spec_value=["{-999}"])


TEXTS = pd.Series(["b", "a", "c", None, "a", "d", "b", "xx", "a", "c"] * 30)
TEXT_Y = pd.Series(([1, 0, 0, 1, 1, 0, 0, 1, 0, 1] * 30))


def encoded():
    return Category.cate_to_num(TEXTS.copy(), y=TEXT_Y)


def encoded_and_combined():
    return Category.cate_to_num(TEXTS.copy(), y=TEXT_Y, unorder_combine_thv=0.15)


# A target of texts read by y_label: the table calls code it once and hand the codes to every variable.
LABELS = {"unevent": "good", "event": "bad"}


def text_target_table():
    rng = np.random.default_rng(8)
    n = 600
    X = pd.DataFrame({"job": rng.choice(np.array(["a", "b", "c", "d", None], dtype=object), n),
                      "home": rng.choice(["own", "rent", "other"], n),
                      "x": np.round(rng.normal(size=n), 2)}, index=range(1000, 1000 + n))
    risk = 0.15 + 0.25 * (X["job"] == "a") + 0.1 * (X["x"] > 0.5)
    y = pd.Series(np.where(rng.random(n) < risk, "bad", "good"), index=X.index, name="BAD")
    return X, y


def freq_bins_of_a_text_target():
    X, y = text_target_table()
    return Bins.FreqBin(X, y, LABELS, freqBin_cnt=4, unorder_cate_vars={"job": None, "home": 0.2})


def opt_bins_of_a_text_target():
    X, y = text_target_table()
    return Bins.OptBin({"t": X, "v": X.iloc[::2]}, {"t": y, "v": y.iloc[::2]}, LABELS, train_name="t",
                       mono={"x": "A"}, default_distr_min=0.05, unorder_cate_vars={"job": None, "home": None})


def given_the_labels(recorder):
    """The stand-in was handed the caller's labels (the fast path hands on codes under the default ones)."""
    return any(v is LABELS for args, kw in recorder.calls for v in [*args, *kw.values()])


def given_the_texts(recorder):
    """The stand-in was handed the caller's target of texts."""
    return any(args and isinstance(args[0], pd.Series) and args[0].isin(["bad"]).any() for args, _ in recorder.calls)


def card():
    def table(bins, points):
        cells = np.empty(len(bins), dtype=object)
        cells[:] = bins
        return pd.DataFrame({Glosset["Bins"]: cells, Glosset["Points"]: points}, index=range(1, len(bins) + 1))

    return {"x": table(["[1.0,4.0)", "[4.0,6.0)", "[6.0,9.0)", "[9.0,10.0]"], [303.0, 321.0, 314.0, 310.0]),
            "y": table(["<A,B,C>", "<a,b,c,**>"], [320.0, 306.0])}


def row_scores():
    c = card()
    scores = [Brevant.get_row_score(c, row) for row in
              [{"x": 5, "y": "B"}, {"x": 12, "y": "Z"}, {"x": 0.5, "y": "a"}, {"x": 7, "y": "C"}]]
    return scores, c


SERVICES = [
    # (module, name, what runs the path, what shows the plain path ran)
    (Bins, "cut_by_bins", numeric_stats, called),
    (Bins, "cut_by_bins", woe_table, called),
    (Bins, "cate_to_cateBin", categorical_stats, called),
    (Bins, "_x1trans_woe_value", woe_table, called),
    # Bins hands its own cutter no weights; the plain path a column of ones.
    (Bins, "freq_cut", freq_bins, lambda r: r.calls and all(kw["weight"] is not None for _, kw in r.calls)),
    (Bins, "auto_round_one", one_bin, called),
    (Bins, "_spec_None", one_bin, called),
    # the plain summary removes the special values from its tables, then from the rows
    (Bins, "_spec_del", one_bin, calls_at_least(2)),
    (Bins, "value_counts_weight", one_bin, called),
    (Bins, "DecisionTreeClassifier", shrunk, fitted_on_every_row),
    (Bins, "_get_gradient", suggestion, called),
    (Bins, "_U_style_map", suggestion, called),
    (Bins, "_spec_del", suggestion, called),
    (Bins, "_spec_None", suggestion, called),
    (Bins, "to_series", suggestion, called),
    (Bins, "KS", suggestion, called),
    (Tool, "value_counts_weight", cut_shares, called),
    (Tool, "_spec_None", cut_shares, called),
    (Tool, "_spec_del", cut_shares, called),
    (Category, "_spec_None", encoded, given_whole(len(TEXTS))),
    (Category, "_spec_del", encoded, given_whole(len(TEXTS))),
    (Category, "value_counts_weight", encoded_and_combined, called),
    (Category, "value_counts_weight_y", encoded, called),
    (Bins, "_x1FreqBin", freq_bins_of_a_text_target, given_the_labels),
    (Bins, "cate_to_num", freq_bins_of_a_text_target, given_the_labels),
    (Tool, "trans_y", freq_bins_of_a_text_target, given_the_labels),
    (Category, "to_series", freq_bins_of_a_text_target, given_the_texts),
    (Category, "value_counts_weight_y", freq_bins_of_a_text_target, given_the_labels),
    (Bins, "_x1OptBin", opt_bins_of_a_text_target, given_the_labels),
    (Bins, "_x1Bin", opt_bins_of_a_text_target, given_the_labels),
    (Bins, "_x1MonoSuggest", opt_bins_of_a_text_target, given_the_labels),
    (Bins, "cate_to_num", opt_bins_of_a_text_target, given_the_labels),
    # the table codes each data set's target once; each variable (and its state) again on the plain path
    (Bins, "trans_y", opt_bins_of_a_text_target, calls_at_least(12)),
    (Brevant, "cut_by_bins", row_scores, called),
    (Brevant, "cate_to_cateBin", row_scores, called),
    # asked for each variable of each of the four rows; the card's cache asks fewer times
    (Brevant, "is_cate_bins", row_scores, calls_at_least(8)),
]


@pytest.mark.parametrize("module, name, run, plain_ran", SERVICES,
                         ids=[f"{m.__name__.split('.')[-1]}.{n}-{r.__name__}" for m, n, r, _ in SERVICES])
def test_a_replaced_service_takes_the_plain_path(module, name, run, plain_ran, monkeypatch):
    np.random.seed(4)
    fast = run()
    stand_in = Recorder(getattr(module, name))
    monkeypatch.setattr(module, name, stand_in)
    np.random.seed(4)
    plain = run()
    assert plain_ran(stand_in), stand_in.calls[:2]
    assert_same(fast, plain)


def test_a_replaced_summary_method_takes_the_plain_path():
    class Counting(Bins._x1Bin):
        def _calc_data_info(self):
            self.summaries = getattr(self, "summaries", 0) + 1
            return super()._calc_data_info()

    x, y = summary_case()
    fast = Bins._x1Bin(x, y, spec_value=["{-999}"], distr_min=0.05)
    plain = Counting(x, y, spec_value=["{-999}"], distr_min=0.05)
    assert plain.summaries == 1
    for attr in ["cnt_isv", "cnt_isvy", "cnt_esv", "cnt_esvy", "distr_esv", "x_ava"]:
        pd.testing.assert_series_equal(getattr(fast, attr), getattr(plain, attr))


# ---------------------------------------------------------------- the stepwise estimators


def linear_data(seed=0, n=300):
    rng = np.random.default_rng(seed)
    X = pd.DataFrame(rng.normal(size=(n, 4)), columns=["a", "b", "c", "noise"])
    return X, 1.0 + 2.0 * X["a"] - 1.0 * X["b"] + 0.3 * X["c"] + rng.normal(size=n)


def overriding(cls, method):
    """A subclass whose `method` calls its base's: the same search, not the class's own method."""
    def again(self, *args, **kwargs):
        return getattr(super(sub, self), method)(*args, **kwargs)

    sub = type(f"{cls.__name__}{method}", (cls,), {method: again})
    return sub


def wendrel_search(cls, settings, on_instance=None):
    X, y = linear_data() if issubclass(cls, Wendrel.LinearReg) else logistic_table()
    est = cls(**settings)
    if on_instance:  # the bound method set on the estimator itself
        setattr(est, on_instance, getattr(est, on_instance))
    with contextlib.redirect_stdout(io.StringIO()), warnings.catch_warnings():
        warnings.simplefilter("ignore")
        est.fit(X, y)
    return list(est.in_vars), est.coef_


def tessik_search(cls, settings, on_instance=None):
    X, y = linear_data() if issubclass(cls, Tessik.LinearReg) else logistic_table()
    est = cls(X, y, n_core=1, iter_num=2, **settings)
    if on_instance:
        setattr(est, on_instance, getattr(est, on_instance))
    with contextlib.redirect_stdout(io.StringIO()), warnings.catch_warnings():
        warnings.simplefilter("ignore")
        chosen, model, _, table, reasons, summary = est.fit()
    return chosen, model.params, table, reasons.to_dict(), summary


WENDREL_METHODS = [
    "_set_cols", "_perf", "_check_perf", "_check_sign", "_check_pvalue", "_check_group", "_check_vif",
    "_check_corr", "_check", "_get_coef_pos_neg", "_update_cnt_in_group", "_save_cols_conflict",
    "_estimator_summ", "_report", "_add_one_var", "_add_var", "_rm_one_var", "_rm_var", "_del_one_reasons",
    "_del_reasons", "_fit",
]
TESSIK_METHODS = ["_regression", "_check", "_add_var", "_rm_var", "_del_reason"]


def families_like():
    return types.SimpleNamespace(**{k: getattr(sm.families, k) for k in dir(sm.families) if not k.startswith("__")})


def subclass_of(original):
    return type(original.__name__, (original,), {})


# (search, estimator, settings, what is swapped: ("method", name) | (module, name, stand-in maker))
ESTIMATORS = (
    [(wendrel_search, Wendrel.LogisticReg, {}, ("method", m)) for m in WENDREL_METHODS]
    + [(wendrel_search, Wendrel.LinearReg, {}, ("method", m)) for m in ["_perf", "_fit"]]
    + [(wendrel_search, Wendrel.LogisticReg, {}, (Wendrel, "Logit", Recorder)),
       (wendrel_search, Wendrel.LogisticReg, {"measure": "aic"}, (Wendrel, "Logit", Recorder)),
       (wendrel_search, Wendrel.LogisticReg, {"measure": "aic"}, (Wendrel, "GLM", Recorder)),
       (wendrel_search, Wendrel.LogisticReg, {"measure": "aic"}, (Wendrel, "families", lambda _: families_like())),
       (wendrel_search, Wendrel.LinearReg, {}, (Wendrel, "OLS", Recorder)),
       (wendrel_search, Wendrel.LinearReg, {}, (Wendrel, "WLS", Recorder)),
       (wendrel_search, Wendrel.LogisticReg, {"measure": "roc_auc"}, ("scorer", "roc_auc")),
       (wendrel_search, Wendrel.LogisticReg, {"measure": "roc_auc"}, (Index, "AUC", Recorder)),
       (wendrel_search, Wendrel.LinearReg, {"measure": "r2"}, ("scorer", "r2"))]
    + [(tessik_search, Tessik.LogisticReg, {}, ("method", m)) for m in TESSIK_METHODS]
    + [(tessik_search, Tessik.LinearReg, {}, ("method", "_regression")),
       (tessik_search, Tessik.LogisticReg, {}, (Tessik, "GLM", subclass_of)),
       (tessik_search, Tessik.LogisticReg, {}, (Tessik, "Binomial", subclass_of)),
       (tessik_search, Tessik.LogisticReg, {}, (Tessik, "logit", subclass_of)),
       (tessik_search, Tessik.LinearReg, {}, (Tessik, "sm", lambda m: types.SimpleNamespace(
           **{k: getattr(m, k) for k in dir(m) if not k.startswith("__")}))),
       (tessik_search, Tessik.LinearReg, {}, (sm, "OLS", subclass_of)),
       (tessik_search, Tessik.LogisticReg, {"measure": "roc_auc"}, ("scorer", "roc_auc")),
       (tessik_search, Tessik.LogisticReg, {"measure": "roc_auc"}, (Index, "AUC", Recorder)),
       (tessik_search, Tessik.LinearReg, {"measure": "r2"}, ("scorer", "r2"))]
    # a method set on the estimator itself comes before its class's
    + [(wendrel_search, Wendrel.LogisticReg, {}, ("instance", "_perf")),
       (wendrel_search, Wendrel.LinearReg, {}, ("instance", "_fit")),
       (tessik_search, Tessik.LogisticReg, {}, ("instance", "_check")),
       (tessik_search, Tessik.LinearReg, {}, ("instance", "_regression"))]
)


def estimator_id(row):
    search, cls, settings, swap = row
    what = swap[1] if isinstance(swap[0], str) else f"{swap[0].__name__.split('.')[-1]}.{swap[1]}"
    return f"{cls.__module__.split('.')[-1]}.{cls.__name__}-{swap[0] if isinstance(swap[0], str) else 'service'}" \
           f"-{what}-{settings.get('measure', 'default')}"


@pytest.mark.parametrize("search, cls, settings, swap", ESTIMATORS, ids=[estimator_id(r) for r in ESTIMATORS])
def test_a_swapped_part_takes_the_plain_search(search, cls, settings, swap, library_fits, monkeypatch):
    fast = search(cls, settings)
    fast_fits, library_fits["fits"] = library_fits["fits"], 0
    search(overriding(cls, "_check"), settings)
    plain_fits, library_fits["fits"] = library_fits["fits"], 0
    assert plain_fits > fast_fits
    on_instance = None
    if swap[0] == "method":
        cls = overriding(cls, swap[1])
    elif swap[0] == "instance":
        on_instance = swap[1]
    elif swap[0] == "scorer":
        monkeypatch.setitem(Index.SCORERS, swap[1], Recorder(Index.SCORERS[swap[1]]))
    else:
        module, name, stand_in = swap
        monkeypatch.setattr(module, name, stand_in(getattr(module, name)))
    plain = search(cls, settings, on_instance)
    assert library_fits["fits"] == plain_fits
    assert_same(fast, plain)


@pytest.mark.parametrize("search, cls, module", [(wendrel_search, Wendrel.LogisticReg, Wendrel),
                                                 (wendrel_search, Wendrel.LinearReg, Wendrel),
                                                 (tessik_search, Tessik.LogisticReg, Tessik)])
def test_a_replaced_vif_is_called_for_the_factors(search, cls, module, monkeypatch):
    settings = {"vif_max": 1.5}
    fast = search(cls, settings)
    stand_in = Recorder(module.VIF)
    monkeypatch.setattr(module, "VIF", stand_in)
    assert_same(search(cls, settings), fast)
    assert stand_in.calls
