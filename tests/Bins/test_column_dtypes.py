"""Columns of pandas' own dtypes (nullable integers and booleans, string, category) with and without a
missing value: every value reaches the same bin on every path, binned as categories (the bin
cate_to_cateBin gives the value as iterating the column yields it) and binned as numbers (a True/False
column counting as 0/1)."""
import contextlib
import io
import pickle

import numpy as np
import pandas as pd
import pytest

from quorvex import Bins, Brevant, Category, Cutter

Y = pd.Series([1, 0, 0, 1, 0, 1, 0, 0] * 12)

CATEGORY_COLUMNS = {
    "Int64": ([1, 2, 3, 1, 2, 3, 3, 1], "Int64"),
    "boolean": ([True, False, True, False, True, True, False, False], "boolean"),
    "string": (list("abcabcca"), "string"),
    "category of ints": ([1, 2, 3, 1, 2, 3, 3, 1], "category"),
    "category of floats": ([1.5, 2.0, 3.25, 1.5, 2.0, 3.25, 3.25, 1.5], "category"),
    "category of texts": (list("abcabcca"), "category"),
}


def column(values, dtype, missing):
    values = list(values) * 12
    if missing:
        for at in (3, 11, 20):
            values[at] = None
    return pd.Series(values, dtype=dtype)


def quiet(call, *args, **kw):
    with contextlib.redirect_stdout(io.StringIO()):
        return call(*args, **kw)


def text(bin_):
    return str(bin_)


@pytest.mark.parametrize("missing", [False, True], ids=["complete", "with a missing value"])
@pytest.mark.parametrize("kind", CATEGORY_COLUMNS)
@pytest.mark.parametrize("binning", ["FreqBin", "OptBin"])
def test_categories_of_every_dtype_agree_with_the_value_lookup_on_every_path(binning, kind, missing):
    col = column(*CATEGORY_COLUMNS[kind], missing)
    X = pd.DataFrame({"c": col})
    if binning == "FreqBin":
        bins = quiet(Bins.FreqBin, X, Y, unorder_cate_vars={"c": None}, freqBin_cnt=3)["c"]
    else:
        bins = quiet(Bins.OptBin, X, Y, unorder_cate_vars={"c": None}, default_distr_min=0.05)["c"]
    expected = [Category.cate_to_cateBin(v, bins) for v in col]
    assert None not in expected and ("{None}" in bins) is missing

    stats = Bins.get_bins_stats(X, Y, {"c": bins})["c"]
    counted = dict(zip(map(text, stats["Bins"]), stats["Quantity"]))
    assert counted == pd.Series([text(b) for b in expected]).value_counts().to_dict()

    woe_of = dict(zip(map(text, stats["Bins"]), stats["woe"]))
    assert Bins.trans_woe_value(X, {"c": stats})["c"].tolist() == [woe_of[text(b)] for b in expected]

    points = np.arange(len(stats)) * 10.0 + 10.0
    card = {"c": pd.DataFrame({"Bins": stats["Bins"], "Points": points})}
    points_of = dict(zip(map(text, stats["Bins"]), points))
    want = [points_of[text(b)] for b in expected]
    assert Brevant.get_X_score(card, X)[0]["c"].tolist() == want
    assert [Brevant.get_row_score(card, {"c": v}) for v in col] == want


def test_the_issue_example_of_a_nullable_integer_column():
    col = pd.Series([1, 2, 1, None], dtype="Int64")
    y = pd.Series([1, 0, 0, 1])
    bins = ["<1>", "<2,None>"]
    assert list(Category.cate_to_cateBin(col, bins)) == ["<1>", "<2,None>", "<1>", "<2,None>"]
    stats = Bins.get_bins_stats(pd.DataFrame({"c": col}), y, {"c": bins})["c"]
    assert stats["Bins"].tolist() == bins and stats["Quantity"].tolist() == [2, 2]
    as_objects = Bins.get_bins_stats(pd.DataFrame({"c": col.astype(object)}), y, {"c": bins})
    assert Bins.trans_woe_value(pd.DataFrame({"c": col}), as_objects)["c"].tolist() == [0.0] * 4
    card = {"c": pd.DataFrame({"Bins": bins, "Points": [10.0, 20.0]})}
    assert Brevant.get_X_score(card, pd.DataFrame({"c": col}))[0]["c"].tolist() == [10.0, 20.0, 10.0, 20.0]


@pytest.mark.parametrize("missing", [np.datetime64("NaT"), np.timedelta64("NaT"), pd.NaT, pd.NA])
def test_every_missing_scalar_takes_the_none_bin(missing):
    assert Category.cate_to_cateBin(missing, ["<a>", "{None}"]) == "{None}"
    assert Category.cate_to_cateBin(pd.Series([missing, "a"], dtype=object), ["<a>", "{None}"]).tolist() == [
        "{None}", "<a>"]


# Binned as numbers, a column of these dtypes gives the bins, statistics, WOE, suggestion and points
# of the same values given as int64 0/1 (missing values as NaN).
TRUTHS = [True, False, None, True, True, False, True, False]
NUMBER_COLUMNS = {
    "boolean": pd.Series(TRUTHS * 5, dtype="boolean"),
    "objects read from a CSV": pd.read_csv(io.StringIO("i,b\n" + "".join(
        f"{i},{'' if t is None else t}\n" for i, t in enumerate(TRUTHS * 5))))["b"],
    "Int64": pd.Series([None if t is None else int(t) for t in TRUTHS] * 5, dtype="Int64"),
    "ints as objects": pd.Series([None if t is None else int(t) for t in TRUTHS] * 5, dtype=object),
}
Y_NUM = pd.Series([1, 0, 0, 1, 0, 1, 1, 0, 0, 1] * 4)


def number_paths(col):
    X = pd.DataFrame({"b": col})
    freq = quiet(Bins.FreqBin, X, freqBin_cnt=2)["b"]
    opt = quiet(Bins.OptBin, X, Y_NUM, default_distr_min=0.05)["b"]
    suggestion = quiet(Bins.MonoSuggest, {"train": X}, {"train": Y_NUM})["b"]
    stats = Bins.get_bins_stats(X, Y_NUM, {"b": list(opt)})["b"]
    woe = Bins.trans_woe_value(X, {"b": stats})["b"].tolist()
    card = {"b": pd.DataFrame({"Bins": stats["Bins"], "Points": np.arange(len(stats)) * 10.0})}
    scores = Brevant.get_X_score(card, X)[0]["b"].tolist()
    return freq, opt, suggestion, stats, woe, scores


# A 0/1 column is its own square: the U-shape fit of the suggestion is rank-deficient, as it should be.
@pytest.mark.filterwarnings("ignore::statsmodels.tools.sm_exceptions.SingularMatrixWarning")
@pytest.mark.parametrize("kind", NUMBER_COLUMNS)
def test_true_false_and_nullable_columns_binned_as_numbers_count_as_0_and_1(kind):
    col = NUMBER_COLUMNS[kind]
    assert col.isna().sum() == 5
    reference = pd.Series([np.nan if t is None else int(t) for t in TRUTHS] * 5)
    freq, opt, suggestion, stats, woe, scores = number_paths(col)
    ref_freq, ref_opt, ref_suggestion, ref_stats, ref_woe, ref_scores = number_paths(reference)
    # The labels of whole numbers carry no decimal point, as those of an integer column do.
    assert len(opt) > 2 and "{None}" in opt
    assert [b.replace(".0", "") for b in ref_freq] == freq and [b.replace(".0", "") for b in ref_opt] == opt
    assert suggestion == ref_suggestion
    pd.testing.assert_frame_equal(stats.drop(columns="Bins"), ref_stats.drop(columns="Bins"))
    assert woe == ref_woe and scores == ref_scores


def test_a_nullable_boolean_column_cut_by_interval_bins():
    col = NUMBER_COLUMNS["boolean"]
    labels, changed, bins = Cutter.cut_by_bins(col, ["[0,1)", "[1,1]"])
    assert bins == ["[0,1)", "[1,1]", "{None}"] and changed
    assert labels.tolist() == [{True: "[1,1]", False: "[0,1)", None: "{None}"}[t] for t in TRUTHS * 5]


def _float_forms():
    rng = np.random.default_rng(7)
    values = np.round(rng.lognormal(3, 1, 400), 2)
    values[::17] = np.nan
    fresh = pd.Series(values, name="x")
    return {
        "fresh": fresh,
        # a step file's or a worker's column: an equal dtype that is not numpy's own object
        "unpickled": pickle.loads(pickle.dumps(fresh)),
        "big-endian": pd.Series(values.astype(">f8"), name="x"),
        "int64": pd.Series(np.arange(400) % 23, name="x"),
        "unpickled int64": pickle.loads(pickle.dumps(pd.Series(np.arange(400) % 23, name="x"))),
    }


@pytest.mark.parametrize("form", ["unpickled", "big-endian"])
def test_float_columns_of_every_dtype_object_round_and_count_alike(form):
    fresh, given = _float_forms()["fresh"], _float_forms()[form]
    want, got = Cutter._round_tally(fresh, []), Cutter._round_tally(given, [])
    assert np.array_equal(got[0].to_numpy(float), want[0].to_numpy(float), equal_nan=True)
    if got[1] is not None:  # counted on the way, they are the counts of the fresh column
        assert np.array_equal(got[1], want[1]) and np.array_equal(got[2], want[2]) and got[3] == want[3]


@pytest.mark.parametrize("form, like", [("unpickled", "fresh"), ("big-endian", "fresh"),
                                        ("unpickled int64", "int64")])
def test_number_columns_of_every_dtype_object_get_the_same_bins(form, like):
    forms = _float_forms()
    y = pd.Series(np.random.default_rng(8).random(400) < 0.3).astype(int)
    for given in (forms[form], forms[like]):
        given.index = y.index
    assert quiet(Bins.FreqBin, forms[form].to_frame(), freqBin_cnt=5) == \
        quiet(Bins.FreqBin, forms[like].to_frame(), freqBin_cnt=5)
    opt = [quiet(Bins.OptBin, {"t": forms[k].to_frame()}, {"t": y}, train_name="t", default_distr_min=0.05)
           for k in (form, like)]
    assert opt[0] == opt[1]


# numpy's bools held as objects, alone or beside ints or floats, with a gap or without: the binning
# and the suggestion take them as 0 and 1, as they take Python's bools and the ints 0 and 1.
def _truth_column(truth, beside, gap):
    pattern = [True, False, True, True, False, "x", "z", False, True, "gap"]
    others = {"bools alone": (True, False), "ints beside": (2, 3), "floats beside": (2.5, 4.0)}[beside]
    fill = {"x": others[0], "z": others[1], "gap": None if gap else True}
    values = [fill.get(v, v) if isinstance(v, str) else v for v in pattern] * 8
    return pd.Series([truth(v) if isinstance(v, bool) else v for v in values], dtype=object, name="b")


Y_TRUTHS = pd.Series([1, 0, 0, 1, 0, 1, 0, 0, 1, 0] * 4 + [0, 1, 0, 1, 1, 0, 0, 1, 0, 0] * 4)
TRUTH_CALLS = {
    "FreqBin": lambda X: Bins.FreqBin(X, Y_TRUTHS, freqBin_cnt=4),
    "FreqBin_mp": lambda X: Bins.FreqBin_mp(X, Y_TRUTHS, freqBin_cnt=4, cores=2),
    "OptBin": lambda X: Bins.OptBin(X, Y_TRUTHS, default_distr_min=0.05),
    "OptBin_mp": lambda X: Bins.OptBin_mp(X, Y_TRUTHS, default_distr_min=0.05, cores=2),
    "MonoSuggest": lambda X: Bins.MonoSuggest({"t": X}, {"t": Y_TRUTHS}, train_name="t"),
    "MonoSuggest_mp": lambda X: Bins.MonoSuggest_mp({"t": X}, {"t": Y_TRUTHS}, train_name="t", cores=2),
}


# A 0/1 column is its own square: the U-shape fit of the suggestion is rank-deficient, as it should be.
@pytest.mark.filterwarnings("ignore::statsmodels.tools.sm_exceptions.SingularMatrixWarning")
@pytest.mark.parametrize("gap", [False, True], ids=["complete", "with a gap"])
@pytest.mark.parametrize("beside", ["bools alone", "ints beside", "floats beside"])
@pytest.mark.parametrize("call", TRUTH_CALLS)
def test_numpy_bools_held_as_objects_count_as_python_bools_and_as_0_and_1(call, beside, gap):
    # FreqBin, OptBin and the suggestion refused np.True_ beside other numbers: "must hold numbers (ints,
    # floats or bools ...), but its column 'b' holds np.True_ (bool)".
    got = {truth: quiet(TRUTH_CALLS[call], _truth_column(truth, beside, gap).to_frame())["b"]
           for truth in (np.bool_, bool, int)}
    assert got[np.bool_] == got[bool] == got[int]
    if call.startswith("OptBin") and gap:
        assert "{None}" in got[np.bool_]
