"""Arguments the binding calls judge before any work: the worker count of the pooled calls, the
table and target of the equal-frequency bins, the bin count, bin labels that are not text, bin
lists and special-value lists of the wrong kind, the share minimum of special values, y_label,
the statistics the WOE transformation reads, a statistics table with a row no bin held, and the
target a suggestion fits."""
import math
import threading

import numpy as np
import pandas as pd
import pytest

from quorvex import Bins
from quorvex.Glosset import Glosset, LabelTypeError


@pytest.fixture
def table():
    rng = np.random.default_rng(3)
    X = pd.DataFrame({"a": rng.normal(size=120), "b": rng.integers(0, 9, size=120).astype(float)})
    y = pd.Series((rng.random(120) < 0.3).astype(int))
    return X, y


def pooled_calls(X, y):
    stats = Bins.get_bins_stats(X, y, {"a": ["[-10,0)", "[0,10]"]})
    return {
        "FreqBin_mp": lambda cores: Bins.FreqBin_mp(X, y, cores=cores),
        "OptBin_mp": lambda cores: Bins.OptBin_mp({"t": X}, {"t": y}, train_name="t", cores=cores),
        "MonoSuggest_mp": lambda cores: Bins.MonoSuggest_mp({"t": X}, {"t": y}, train_name="t", cores=cores),
        "trans_woe_value_mp": lambda cores: Bins.trans_woe_value_mp(X, stats, cores=cores),
    }


@pytest.mark.parametrize("call", ["FreqBin_mp", "OptBin_mp", "MonoSuggest_mp", "trans_woe_value_mp"])
@pytest.mark.parametrize(
    "cores, error, shown",
    [(-1, ValueError, "-1"), (0, ValueError, "0"), (2.5, ValueError, "2.5"), (math.nan, ValueError, "nan"),
     ("x", TypeError, "'x'"), (True, TypeError, "True"), ([2], TypeError, "[2]"),
     (10**400, ValueError, "about 10**400"), (-10**400, ValueError, "about -10**400")],
)
def test_a_worker_count_that_is_no_whole_number_of_one_or_more_is_refused_before_any_work(
        table, monkeypatch, call, cores, error, shown):
    opened = []
    monkeypatch.setattr(Bins, "Pool", lambda *a, **k: opened.append(a) or pytest.fail("a pool was opened"))
    monkeypatch.setattr(Bins, "Manager", lambda *a, **k: opened.append(a) or pytest.fail("a manager started"))
    threads = threading.active_count()
    with pytest.raises(error) as err:
        pooled_calls(*table)[call](cores)
    text = str(err.value)
    assert text.startswith("cores ") and shown in text
    assert "C++" not in text and "PYBIND11" not in text
    assert opened == [] and threading.active_count() == threads


def test_a_whole_float_worker_count_counts_as_that_number(table):
    X, y = table
    assert Bins.FreqBin_mp(X, y, cores=2.0) == Bins.FreqBin(X, y)


@pytest.mark.parametrize("call", ["FreqBin", "FreqBin_mp", "get_bins_stats"])
@pytest.mark.parametrize("kind", ["dict", "Series", "list"])
def test_a_table_that_is_no_dataframe_is_a_type_error_naming_X(table, call, kind):
    X, y = table
    given = {"dict": {"a": list(X["a"])}, "Series": X["a"], "list": [list(X["a"])]}[kind]
    run = {"FreqBin": lambda: Bins.FreqBin(given, y), "FreqBin_mp": lambda: Bins.FreqBin_mp(given, y, cores=1),
           "get_bins_stats": lambda: Bins.get_bins_stats(given, y, {"a": ["[-10,10]"]})}[call]
    with pytest.raises(TypeError, match=rf"^X must be a DataFrame .*got a {kind}$"):
        run()


@pytest.mark.parametrize("call", ["OptBin", "OptBin_mp"])
@pytest.mark.parametrize("several", [False, True], ids=["one table", "data sets"])
def test_a_target_given_as_a_one_column_table_is_refused_naming_y_dats_before_any_work(table, refused_before_work,
                                                                                      call, several):
    # It failed in the first variable with pandas' "Cannot construct a Series from a DataFrame".
    X, y = table
    target = y.to_frame("BAD")
    args = ({"t": X, "v": X}, {"t": y, "v": target}, None, None, "t") if several else (X, target)
    pooled = {"cores": 1} if call.endswith("_mp") else {}
    err = refused_before_work(ValueError, lambda: getattr(Bins, call)(*args, **pooled))
    assert str(err) == Glosset["3164"] % ("y_dats['v']" if several else "y_dats", "(120, 1)")
    assert not getattr(err, "__notes__", None)


@pytest.mark.parametrize("call", ["FreqBin", "FreqBin_mp", "get_bins_stats"])
def test_a_target_of_two_columns_is_the_same_value_error_naming_y_in_each_call(table, call):
    X, y = table
    two = pd.DataFrame({"p": y, "q": y})
    run = {"FreqBin": lambda: Bins.FreqBin(X, two), "FreqBin_mp": lambda: Bins.FreqBin_mp(X, two, cores=1),
           "get_bins_stats": lambda: Bins.get_bins_stats(X, two, {"a": ["[-10,10]"]})}[call]
    with pytest.raises(ValueError, match=r"^y must be one column of values, got an object of shape \(120, 2\)$"):
        run()


@pytest.mark.parametrize(
    "count, error, shown",
    [(-1, ValueError, "-1"), (0, ValueError, "0"), (0.0, ValueError, "0.0"), (0.5, ValueError, "0.5"),
     (math.nan, ValueError, "nan"), (-math.inf, ValueError, "-inf"), (math.inf, ValueError, "inf"),
     (10**400, ValueError, "about 10**400"), ("20", TypeError, "'20'"), (None, TypeError, "None"),
     (True, TypeError, "True"), (False, TypeError, "False")],
)
@pytest.mark.parametrize("call", ["FreqBin", "FreqBin_mp", "_x1FreqBin"])
def test_a_bin_count_below_one_beyond_a_float_or_no_number_is_refused_naming_freqBin_cnt(table, capsys, call,
                                                                                         count, error, shown):
    X, y = table
    run = {"FreqBin": lambda: Bins.FreqBin(X, y, freqBin_cnt=count),
           "FreqBin_mp": lambda: Bins.FreqBin_mp(X, y, freqBin_cnt=count, cores=1),
           "_x1FreqBin": lambda: Bins._x1FreqBin(X["a"], freqBin_cnt=count)}[call]
    with pytest.raises(error) as err:
        run()
    assert str(err.value).startswith("freqBin_cnt must be") and str(err.value).endswith("got " + shown)
    assert not getattr(err.value, "__notes__", None)  # judged before any variable
    assert capsys.readouterr().out == ""  # not even the progress line


FREQ_CALLS = {
    "FreqBin": lambda X, y, count: Bins.FreqBin(X, y, freqBin_cnt=count),
    "FreqBin_mp": lambda X, y, count: Bins.FreqBin_mp(X, y, freqBin_cnt=count, cores=1),
    "_x1FreqBin": lambda X, y, count: Bins._x1FreqBin(X["a"], freqBin_cnt=count),
}


@pytest.mark.parametrize("caught", [ValueError, ZeroDivisionError])
@pytest.mark.parametrize("count", [0, 0.0, -0.0, np.int64(0)], ids=repr)
@pytest.mark.parametrize("call", list(FREQ_CALLS))
def test_a_bin_count_of_zero_is_caught_as_a_value_error_and_as_a_division_by_zero(refused_before_work, table, call,
                                                                                 count, caught):
    # Refused as a ValueError naming freqBin_cnt, it escaped code that catches the division's own error.
    err = refused_before_work(caught, lambda: FREQ_CALLS[call](*table, count))
    assert isinstance(err, ValueError) and isinstance(err, ZeroDivisionError)
    assert str(err) == Glosset["4554"] % ("freqBin_cnt", repr(count))
    assert not getattr(err, "__notes__", None)


@pytest.mark.parametrize("count", [-1, 0.5, math.nan, -math.inf])
@pytest.mark.parametrize("call", list(FREQ_CALLS))
def test_a_bin_count_below_one_that_is_not_zero_divides_by_nothing(refused_before_work, table, call, count):
    err = refused_before_work(ValueError, lambda: FREQ_CALLS[call](*table, count))
    assert not isinstance(err, ZeroDivisionError)


@pytest.mark.parametrize("call", ["FreqBin", "FreqBin_mp", "OptBin", "OptBin_mp", "MonoSuggest", "MonoSuggest_mp"])
@pytest.mark.parametrize("order", ["HomeImp", b"ab", 5, {"HomeImp": 1}])
def test_ordered_categories_given_as_no_list_are_refused_naming_the_variable(table, refused_before_work, call,
                                                                           order):
    # A text was read letter by letter as the categories' order.
    X, y = table
    X = X.assign(c=np.where(X["b"] > 4, "HomeImp", "DebtCon"))
    orders = {"c": order}
    run = {
        "FreqBin": lambda: Bins.FreqBin(X, y, order_cate_vars=orders),
        "FreqBin_mp": lambda: Bins.FreqBin_mp(X, y, order_cate_vars=orders, cores=2),
        "OptBin": lambda: Bins.OptBin(X, y, order_cate_vars=orders),
        "OptBin_mp": lambda: Bins.OptBin_mp(X, y, order_cate_vars=orders, cores=2),
        "MonoSuggest": lambda: Bins.MonoSuggest({"t": X}, {"t": y}, train_name="t", order_cate_vars=orders),
        "MonoSuggest_mp": lambda: Bins.MonoSuggest_mp({"t": X}, {"t": y}, train_name="t", order_cate_vars=orders,
                                                      cores=2),
    }[call]
    err = refused_before_work(TypeError, run)
    assert str(err) == Glosset["4831"] % ("order_cate_vars", "'c'", repr(order))
    assert not getattr(err, "__notes__", None)  # judged before any variable


@pytest.mark.parametrize("call", ["MonoSuggest", "MonoSuggest_mp"])
@pytest.mark.parametrize("data_sets, error, key, shown", [
    (lambda X: {"t": [1, 2, 3]}, TypeError, "4552", ("X_dats['t']", "list")),
    (lambda X: {"t": X, "v": X["a"]}, TypeError, "4552", ("X_dats['v']", "Series")),
    (lambda X: {"t": X[["a", "b", "a"]]}, ValueError, "4201", ("X_dats['t']", 2, "'a'")),
    (lambda X: {"t": X, "v": X[["a", "b", "b"]]}, ValueError, "4201", ("X_dats['v']", 2, "'b'")),
], ids=["training set a list", "other set a column", "variable twice", "variable twice in another set"])
def test_the_data_sets_of_a_suggestion_are_tables_of_one_column_per_variable(table, refused_before_work, call,
                                                                             data_sets, error, key, shown):
    X, y = table
    pooled = {"cores": 1} if call.endswith("_mp") else {}
    err = refused_before_work(error, lambda: getattr(Bins, call)(data_sets(X), {"t": y, "v": y}, train_name="t",
                                                                  **pooled))
    assert str(err) == Glosset[key] % shown
    assert not getattr(err, "__notes__", None)  # judged before any variable


@pytest.mark.parametrize("call", ["MonoSuggest", "MonoSuggest_mp", "_x1MonoSuggest"])
@pytest.mark.parametrize("weights, kind", [([1, 2], "list"), (pd.Series([1.0, 2.0]), "Series"), ("w", "str"),
                                           (np.ones(120), "ndarray")], ids=["list", "Series", "text", "array"])
def test_weights_of_a_suggestion_that_are_no_mapping_of_data_sets_are_a_type_error_naming_w_dats(
        table, refused_before_work, call, weights, kind):
    # They failed where a data set's weights were looked up: "list indices must be integers or slices, not
    # str", or a KeyError listing every weight.
    X, y = table
    run = {"MonoSuggest": lambda: Bins.MonoSuggest({"t": X}, {"t": y}, weights, "t"),
           "MonoSuggest_mp": lambda: Bins.MonoSuggest_mp({"t": X}, {"t": y}, weights, "t", cores=1),
           "_x1MonoSuggest": lambda: Bins._x1MonoSuggest({"t": X["a"]}, {"t": y}, weights, "t")}[call]
    err = refused_before_work(TypeError, run)
    assert str(err) == Glosset["4985"] % ("w_dats", kind)
    assert not getattr(err, "__notes__", None)  # judged before any variable



@pytest.mark.parametrize("call", ["MonoSuggest", "MonoSuggest_mp", "_x1MonoSuggest"])
@pytest.mark.parametrize("given, kind", [("tables", "list"), ("targets", "list"), ("tables", "DataFrame"),
                                         ("targets", "Series")])
def test_data_sets_of_a_suggestion_that_are_no_mapping_are_a_type_error_naming_them(table, refused_before_work, call,
                                                                                    given, kind):
    # A list failed where the training set was looked up: "list indices must be integers or slices, not str".
    X, y = table
    xs = {"t": X["a"] if call == "_x1MonoSuggest" else X}
    ys = {"t": y}
    wrong = {"list": lambda m: list(m.values()), "DataFrame": lambda m: X, "Series": lambda m: y}[kind]
    if given == "tables":
        xs = wrong(xs)
    else:
        ys = wrong(ys)
    pooled = {"cores": 1} if call.endswith("_mp") else {}
    err = refused_before_work(TypeError, lambda: getattr(Bins, call)(xs, ys, None, "t", **pooled))
    if given == "targets":
        shown = ("y_dats", "target (a Series)", kind)
    elif call == "_x1MonoSuggest":
        shown = ("x_dats", "column of the variable (a Series)", kind)
    else:
        shown = ("X_dats", "table of variables (a DataFrame)", kind)
    assert str(err) == Glosset["4989"] % shown
    assert not getattr(err, "__notes__", None)  # judged before any variable

def _weights(X):
    return pd.Series(1.0 + np.arange(len(X)) % 3, index=X.index)


TRAINING_CALLS = {
    "OptBin": lambda X, y, w: Bins.OptBin(X, y, weight_dats=w, train_name="t", default_mono="A"),
    "OptBin_mp": lambda X, y, w: Bins.OptBin_mp(X, y, weight_dats=w, train_name="t", default_mono="A", cores=1),
    "MonoSuggest": lambda X, y, w: Bins.MonoSuggest(X, y, w, "t"),
    "MonoSuggest_mp": lambda X, y, w: Bins.MonoSuggest_mp(X, y, w, "t", cores=1),
    "_x1MonoSuggest": lambda X, y, w: Bins._x1MonoSuggest({k: v["a"] for k, v in X.items()}, y, w, "t"),
    "_x1OptBin": lambda X, y, w: Bins._x1OptBin({k: v["a"] for k, v in X.items()}, y, weight_dats=w,
                                                train_name="t", mono="A"),
}


@pytest.mark.parametrize("call", list(TRAINING_CALLS))
@pytest.mark.parametrize("named", [["T", "v"], ["v"], []], ids=["misspelt", "the other set alone", "empty"])
def test_weights_by_data_set_that_lack_the_training_set_are_a_key_error_naming_them(table, refused_before_work,
                                                                                    call, named):
    # The training set was silently binned and fitted without weights.
    X, y = table
    w = {k: _weights(X) for k in named}
    err = refused_before_work(KeyError, lambda: TRAINING_CALLS[call]({"t": X, "v": X}, {"t": y, "v": y}, w))
    argument = "weight_dats" if "OptBin" in call else "w_dats"
    assert err.args == (Glosset["4961"] % (argument, "'t'", repr(named), "'t'"),)
    assert not getattr(err, "__notes__", None)  # judged before any variable


@pytest.mark.parametrize("call", list(TRAINING_CALLS))
@pytest.mark.parametrize("given, counted", [({"t": None, "v": "w"}, {"t": "ones", "v": "w"}),
                                            ({"t": "w"}, {"t": "w", "v": "ones"})],
                         ids=["None under the training set", "another set left out"])
def test_none_under_the_training_set_or_another_set_left_out_counts_its_rows_once(table, capsys, call, given, counted):
    X, y = table
    columns = {"w": _weights(X), "ones": pd.Series(1.0, index=X.index), None: None}
    run = lambda weights: TRAINING_CALLS[call]({"t": X, "v": X}, {"t": y, "v": y},
                                               {k: columns[v] for k, v in weights.items()})
    np.random.seed(1)
    got = run(given)
    np.random.seed(1)
    assert got == run(counted)
    capsys.readouterr()


@pytest.mark.parametrize("call", list(TRAINING_CALLS))
@pytest.mark.parametrize("targets, shown", [({"t": None, "v": "y"}, "y_dats['t']"), (None, "y_dats")],
                         ids=["the training set's None", "None"])
def test_no_target_for_the_training_set_is_a_type_error_naming_y_dats(table, refused_before_work, call, targets,
                                                                      shown):
    # OptBin gave one bin without a word; the suggestion failed in the solver, which wants two classes.
    X, y = table
    if targets is not None:
        targets = {k: y if v == "y" else v for k, v in targets.items()}
    err = refused_before_work(TypeError, lambda: TRAINING_CALLS[call]({"t": X, "v": X}, targets, None))
    if targets is None and "Mono" in call:  # no mapping of targets, as the suggestion names any other kind
        assert str(err) == Glosset["4989"] % ("y_dats", "target (a Series)", "NoneType")
    else:
        assert str(err) == Glosset["4962"] % (shown,)
    assert not getattr(err, "__notes__", None)


@pytest.mark.parametrize("call", ["OptBin", "OptBin_mp", "_x1OptBin"])
def test_no_target_for_one_table_is_a_type_error_naming_y_dats(table, refused_before_work, call):
    X, _ = table
    run = {"OptBin": lambda: Bins.OptBin(X, None), "OptBin_mp": lambda: Bins.OptBin_mp(X, None, cores=1),
           "_x1OptBin": lambda: Bins._x1OptBin(X["a"], None)}[call]
    err = refused_before_work(TypeError, run)
    assert str(err) == Glosset["4962"] % ("y_dats",)
    assert not getattr(err, "__notes__", None)


def test_equal_frequency_bins_take_no_target(table):
    # The target only merges the categories of an unordered variable: without one, the bins stand.
    X, y = table
    assert Bins.FreqBin(X, None) == Bins.FreqBin(X, y)


def binning_calls(X, y):
    frames = {"t": X}, {"t": y}
    return {
        "FreqBin": lambda **kw: Bins.FreqBin(X, y, **kw),
        "FreqBin_mp": lambda **kw: Bins.FreqBin_mp(X, y, cores=1, **kw),
        "OptBin": lambda **kw: Bins.OptBin(X, y, **kw),
        "OptBin_mp": lambda **kw: Bins.OptBin_mp(X, y, cores=1, **kw),
        "MonoSuggest": lambda **kw: Bins.MonoSuggest(*frames, train_name="t", **kw),
        "MonoSuggest_mp": lambda **kw: Bins.MonoSuggest_mp(*frames, train_name="t", cores=1, **kw),
    }


# Categories an order leaves out go to the wildcard, which these treatments place in no bin: named, with the
# treatment, rather than met as text where numbers are binned.
@pytest.mark.parametrize("call, note", [("FreqBin", "1044"), ("FreqBin_mp", "1044"), ("OptBin", "1043"),
                                        ("OptBin_mp", "1043"), ("MonoSuggest", "1047"), ("MonoSuggest_mp", "1047")])
@pytest.mark.parametrize("treat", [None, "X", 5])
def test_categories_an_order_leaves_out_and_no_treatment_places_are_named(hmeq, capsys, call, note, treat):
    X, y = hmeq[["REASON"]], hmeq["BAD"]
    with pytest.raises(ValueError) as err:
        binning_calls(X, y)[call](order_cate_vars={"REASON": ["HomeImp"]}, default_no_wild_treat=treat)
    assert str(err.value) == Glosset["4927"] % ("'REASON'", "['HomeImp']", "['DebtCon']", repr(treat))
    assert err.value.__notes__[-1] == Glosset[note] % ("REASON",)


@pytest.mark.parametrize("call", ["FreqBin", "OptBin"])
@pytest.mark.parametrize("treat", ["M", "m", "L", "H"])
def test_categories_an_order_leaves_out_go_where_the_treatment_places_them(hmeq, capsys, call, treat):
    # HomeImp is the only category of the order: every treatment gives the wildcard, which the left-out
    # DebtCon rows became, its code.
    bins = binning_calls(hmeq[["REASON"]], hmeq["BAD"])[call](order_cate_vars={"REASON": ["HomeImp"]},
                                                              default_no_wild_treat=treat)
    assert bins == {"REASON": ["<HomeImp,**>", "{None}"]}


@pytest.mark.parametrize("call", ["FreqBin", "FreqBin_mp", "OptBin", "OptBin_mp"])
@pytest.mark.parametrize("share", ["x", True, [0.1], "0.05"])
def test_an_unordered_merge_share_that_is_no_number_is_refused_naming_the_variable(hmeq, refused_before_work, call,
                                                                                   share):
    run = binning_calls(hmeq[["LOAN", "JOB"]], hmeq["BAD"])[call]
    err = refused_before_work(TypeError, lambda: run(unorder_cate_vars={"JOB": share}))
    assert str(err) == Glosset["4926"] % ("unorder_cate_vars", "'JOB'", repr(share))
    assert not getattr(err, "__notes__", None)  # judged before any variable


@pytest.mark.parametrize("share", [None, 0.05, 0, -1, 2, np.float64(0.1)])
def test_unordered_merge_shares_that_are_numbers_or_none_bin(hmeq, capsys, share):
    bins = Bins.FreqBin(hmeq[["JOB"]], hmeq["BAD"], unorder_cate_vars={"JOB": share}, freqBin_cnt=3)["JOB"]
    assert "{None}" in bins


PER_VARIABLE = {
    "FreqBin": ["spec_value", "order_cate_vars", "unorder_cate_vars", "no_wild_treat"],
    "OptBin": ["mono", "sgst_monos", "distr_min", "rate_gain_min", "bin_cnt_max", "spec_value", "spec_distr_min",
               "spec_comb_policy", "order_cate_vars", "unorder_cate_vars", "no_wild_treat", "cust_bins"],
    "MonoSuggest": ["spec_value", "order_cate_vars"],
}


@pytest.mark.parametrize("given", [None, ["{0}"], "{0}"], ids=["None", "list", "text"])
@pytest.mark.parametrize("call, name", [(call + pooled, name) for call, names in PER_VARIABLE.items()
                                        for name in names for pooled in ["", "_mp"]])
def test_a_per_variable_setting_that_is_no_mapping_is_refused_naming_it_before_any_work(table, refused_before_work,
                                                                                       call, name, given):
    # Read with .get for each variable, it failed with an AttributeError once the first variable's turn came.
    err = refused_before_work(TypeError, lambda: binning_calls(*table)[call](**{name: given}))
    assert str(err) == Glosset["4912"] % (name, repr(given))


@pytest.mark.parametrize("call", ["MonoSuggest", "MonoSuggest_mp"])
def test_shape_suggestion_takes_unseen_categories_as_none_but_not_as_a_list(table, monkeypatch, call):
    X, y = table
    run = binning_calls(X.assign(c=np.where(X["b"] > 4, "u", "v")), y)[call]
    assert set(run(no_wild_treat=None, unorder_cate_vars=["c"])) == {"a", "b", "c"}
    monkeypatch.setattr(Bins, "Pool", lambda *a, **k: pytest.fail("a pool was opened"))
    with pytest.raises(TypeError) as err:
        run(no_wild_treat=["c"])
    assert str(err.value) == Glosset["4913"] % ("no_wild_treat", "['c']")


@pytest.mark.parametrize("order", [["DebtCon", "HomeImp"], ("HomeImp", "DebtCon"), None])
def test_ordered_categories_as_a_collection_or_none_still_bin(table, order):
    X, y = table
    X = X.assign(c=np.where(X["b"] > 4, "HomeImp", "DebtCon"))
    bins = Bins.FreqBin(X, y, order_cate_vars={"c": order})["c"]
    assert sorted(bins) == ["<DebtCon>", "<HomeImp>"]


@pytest.mark.parametrize("count", [1, 4, 4.0, 2.5, np.int64(6)])
def test_a_bin_count_of_one_or_more_still_bins(table, count):
    X, y = table
    bins = Bins.FreqBin(X, y, freqBin_cnt=count)
    assert 1 <= len(bins["a"]) <= math.ceil(count) and len(bins["b"]) >= 1


@pytest.mark.parametrize(
    "bins",
    [{"a": [20000, "[20000,89900]"]}, {"a": ["[-10,0)", 0.5]}, {"a": [["[-10,0)", 7], "[0,10]"]}],
)
def test_a_bin_label_that_is_no_text_is_a_type_error(table, bins):
    X, y = table
    with pytest.raises(TypeError, match=r"a bin label must be a str, not (int|float)") as err:
        Bins.get_bins_stats(X, y, bins)
    # Code written for the missing text methods still catches it.
    assert isinstance(err.value, AttributeError) and isinstance(err.value, LabelTypeError)
    assert err.value.__notes__ == [Glosset["4820"] % ("a",)]


BIN_LISTS_OF_NO_KIND = {"one text": "[0,3)", "a mapping": {"[0,3)": 1}, "a number": 3, "bytes": b"[0,3)"}


@pytest.mark.parametrize("kind", BIN_LISTS_OF_NO_KIND)
@pytest.mark.parametrize("call", ["get_bins_stats", "OptBin", "OptBin_mp", "_x1OptBin"])
def test_bins_that_are_no_list_of_labels_are_a_type_error_naming_the_variable(table, monkeypatch, capsys, call,
                                                                              kind):
    monkeypatch.setattr(Bins, "Pool", lambda *a, **k: pytest.fail("a pool was opened"))
    X, y = table
    bad = BIN_LISTS_OF_NO_KIND[kind]
    first = ["[-1,0)", "[0,1]"]  # "a" reaches beyond it: binned, it would be widened and written back
    bins = {"a": first, "b": bad}
    argument, run = {
        "get_bins_stats": ("bins['b']", lambda: Bins.get_bins_stats(X, y, bins)),
        "OptBin": ("cust_bins['b']", lambda: Bins.OptBin(X, y, cust_bins=bins)),
        "OptBin_mp": ("cust_bins['b']", lambda: Bins.OptBin_mp(X, y, cust_bins=bins, cores=1)),
        "_x1OptBin": ("cust_bin", lambda: Bins._x1OptBin(X["b"], y, cust_bin=bad)),
    }[call]
    with pytest.raises(TypeError) as err:
        run()
    assert str(err.value) == Glosset["4904"] % (argument, type(bad).__name__, repr(bad))
    note = {"get_bins_stats": "4820", "_x1OptBin": None}.get(call, "1043")
    assert getattr(err.value, "__notes__", []) == ([Glosset[note] % ("b",)] if note else [])
    # refused before the first variable: nothing written back, no progress line opened
    assert bins["a"] is first and first == ["[-1,0)", "[0,1]"]
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("value", [7.0, 1.0], ids=["beyond the last bin", "on its open end"])
def test_a_value_outside_the_bins_names_its_variable(table, value):
    X, y = table
    X = X.assign(a=X["a"].clip(-1, 0.5))
    bins = {"a": ["[-1,0)", "[0,1)"], "b": ["[0,9]"]}
    stats = Bins.get_bins_stats(X, y, bins)
    X.loc[5, "a"] = value
    expected = Glosset["4903"] % (value, repr("a"), bins["a"])
    with pytest.raises(KeyError) as err:
        Bins.get_bins_stats(X, y, bins)
    assert err.value.args[0] == expected
    with pytest.raises(KeyError) as err:
        Bins.trans_woe_value(X, stats)
    assert err.value.args[0] == expected


@pytest.mark.parametrize("bins", [["[nan,0.0)", "[0.0,9.0]"], ["[-9,0)", ["[0,nan]", "{-999}"]]],
                         ids=["first bound", "inside a combine bin"])
def test_a_bound_written_nan_is_refused_naming_the_label(table, bins):
    X, y = table
    nan_label = "[nan,0.0)" if bins[0].startswith("[nan") else "[0,nan]"
    with pytest.raises(ValueError) as err:
        Bins.get_bins_stats(X, y, {"a": bins})
    assert str(err.value) == Glosset["4902"] % ("X['a']", nan_label)


def test_a_label_with_a_lone_surrogate_is_a_value_error_naming_it(table):
    X, y = table
    label = "[-10,\ud800)"  # a lone surrogate: no UTF-8 form
    with pytest.raises(ValueError) as err:
        Bins.get_bins_stats(X, y, {"a": [label, "[0,10]"]})
    assert str(err.value) == Glosset["4901"] % (repr(label),)
    assert err.value.__notes__ == [Glosset["4820"] % ("a",)]


VARIABLE_NOTES = {"FreqBin": "1044", "OptBin": "1043", "MonoSuggest": "1047"}


@pytest.mark.parametrize("settings, error, key, shown", [
    ({"spec_value": {"a": "{-999}"}}, TypeError, "4905", ("spec_value['a']", "str", "'{-999}'")),
    ({"spec_value": {"a": {"{-999}": 0.1}}}, TypeError, "4905", ("spec_value['a']", "dict", "{'{-999}': 0.1}")),
    ({"spec_value": {"a": ["{-999}", "[0.0,1.0)"]}}, ValueError, "4906", ("spec_value['a']", "'[0.0,1.0)'")),
    ({"default_spec_value": ["[0.0,1.0)"]}, ValueError, "4906", ("default_spec_value", "'[0.0,1.0)'")),
    ({"spec_value": {"b": [["{-999}", "[0,3)"]]}}, ValueError, "4906", ("spec_value['b']", "'[0,3)'")),
    ({"spec_value": {"a": [-999]}}, TypeError, "4557", ("int", "-999")),
], ids=["text", "mapping", "interval", "default interval", "interval in a list", "number"])
@pytest.mark.parametrize("call", ["FreqBin", "FreqBin_mp", "OptBin", "OptBin_mp", "MonoSuggest", "MonoSuggest_mp"])
def test_special_values_of_the_wrong_kind_are_refused_before_any_variable(table, monkeypatch, capsys, call,
                                                                          settings, error, key, shown):
    monkeypatch.setattr(Bins, "Pool", lambda *a, **k: pytest.fail("a pool was opened"))
    with pytest.raises(error) as err:
        binning_calls(*table)[call](**settings)
    assert str(err.value) == Glosset[key] % shown
    assert capsys.readouterr().out == ""  # refused before the progress line opened
    # with the note the variable's turn would have given it
    variable = "b" if "b" in settings.get("spec_value", {}) else "a"
    assert err.value.__notes__ == [Glosset[VARIABLE_NOTES[call.removesuffix("_mp")]] % (variable,)]


@pytest.mark.parametrize("call, argument", [
    (lambda x, y, s: Bins._x1FreqBin(x, spec_value=s), "spec_value"),
    (lambda x, y, s: Bins._x1OptBin(x, y, spec_value=s), "spec_value"),
    (lambda x, y, s: Bins._x1Bin(x, y, spec_value=s), "spec_value"),
    (lambda x, y, s: Bins._x1MonoSuggest({"t": x}, {"t": y}, None, "t", s), "spec_value"),
], ids=["_x1FreqBin", "_x1OptBin", "_x1Bin", "_x1MonoSuggest"])
def test_the_one_variable_workers_judge_their_special_values(table, call, argument):
    X, y = table
    with pytest.raises(TypeError) as err:
        call(X["a"], y, "{-999}")
    assert str(err.value) == Glosset["4905"] % (argument, "str", "'{-999}'")
    with pytest.raises(ValueError) as err:
        call(X["a"], y, ["{x}"])
    assert str(err.value).startswith(Glosset["4907"].rsplit(": ", 1)[0] % (argument, "'{x}'"))


VARIABLE_A = [Glosset["1043"] % ("a",)]


@pytest.mark.parametrize("settings, error, key, shown, notes", [
    ({"default_spec_distr_min": 2.0, "default_spec_comb_policy": "A"}, ValueError, "4929",
     ("default_spec_distr_min", "2.0", "'A'"), VARIABLE_A),
    ({"default_spec_distr_min": float("nan")}, ValueError, "4908", ("default_spec_distr_min", "nan"), []),
    ({"default_spec_distr_min": "0.1"}, TypeError, "4908", ("default_spec_distr_min", "'0.1'"), []),
    ({"default_spec_distr_min": {"{-999}": 1.5}, "default_spec_comb_policy": "B"}, ValueError, "4928",
     ("default_spec_distr_min", "'{-999}'", "1.5", "'B'"), VARIABLE_A),
    ({"spec_distr_min": {"a": 3}, "spec_comb_policy": {"a": {"{-999}": "S"}}}, ValueError, "4928",
     ("spec_distr_min", "'{-999}'", "3", "'S'"), VARIABLE_A),
    ({"spec_distr_min": {"a": {"{-999}": True}}}, TypeError, "4909", ("spec_distr_min['a']", "'{-999}'", "True"),
     VARIABLE_A),
], ids=["above one under policy A", "NaN", "text", "mapping above one under B", "variable's above one under S",
        "variable's bool"])
@pytest.mark.parametrize("call", ["OptBin", "OptBin_mp"])
def test_the_share_minimum_of_special_values_is_a_share(table, monkeypatch, capsys, call, settings, error, key,
                                                        shown, notes):
    monkeypatch.setattr(Bins, "Pool", lambda *a, **k: pytest.fail("a pool was opened"))
    X, y = table
    X = X.assign(a=X["a"].where(X.index % 10 != 0, -999.0))
    with pytest.raises(error) as err:
        binning_calls(X, y)[call](default_spec_value=["{-999}"], **settings)
    assert str(err.value) == Glosset[key] % shown
    assert capsys.readouterr().out == ""
    assert getattr(err.value, "__notes__", []) == notes


@pytest.mark.parametrize("policy", ["A", "B", "S"])
@pytest.mark.parametrize("call", [
    lambda x, y, **k: Bins._x1OptBin(x, y, **k),
    lambda x, y, **k: Bins._x1Bin(x, y, **k).bins,
], ids=["_x1OptBin", "_x1Bin"])
def test_a_policy_that_repeats_its_merges_refuses_a_share_above_1_naming_the_group(table, call, policy):
    X, y = table
    x = X["a"].where(X.index % 10 != 0, -999.0)
    with pytest.raises(ValueError) as err:
        call(x, y, spec_value=["{-999}"], spec_distr_min={"{-999}": 1.01},
             spec_comb_policy={"{-999}": policy})
    assert str(err.value) == Glosset["4928"] % ("spec_distr_min", "'{-999}'", "1.01", repr(policy))
    # A share of 1 is every row: the bin takes in every other.
    bins = call(x, y, spec_value=["{-999}"], spec_distr_min={"{-999}": 1}, spec_comb_policy={"{-999}": policy})
    assert len(bins) == 1 and "{-999}" in bins[0]


# A share below 0 merges nothing; one above 1 (an infinity too) merges once under a policy that merges once.
@pytest.mark.parametrize("share, merged", [(0, False), (0.05, False), (0.5, True), (1, True), (None, False),
                                           ({"{-999}": 0.2, "{-998}": None}, True), (-0.5, False),
                                           (-float("inf"), False), (1.5, True), (float("inf"), True),
                                           ({"{-999}": 7}, True)])
@pytest.mark.parametrize("policy", ["F", "a", "L", "M"])
def test_shares_under_a_policy_that_merges_once_still_bin(table, share, merged, policy):
    X, y = table
    X = X.assign(a=X["a"].where(X.index % 10 != 0, -999.0))  # a tenth of the rows
    bins = Bins._x1OptBin(X["a"], y, spec_value=["{-999}"], default_spec_distr_min=share,
                          default_spec_comb_policy=policy)
    assert ("{-999}" in bins) != merged
    # Merged once, into one ordinary bin: the other ordinary bins stay as they were.
    assert sum(isinstance(b, list) for b in bins) == merged
    if merged:
        assert [b for b in bins if isinstance(b, list)][0][-1] == "{-999}"


Y_LABELS = {"no event": ({"unevent": 0}, ValueError), "no non-event": ({"event": 1}, ValueError),
            "one value": ({"unevent": 1, "event": 1}, ValueError), "a list": ([0, 1], TypeError),
            "a text": ("event", TypeError),
            "values that cannot be compared": ({"unevent": np.array([0, 1]), "event": np.array([1, 0])}, ValueError)}


def y_label_calls(X, y):
    frames = {"t": X}, {"t": y}
    return {
        "get_bins_stats": lambda lab: Bins.get_bins_stats(X, y, {"a": ["[-10,0)", "[0,10]"]}, y_label=lab),
        "FreqBin": lambda lab: Bins.FreqBin(X, y, y_label=lab),
        "FreqBin_mp": lambda lab: Bins.FreqBin_mp(X, y, y_label=lab, cores=1),
        "OptBin": lambda lab: Bins.OptBin(X, y, y_label=lab),
        "OptBin_mp": lambda lab: Bins.OptBin_mp(X, y, y_label=lab, cores=1),
        "_x1Bin": lambda lab: Bins._x1Bin(X["a"], y, y_label=lab),
        "MonoSuggest": lambda lab: Bins.MonoSuggest(*frames, train_name="t", y_label=lab),
        "MonoSuggest_mp": lambda lab: Bins.MonoSuggest_mp(*frames, train_name="t", y_label=lab, cores=1),
    }


@pytest.mark.parametrize("kind", Y_LABELS)
@pytest.mark.parametrize("call", ["get_bins_stats", "FreqBin", "FreqBin_mp", "OptBin", "OptBin_mp", "_x1Bin",
                                  "MonoSuggest", "MonoSuggest_mp"])
def test_a_y_label_without_its_two_values_names_y_label(table, monkeypatch, capsys, call, kind):
    monkeypatch.setattr(Bins, "Pool", lambda *a, **k: pytest.fail("a pool was opened"))
    y_label, error = Y_LABELS[kind]
    with pytest.raises(error) as err:
        y_label_calls(*table)[call](y_label)
    assert str(err.value) == Glosset["4911"] % (repr(y_label),)
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("call", ["trans_woe_value", "trans_woe_value_mp", "bins_stats_to_IV"])
@pytest.mark.parametrize("bins_stats", [None, [], "stats"])
def test_bins_stats_that_is_no_mapping_is_a_type_error_naming_it(table, monkeypatch, call, bins_stats):
    monkeypatch.setattr(Bins, "Pool", lambda *a, **k: pytest.fail("a pool was opened"))
    X, _ = table
    run = {"bins_stats_to_IV": lambda: Bins.bins_stats_to_IV(bins_stats)}.get(
        call, lambda: getattr(Bins, call)(X, bins_stats))
    with pytest.raises(TypeError) as err:
        run()
    assert str(err.value) == Glosset["4910"] % (repr(bins_stats),)


@pytest.mark.parametrize("suggestions, stats, error, key, shown", [
    ([1, 2], {}, TypeError, "4912", ("mono_suggests", "[1, 2]")),
    (None, {}, TypeError, "4912", ("mono_suggests", "None")),
    ({"a": ("L+", 1)}, [1, 2], TypeError, "4987", ("list",)),
    ({"a": ("L+", 1)}, None, TypeError, "4987", ("NoneType",)),
    ({"a": ("L+", 1)}, "stats", TypeError, "4987", ("str",)),
    ({"a": ("L+", 1)}, {"train": [1]}, TypeError, "4988", ("'train'", "list")),
], ids=["suggestions a list", "suggestions None", "statistics a list", "statistics None", "statistics a text",
        "a data set's statistics a list"])
def test_event_rates_of_inputs_that_are_no_mappings_are_a_type_error_naming_them(suggestions, stats, error, key,
                                                                                 shown):
    # They failed with an AttributeError on .items or a TypeError on a list's indices.
    with pytest.raises(error) as err:
        Bins.MonoSuggest_EventProba(suggestions, stats)
    assert str(err.value) == Glosset[key] % shown


@pytest.mark.parametrize("call", ["trans_woe_value", "trans_woe_value_mp"])
@pytest.mark.parametrize("entry", [None, [1], {"Bins": ["[-10,0)"]}])
def test_a_statistics_entry_that_is_no_table_is_a_type_error_naming_the_variable_before_any_work(
        table, monkeypatch, call, entry):
    # None failed with an AttributeError on .copy, a list with a TypeError on its indices, after the
    # variables before it were transformed.
    monkeypatch.setattr(Bins, "Pool", lambda *a, **k: pytest.fail("a pool was opened"))
    X, y = table
    stats = Bins.get_bins_stats(X, y, {"a": ["[-10,0)", "[0,10]"], "b": ["[0,4)", "[4,9]"]})
    stats["b"] = entry
    with pytest.raises(TypeError) as err:
        getattr(Bins, call)(X, stats)
    assert str(err.value) == Glosset["4914"] % ("'b'", repr(entry))
    assert err.value.__notes__ == [Glosset["1045"] % ("b",)]


@pytest.mark.parametrize("call", ["trans_woe_value", "trans_woe_value_mp"])
def test_no_variable_to_transform_gives_a_table_of_the_rows_without_columns(table, call):
    # pandas refused to join no column ("No objects to concatenate").
    X, _ = table
    got = getattr(Bins, call)(X, {})
    assert got.shape == (len(X), 0) and got.index.equals(X.index)


@pytest.mark.parametrize("bins", [None, ["[-10,10]"]])
def test_bins_that_are_no_mapping_are_refused_naming_bins_before_any_count(table, bins):
    X, y = table
    with pytest.raises(TypeError) as err:
        Bins.get_bins_stats(X, y, bins)
    assert str(err.value) == Glosset["4912"] % ("bins", repr(bins))


@pytest.fixture
def category_stats():
    X = pd.DataFrame({"c": ["a", "b", "c", "a", "b", "d"]})
    y = pd.Series([0, 1, 0, 1, 0, 1])
    stats = Bins.get_bins_stats(X, y, {"c": ["<a,b>", "<c>"]})
    assert stats["c"][Glosset["Bins"]].isna().sum() == 1  # "d": no bin held it
    return X, stats


@pytest.mark.parametrize("call", ["trans_woe_value", "trans_woe_value_mp", "_x1trans_woe_value"])
def test_a_category_only_the_row_without_a_bin_held_is_a_key_error_naming_it(category_stats, call):
    X, stats = category_stats
    run = {"trans_woe_value": lambda: Bins.trans_woe_value(X, stats),
           "trans_woe_value_mp": lambda: Bins.trans_woe_value_mp(X, stats, cores=1),
           "_x1trans_woe_value": lambda: Bins._x1trans_woe_value(X["c"], stats["c"])}[call]
    with pytest.raises(KeyError) as err:
        run()
    assert "'d'" in str(err.value) and "c" in str(err.value) and "NoneType" not in str(err.value)


def test_categories_a_bin_holds_take_its_woe_beside_a_row_without_a_bin(category_stats):
    X, stats = category_stats
    table = stats["c"]
    woe = Bins.trans_woe_value(X[X["c"] != "d"], stats, sync_bins=False)["c"].tolist()
    by_bin = dict(zip(table[Glosset["Bins"]].astype(str), table["woe"]))
    assert woe == [by_bin["<a,b>"], by_bin["<a,b>"], by_bin["<c>"], by_bin["<a,b>"], by_bin["<a,b>"]]


@pytest.fixture
def missing_target():
    rng = np.random.default_rng(0)
    X = pd.DataFrame({"a": rng.normal(size=200)}, index=range(100, 300))
    y = pd.Series((rng.random(200) < 0.3).astype(float), index=X.index)
    y.loc[105] = np.nan
    return X, y


@pytest.mark.parametrize("call", ["MonoSuggest", "MonoSuggest_mp", "_x1MonoSuggest"])
def test_a_fitted_row_without_a_target_names_the_data_set_the_row_and_the_variable(missing_target, call):
    X, y = missing_target
    run = {"MonoSuggest": lambda: Bins.MonoSuggest({"tr": X}, {"tr": y}, train_name="tr"),
           "MonoSuggest_mp": lambda: Bins.MonoSuggest_mp({"tr": X}, {"tr": y}, train_name="tr", cores=1),
           "_x1MonoSuggest": lambda: Bins._x1MonoSuggest({"tr": X["a"]}, {"tr": y}, None, "tr")}[call]
    with pytest.raises(ValueError) as err:
        run()
    text = str(err.value)
    assert text.startswith("y_dats['tr'] has no target at row 105, where variable a ")
    assert "Input y" not in text


@pytest.mark.parametrize("where", ["special value", "missing value", "other data set"])
def test_a_missing_target_no_fit_reads_still_suggests(missing_target, where):
    X, y = missing_target
    X = X.copy()
    specials = []
    if where == "special value":
        X.loc[105, "a"] = -999.0
        specials = ["{-999}"]
    elif where == "missing value":
        X.loc[105, "a"] = np.nan
    if where == "other data set":  # only the training set is fitted
        got = Bins._x1MonoSuggest({"tr": X["a"], "v": X["a"]}, {"tr": y.fillna(0.0), "v": y}, None, "tr")
    else:
        got = Bins._x1MonoSuggest({"tr": X["a"]}, {"tr": y}, None, "tr", specials)
    assert isinstance(got, tuple) and got[0] in ("L+", "L-", "Uu", "Un")
