import pandas as pd
import pytest

from quorvex.Glosset import Glosset


@pytest.fixture
def flow(make_flow):
    flow = make_flow(sample_weight_col="w", fit_weight_col="fw", y_stat_group_cols=["g"], exclude_cols=["id"],
                     order_cate_vars={"c1": None}, unorder_cate_vars={"c2": 0.05})
    train = pd.DataFrame({"id": [1, 2, 3], "x1": [1.0, 2.0, 3.0], "c1": ["a", "b", "a"], "y": [0, 1, 0],
                          "x2": [5, 6, 7], "w": [1.0, 2.0, 1.0], "g": ["p", "q", "p"], "c2": ["u", "v", "u"],
                          "__synFitWeight": [9.0, 9.0, 9.0]}, index=[10, 11, 12])
    test = pd.DataFrame({"x1": [4.0], "x2": [8], "c1": ["b"], "c2": ["v"], "fw": [0.5]})
    syn = pd.DataFrame({"x1": [1.0, 1.0], "c1": ["a", "a"], "c2": ["u", "u"], "x2": [1, 2], "y": [0, 1],
                        "w": [0.3, 0.7], "__synFitWeight": [0.3, 0.7], "__synMeasureWeight": [1.0, 1.0]})
    flow.datas = {"modelData": {"train": train, "test": test}, "rejData": {"__synData": syn}, "ootData": {}}
    return flow


ALL = ["x1", "c1", "x2", "c2"]


@pytest.mark.parametrize(
    "kwargs, columns",
    [
        ({}, ALL),
        ({"cols": []}, ALL),
        ({"cols": ["x2", "x1"]}, ["x2", "x1"]),
        ({"cols": ["y"]}, KeyError),
        ({"cols": ["nope"]}, KeyError),
        ({"ex_cols": ["x1", "nope"]}, ["c1", "x2", "c2"]),
        ({"ex_cols": []}, ALL),
        ({"varType": "cate"}, ["c1", "c2"]),
        ({"varType": "cate_order"}, ["c1"]),
        ({"varType": "cate_unorder"}, ["c2"]),
        ({"varType": "numberic"}, ["x1", "x2"]),
        ({"varType": "Cate"}, ALL),
        ({"varType": "Numberic"}, ALL),
        ({"varType": 3}, ALL),
        ({"varType": "cate", "ex_cols": ["c1"]}, KeyError),
        ({"varType": "numberic", "ex_cols": ["c1"]}, ["x1", "x2"]),
        ({"cols": ["c2", "x1"], "varType": "numberic"}, ["x1"]),
    ],
)
def test_the_variables_of_one_data_set(flow, kwargs, columns):
    if columns is KeyError:
        with pytest.raises(KeyError) as err:
            flow._get_Xyw("modelData", "train", **kwargs)
        assert err.value.__notes__ == [Glosset["1006"] % ("train",)]
        return
    X = flow._get_Xyw("modelData", "train", **kwargs)[0]
    assert list(X.columns) == columns and list(X.index) == [10, 11, 12]


def test_target_and_weights_of_one_data_set(flow):
    X, y, w, fw, mw = flow._get_Xyw("modelData", "train")
    assert y.tolist() == [0, 1, 0] and w.tolist() == [1.0, 2.0, 1.0]
    assert fw is None and mw is None
    X, y, w, fw, mw = flow._get_Xyw("modelData", "test")
    assert y is None and w is None and fw.tolist() == [0.5] and mw is None


def test_every_data_set_of_a_use(flow):
    X_dats, y_dats, w_dats, fw_dats, mw_dats = flow._get_Xyw("modelData", ex_cols=["c2"])
    assert list(X_dats) == list(y_dats) == ["train", "test"]
    assert [list(X.columns) for X in X_dats.values()] == [["x1", "c1", "x2"], ["x1", "x2", "c1"]]
    assert y_dats["test"] is None and list(w_dats) == ["train"] and list(fw_dats) == ["test"] and mw_dats is None
    assert flow._get_Xyw("ootData") == ({}, {}, None, None, None)


def test_a_data_use_that_is_not_loaded_fails_without_a_note(flow):
    with pytest.raises(KeyError) as err:
        flow._get_Xyw("perfData")
    assert not getattr(err.value, "__notes__", [])
    with pytest.raises(KeyError) as err:
        flow._get_Xyw("perfData", "train")
    assert err.value.__notes__ == [Glosset["1006"] % ("train",)]


def test_the_synthetic_set_falls_back_to_its_own_weight_columns(flow):
    X, y, w, fw, mw = flow._get_Xyw("rejData", "__synData")
    assert list(X.columns) == ["x1", "c1", "c2", "x2"]
    assert w.name == "w" and fw.name == "__synFitWeight" and mw.name == "__synMeasureWeight"
    flow.datas["rejData"]["__synData"] = flow.datas["rejData"]["__synData"].drop(columns="__synMeasureWeight")
    with pytest.raises(KeyError) as err:
        flow._get_Xyw("rejData", "__synData")
    assert err.value.__notes__ == [Glosset["1006"] % ("__synData",)]
    # Only the synthetic set falls back.
    assert flow._get_Xyw("modelData", "train")[3] is None


def test_woe_variables_with_raw_target_and_weights_lined_up_by_row(flow):
    woe = pd.DataFrame({"x1": [0.3, 0.1], "x2": [0.4, 0.2], "y": [9, 9]}, index=[12, 10])
    flow.woes = {"modelData": {"train": woe}}
    X, y, w, fw, mw = flow._get_Xyw("modelData", "train", is_woe=True)
    assert list(X.columns) == ["x1", "x2"] and X["x1"].tolist() == [0.3, 0.1]
    assert list(y.index) == [12, 10] and y.tolist() == [0, 0] and w.tolist() == [1.0, 1.0]


def test_repeated_row_labels_are_refused(flow):
    flow.datas["modelData"]["test"] = pd.DataFrame({"x1": [1.0, 2.0], "y": [0, 1]}, index=[0, 0])
    with pytest.raises(ValueError, match="'test'") as err:
        flow._get_Xyw("modelData")
    assert err.value.__notes__ == [Glosset["1006"] % ("test",)]
