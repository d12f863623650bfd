import numpy as np
import pandas as pd
import pytest

from quorvex.Glosset import Glosset

SW, FW, MW = "__synSampleWeight", "__synFitWeight", "__synMeasureWeight"
COPIES = [0.8, 0.1, 0.2, 0.9]  # 1 - p, then p, of the two rejected rows (p = 0.2, 0.9)


def build(rej):
    rej._syn_reject_train()
    return rej.datas["rejData"]["__synData"]


@pytest.mark.parametrize(
    "changes, train_cols, rej_cols, weights",
    [
        ({}, {}, {}, {SW: [1, 1, 1] + COPIES, FW: [1, 1, 1] + COPIES, MW: [1, 1, 1] + COPIES}),
        # A weight the training set has and the rejected set lacks.
        ({"sample_weight_col": "w"}, {"w": [2, 3, 4]}, {}, {"w": [2, 3, 4] + COPIES, FW: [1, 1, 1] + COPIES,
                                                             MW: [1, 1, 1] + COPIES}),
        # One column for two roles.
        ({"sample_weight_col": "w", "fit_weight_col": "w"}, {"w": [2, 3, 4]}, {"w": [10, 20]},
         {"w": [2, 3, 4, 8, 2, 2, 18], MW: [1, 1, 1] + COPIES}),
        # A weight only the rejected set has: the role keeps the training set's name.
        ({"measure_weight_col": "w"}, {}, {"w": [10, 20]},
         {SW: [1, 1, 1] + COPIES, FW: [1, 1, 1] + COPIES, MW: [1, 1, 1, 8, 2, 2, 18]}),
    ],
)
def test_synthetic_set(make_rej, tiny, capsys, changes, train_cols, rej_cols, weights):
    for use, name, cols in [("modelData", "train", train_cols), ("rejData", "rej", rej_cols)]:
        for col, values in cols.items():
            tiny[use][name][col] = values
    syn = build(make_rej(datas=tiny, **changes))
    assert capsys.readouterr().out == ""
    assert sorted(syn.index) == list(range(7))
    assert list(syn.columns) == ["x", "z", "y"] + list(weights)
    rows = syn.sort_index()
    assert rows["y"].tolist() == [0, 1, 0, 0, 0, 1, 1]
    assert rows[["x", "z"]].to_numpy().tolist() == [[1, 4], [2, 5], [3, 6], [1, 7], [8, 8], [1, 7], [8, 8]]
    for col, expected in weights.items():
        np.testing.assert_allclose(rows[col], expected, rtol=1e-12)
    w = rows[list(weights)[0]]
    if not changes:
        assert (w * rows["y"]).sum() / w.sum() == pytest.approx(0.42)


def test_labels_of_the_user_and_variables_of_one_set_only(make_rej, tiny):
    tiny["modelData"]["train"]["y"] = ["good", "bad", "good"]
    tiny["modelData"]["train"] = tiny["modelData"]["train"].drop(columns="z")
    tiny["rejData"]["rej"]["r"] = [5.0, 6.0]
    syn = build(make_rej(datas=tiny, y_label={"unevent": "good", "event": "bad"})).sort_index()
    assert syn["y"].tolist() == ["good", "bad", "good", "good", "good", "bad", "bad"]
    assert list(syn.columns[:3]) == ["x", "z", "r"]
    assert syn["z"].isna().tolist() == [True] * 3 + [False] * 4


def test_only_the_chosen_variables(make_rej, tiny, monkeypatch):
    rej = make_rej(datas=tiny)
    rej.base_feas = ["x"]
    assert list(build(rej).columns) == ["x", "y", SW, FW, MW]


def test_the_order_comes_from_numpys_generator(make_rej, tiny):
    rej = make_rej(datas=tiny)
    np.random.seed(3)
    first = build(rej)
    np.random.seed(3)
    pd.testing.assert_frame_equal(build(rej), first)
    different = build(rej)
    assert different.index.tolist() != first.index.tolist()
    pd.testing.assert_frame_equal(different.sort_index(), first.sort_index())


def test_pooled_scoring_gives_the_same_set(make_rej, credit):
    sets = [build(make_rej(datas=credit, no_cores=cores)).sort_index() for cores in (1, 2)]
    pd.testing.assert_frame_equal(*sets)


def test_a_training_set_without_target(make_rej, tiny):
    tiny["modelData"]["train"] = tiny["modelData"]["train"].drop(columns="y")
    rej = make_rej(datas=tiny)
    with pytest.raises(ValueError, match=r"\bno target column 'y'") as err:
        rej._syn_reject_train()
    assert str(err.value) == Glosset["3602"] % ("'train'", "'y'")
    assert "__synData" not in tiny["rejData"]
