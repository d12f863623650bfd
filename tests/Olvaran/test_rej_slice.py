import pandas as pd
import pytest

from quorvex.Glosset import Glosset

SYN_WEIGHTS = {"__synSampleWeight": 1.0, "__synFitWeight": 2.0, "__synMeasureWeight": 3.0}


def table(**extra):
    t = pd.DataFrame({"x": [1.0, 2.0], "z": [3.0, 4.0], "c": ["a", "b"]})
    for col, value in extra.items():
        t[col] = value
    return t


@pytest.fixture
def rej(make_rej):
    datas = {
        "modelData": {"train": table(y=[0, 1], fw=[1.0, 2.0]), "test": table(y=[1, 0])},
        "rejData": {"rej": table(), "__synData": table(y=[0, 1], sw=[5.0, 6.0], **SYN_WEIGHTS)},
        "perfData": {},
        "ootData": {"__synData": table(**SYN_WEIGHTS)},
    }
    r = make_rej(datas=datas, sample_weight_col="sw", fit_weight_col="fw", order_cate_vars={"c": None})
    r.woes = {"modelData": {"train": pd.DataFrame({"x": [0.1, 0.2], "y": [9, 9]})}}
    return r


def name_of(s):
    return None if s is None else s.name


def shape(result):
    """The columns of X, the target's name and the weights' names; mappings by data name."""
    X, y, *w = result
    if isinstance(X, dict):
        return ({k: list(v.columns) for k, v in X.items()}, {k: name_of(v) for k, v in y.items()},
                [None if m is None else {k: v.name for k, v in m.items()} for m in w])
    return list(X.columns), name_of(y), [name_of(v) for v in w]


XZC = ["x", "z", "c"]


@pytest.mark.parametrize(
    "args, kwargs, expected",
    [
        (("modelData", "train"), {}, (XZC, "y", [None, "fw", None])),
        (("modelData", "train"), {"cols": [], "ex_cols": []}, (XZC, "y", [None, "fw", None])),
        (("modelData", "train"), {"cols": ["c", "x"]}, (["c", "x"], "y", [None, "fw", None])),
        (("modelData", "train"), {"ex_cols": ["z", "nope"]}, (["x", "c"], "y", [None, "fw", None])),
        (("modelData", "train"), {"varType": "numberic"}, (["x", "z"], "y", [None, "fw", None])),
        (("modelData", "train"), {"varType": "cate"}, (["c"], "y", [None, "fw", None])),
        (("modelData", "train"), {"varType": "numeric"}, (XZC, "y", [None, "fw", None])),
        (("modelData", "train"), {"is_woe": True}, (["x"], "y", [None, "fw", None])),
        (("rejData", "rej"), {}, (XZC, None, [None, None, None])),
        # The synthetic set: a configured column it has, else the role's default column.
        (("rejData", "__synData"), {}, (XZC, "y", ["sw", "__synFitWeight", "__synMeasureWeight"])),
        (("ootData", "__synData"), {}, (XZC, None, list(SYN_WEIGHTS))),
        (("modelData",), {},
         ({"train": XZC, "test": XZC}, {"train": "y", "test": "y"}, [None, {"train": "fw"}, None])),
        (("rejData",), {"cols": ["x"]},
         ({"rej": ["x"], "__synData": ["x"]}, {"rej": None, "__synData": "y"},
          [{"__synData": "sw"}, {"__synData": "__synFitWeight"}, {"__synData": "__synMeasureWeight"}])),
        (("perfData",), {}, ({}, {}, [None, None, None])),
    ],
)
def test_slices(rej, args, kwargs, expected):
    assert shape(rej._get_Xyw(*args, **kwargs)) == expected


def test_slices_keep_the_data_sets_rows(rej):
    X, y, _, fw, _ = rej._get_Xyw("modelData", "train")
    assert X.index.equals(y.index) and fw.tolist() == [1.0, 2.0]


@pytest.mark.parametrize(
    "args, kwargs, change, error, data_name",
    [
        (("modelData", "train"), {"cols": ["y"]}, None, KeyError, "train"),
        (("modelData", "nope"), {}, None, KeyError, "nope"),
        (("modelData", "train"), {}, "repeat labels", ValueError, "train"),
        (("rejData", "__synData"), {}, "no default column", KeyError, "__synData"),
    ],
)
def test_failing_slices_name_the_data_set(rej, args, kwargs, change, error, data_name):
    if change == "repeat labels":
        rej.datas["modelData"]["train"].index = [0, 0]
    if change == "no default column":
        rej.datas["rejData"]["__synData"] = rej.datas["rejData"]["__synData"].drop(columns="__synFitWeight")
    with pytest.raises(error) as err:
        rej._get_Xyw(*args, **kwargs)
    assert err.value.__notes__ == [Glosset["1006"] % (data_name,)]


def test_with_woe_the_target_and_weights_stay_as_the_raw_table_holds_them(rej):
    # a WOE table of other rows, in another order
    rej.woes["modelData"]["train"] = pd.DataFrame({"x": [0.2, 0.1, 0.3]}, index=[1, 0, 5])
    X, y, sw, fw, mw = rej._get_Xyw("modelData", "train", is_woe=True)
    raw = rej.datas["modelData"]["train"]
    assert X.index.tolist() == [1, 0, 5]
    assert y is not None and y.equals(raw["y"]) and y.index.tolist() == [0, 1]
    assert fw.equals(raw["fw"]) and fw.index.tolist() == [0, 1] and sw is None and mw is None
