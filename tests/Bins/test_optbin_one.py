"""_x1OptBin: the optimal bins of one variable over one or several data sets."""
import re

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


ENCODER = pd.Series({"a": 1, "b": 2, "c": 3, "d": 4})
SEARCHED = ["[1,3)", "[3,4]", "{-999}"]


@pytest.fixture
def services(monkeypatch):
    """The encoding, the suggestion and the search replaced by recorders."""
    calls = {"encode": [], "suggest": [], "bin": []}

    class State:
        def __init__(self, *args, **kw):
            assert not kw
            calls["bin"].append(args)
            self.bins = SEARCHED if args[14] is None else args[14]

    def suggest(*args, **kw):
        assert not kw
        calls["suggest"].append(args)
        return ("L+", 1)

    def encode(**kw):
        calls["encode"].append(kw)
        return pd.Series([1, 2, 3, 4], name="codes"), ENCODER

    monkeypatch.setattr(Bins, "_x1Bin", State)
    monkeypatch.setattr(Bins, "_x1MonoSuggest", suggest)
    monkeypatch.setattr(Bins, "cate_to_num", encode)
    return calls


def _column(name="v"):
    return pd.Series(["a", "b", "c", "d"], name=name)


def _target():
    return pd.Series([0, 1, 0, 1], name="y")


@pytest.mark.parametrize("several, kw, key", [
    (True, {"mono": "A"}, "1040"),          # the suggestion's check comes first
    (False, {"mono": "A"}, "1040"),         # whatever the form of the data
    (True, {"mono": "N"}, "1041"),
    (True, {"mono": "A", "sgst_mono": ("L+", 1)}, "1041"),
])
def test_checks_before_any_work(services, several, kw, key):
    q = Queue()
    x, y = _column(), _target()
    args = ({"train": x}, {"train": y}) if several else (x, y)
    with pytest.raises(ValueError, match=f"^{re.escape(Glosset[key])}$"):
        Bins._x1OptBin(*args, Q_info=q, **kw)
    assert services == {"encode": [], "suggest": [], "bin": []} and q.items == []


def test_single_series_without_a_training_name(services):
    x, y, w = _column(), _target(), pd.Series([1.0, 2.0, 1.0, 1.0])
    q = Queue()
    got = Bins._x1OptBin(x, y, None, w, mono="L+", distr_min=0.1, spec_value=["{-999}"], optBin_prcs=3, Q_info=q)
    assert got == SEARCHED and q.items == ["v"]
    (args,) = services["bin"]
    assert len(args) == 16
    assert args[0] is x and args[1] is y and args[3] is w
    assert args[4:] == ("L+", None, 0.1, 0.001, None, ["{-999}"], None, None, {}, "N", None, 3)


def test_search_gets_its_sixteen_arguments_in_order(services):
    x, y, w = _column(), _target(), pd.Series([1.0] * 4)
    settings = ("L", ("L-", -1), 0.05, 0.01, 5, ["{-1}"], {"{-1}": 0.1}, 0.2, {"{-1}": "A"}, "B")
    label = {"unevent": 0, "event": 1}
    Bins._x1OptBin(x, y, label, w, "train", *settings, False, False, "M", None, None, None, 1)
    assert services["bin"][0] == (x, y, label, w) + settings + (None, 1)


def test_training_set_of_a_mapping(services):
    train, test = _column(), _column()
    ys = {"test": _target(), "train": _target()}
    w = pd.Series([2.0] * 4)
    Bins._x1OptBin({"test": test, "train": train}, ys, weight_dats=w, train_name="train")
    args = services["bin"][0]
    assert args[0] is train and args[1] is ys["train"] and args[3] is w
    ws = {"train": w, "test": None}
    Bins._x1OptBin({"train": train}, {"train": ys["train"]}, weight_dats=ws, train_name="train")
    assert services["bin"][1][3] is w


@pytest.mark.parametrize("kw, error, text", [
    ({"train_name": "dev"}, KeyError, "x_dats holds no data set named 'dev'; its data sets are ['train']"),
    # a mapping of weights beside a single column: the training set's weights are looked up by name
    ({"x_dats": _column(), "y_dats": _target(), "train_name": "train", "weight_dats": {"dev": None}}, KeyError,
     Glosset["4961"] % ("weight_dats", "'train'", "['dev']", "'train'")),
    # weights for the other data sets alone are no weights of the training set
    ({"x_dats": {"train": _column(), "oot": _column()}, "y_dats": {"train": _target(), "oot": _target()},
      "train_name": "train", "weight_dats": {"Train": pd.Series([2.0] * 4), "oot": pd.Series([2.0] * 4)}}, KeyError,
     Glosset["4961"] % ("weight_dats", "'train'", "['Train', 'oot']", "'train'")),
    ({"train_name": "train", "y_dats": _target()}, ValueError, "x_dats is a dict but y_dats is a Series"),
    ({"train_name": "train", "y_dats": {"train": None}}, TypeError, Glosset["4962"] % ("y_dats['train']",)),
    ({"x_dats": _column(), "y_dats": None}, TypeError, Glosset["4962"] % ("y_dats",)),
])
def test_wrong_data_sets(services, kw, error, text):
    kw = {"x_dats": {"train": _column()}, "y_dats": {"train": _target()}, **kw}
    with pytest.raises(error, match=re.escape(text)):
        Bins._x1OptBin(**kw)
    assert services["bin"] == []


def test_a_training_set_the_weight_mapping_maps_to_none_is_binned_with_each_row_once(services):
    xs = {"train": _column(), "oot": _column()}
    ys = {"train": _target(), "oot": _target()}
    ws = {"train": None, "oot": pd.Series([2.0] * 4)}
    Bins._x1OptBin(xs, ys, weight_dats=ws, train_name="train", mono="A")
    assert services["bin"][0][3] is None
    assert services["suggest"][0][2] is ws  # the suggestion counts the training rows once as well


@pytest.mark.parametrize("weights", [pd.Series([2.0, 1.0, 1.0, 3.0]), [2.0, 1.0, 1.0, 3.0]], ids=["Series", "list"])
def test_one_column_of_weights_beside_data_sets_is_the_training_sets_for_the_suggestion_too(services, weights):
    # The suggestion looked the training set up in the column itself.
    xs = {"train": _column(), "oot": _column()}
    ys = {"train": _target(), "oot": _target()}
    Bins._x1OptBin(xs, ys, weight_dats=weights, train_name="train", mono="A")
    w_dats = services["suggest"][0][2]
    assert list(w_dats) == ["train"] and w_dats["train"] is weights and services["bin"][0][3] is weights


def test_given_suggestion_is_used_unchanged(services):
    sgst = ("Uu", 1, 2.5)
    Bins._x1OptBin(_column(), _target(), mono="A", sgst_mono=sgst)
    assert services["suggest"] == []
    assert services["bin"][0][4] == "A" and services["bin"][0][5] is sgst


def test_suggestion_is_judged_on_every_raw_data_set(services):
    xs = {"train": _column(), "oot": _column()}
    ys = {"train": _target(), "oot": _target()}
    ws = {"train": None, "oot": None}
    order = ["d", "c", "b", "a"]
    Bins._x1OptBin(xs, ys, {"event": 1, "unevent": 0}, ws, "train", "A", spec_value=["{-999}"], is_cate=True,
                   is_order=True, no_wild_treat="H", order_list=order)
    (args,) = services["suggest"]
    assert args == (xs, ys, ws, "train", ["{-999}"], True, True, "H", order, {"event": 1, "unevent": 0})
    assert args[0]["train"].tolist() == list("abcd")  # raw values, not the codes
    assert services["bin"][0][4:6] == ("A", ("L+", 1))


@pytest.mark.parametrize("weights", [None, pd.Series([1.0, 2.0, 1.0, 1.0])])
def test_a_single_column_is_suggested_on_under_the_training_name(services, weights):
    # the reject step bins one table named "__synData": its suggestion is judged on that one data set
    x, y = _column(), _target()
    Bins._x1OptBin(x, y, None, weights, "__synData", "A")
    (args,) = services["suggest"]
    x_dats, y_dats, w_dats, train_name = args[:4]
    assert train_name == "__synData" and list(x_dats) == list(y_dats) == ["__synData"]
    assert x_dats["__synData"] is x and y_dats["__synData"] is y
    assert w_dats is None if weights is None else (list(w_dats) == ["__synData"] and w_dats["__synData"] is weights)


@pytest.mark.parametrize("is_cate, is_order, encoded", [
    (True, False, True),
    (1, False, True),
    (False, True, False),
    ("yes", True, False),
])
def test_only_a_true_is_cate_encodes(services, is_cate, is_order, encoded):
    x = _column()
    got = Bins._x1OptBin(x, _target(), is_cate=is_cate, is_order=is_order)
    assert bool(services["encode"]) == encoded
    if encoded:
        assert services["bin"][0][0].name == "codes"
        assert got == ["<a,b>", "<c,d>", "{-999}"]  # codes 1..4 back to category sets
    else:
        assert services["bin"][0][0] is x and got == SEARCHED


def test_encoding_gets_the_training_data(services):
    y, w = _target(), pd.Series([1.0, 2.0, 3.0, 4.0])
    Bins._x1OptBin({"train": _column()}, {"train": y}, {"event": 1, "unevent": 0}, {"train": w}, "train",
                   spec_value=["{-999}"], is_cate=True, is_order=True, no_wild_treat="L", order_list=list("dcba"),
                   unorder_combine_thv=0.1)
    kw = services["encode"][0]
    assert kw.pop("dat").tolist() == list("abcd")
    assert kw == {"is_order": True, "spec_value": ["{-999}"], "no_wild_treat": "L", "order_list": list("dcba"),
                  "y": y, "y_label": {"event": 1, "unevent": 0}, "weight": w, "unorder_combine_thv": 0.1}


def test_user_bins_come_back_as_the_very_list(services):
    cust = ["<a,b>", "<c,d>"]
    q = Queue()
    assert Bins._x1OptBin(_column(), _target(), is_cate=True, cust_bin=cust, Q_info=q) is cust
    assert len(services["encode"]) == 1 and q.items == ["codes"]  # the name the codes carry


def test_failing_search_posts_nothing(monkeypatch):
    def fail(*args):
        raise ZeroDivisionError("search failed")

    monkeypatch.setattr(Bins, "_x1Bin", fail)
    q = Queue()
    with pytest.raises(ZeroDivisionError) as err:
        Bins._x1OptBin(pd.Series([1.0, 2.0]), pd.Series([0, 1]), Q_info=q)
    assert q.items == [] and not getattr(err.value, "__notes__", None)


def test_real_search_of_a_categorical_variable():
    rng = np.random.default_rng(3)
    grade = pd.Series(rng.choice(list("abcde"), 2000), name="grade")
    rate = grade.map({"a": 0.05, "b": 0.1, "c": 0.2, "d": 0.3, "e": 0.45})
    y = pd.Series((rng.random(2000) < rate).astype(int))
    q = Queue()
    got = Bins._x1OptBin(grade, y, mono="L+", is_cate=True, is_order=True, order_list=list("abcde"), Q_info=q)
    assert got == ["<a>", "<b>", "<c,**>", "<d>", "<e>"], got  # the wildcard takes the middle code
    assert q.items == ["__dat"]  # the name the codes carry


# ---------------------------------------------------------------- no suggestion


@pytest.fixture
def flat():
    """Events spread alike over the values: the deciding slope is exactly 0."""
    x = pd.Series([1, 1, 2, 2, 3, 3] * 50, name="flat", dtype=float)
    y = pd.Series([1, 0] * 150)
    return {"train": x, "oot": x.copy()}, {"train": y, "oot": y.copy()}


def test_no_suggestion_means_no_shape_rule(flat):
    xs, ys = flat
    assert Bins._x1MonoSuggest(xs, ys, None, "train") is None
    expected = Bins._x1Bin(xs["train"], ys["train"], mono="N").bins
    assert Bins._x1OptBin(xs, ys, train_name="train", mono="A") == expected
    with pytest.raises(ValueError, match=re.escape(Glosset["1039"])):
        Bins._x1Bin(xs["train"], ys["train"], mono="A")
