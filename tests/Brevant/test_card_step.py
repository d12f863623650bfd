import os
import pickle

import pandas as pd
import pytest
from report_kit import fresh_copy, read_step_file, same_card, woe_flow

from quorvex import Brevant
from quorvex.Glosset import Glosset


@pytest.fixture(scope="module")
def built(tmp_path_factory, hmeq):
    return woe_flow(tmp_path_factory.mktemp("card"), hmeq)


@pytest.fixture
def flow(built, tmp_path):
    return fresh_copy(built, tmp_path / "ws")


def card_file(flow):
    return os.path.join(flow.work_space, "9_card.pkl")


def read_card_file(flow):
    return read_step_file(flow, "9_card.pkl")


def test_card_is_make_card_of_the_flow_and_its_file_holds_it_alone(flow, capsys):
    stats = flow.optbins_stat["modelData"]["train"]
    columns = {v: list(t.columns) for v, t in stats.items()}
    flow.start_step = flow.end_step = 9
    flow.do_card()
    assert capsys.readouterr().out.splitlines() == [Glosset["0031"] % (9,)]
    expected = Brevant.make_card(600, 0.05, 40, flow.clf, stats)
    assert list(flow.card) == list(flow.clf.coef_.index)
    assert same_card(flow.card, expected)
    assert same_card(read_card_file(flow), flow.card)
    assert {v: list(t.columns) for v, t in stats.items()} == columns


@pytest.mark.parametrize("bounds, action", [((1, 8), "skip"), ((10, 10), "restore"), ((9.5, 9.5), "restore"),
                                            ((9, 9), "run")])
def test_gate(flow, capsys, bounds, action):
    earlier = {"x": pd.DataFrame({Glosset["Bins"]: ["[0,1]"], Glosset["Points"]: [1.0]})}
    with open(card_file(flow), "wb") as f:
        pickle.dump(earlier, f)
    before = os.stat(card_file(flow)).st_mtime_ns
    if action == "restore":
        del flow.clf  # restoring reads neither the model nor the statistics
        del flow.optbins_stat
    flow.start_step, flow.end_step = bounds
    flow.do_card()
    out = capsys.readouterr().out.splitlines()
    if action == "skip":
        assert out == [] and not hasattr(flow, "card")
        assert os.stat(card_file(flow)).st_mtime_ns == before
    elif action == "restore":
        assert out == [Glosset["0129"] % (9,)]
        assert same_card(flow.card, earlier)
    else:
        assert out == [Glosset["0031"] % (9,)]
        assert list(flow.card) == list(flow.clf.coef_.index)
        assert same_card(read_card_file(flow), flow.card)


def test_a_failure_keeps_the_earlier_card_and_step_file(flow):
    flow.start_step = flow.end_step = 9
    flow.do_card()
    earlier, saved = flow.card, read_card_file(flow)
    flow.clf.coef_ = pd.Series({"DEBTINC": 0.5, "not binned": 0.2})
    with pytest.raises(KeyError, match="not binned"):
        flow.do_card()
    assert flow.card is earlier
    assert same_card(read_card_file(flow), saved)


def test_a_model_without_variables_gives_an_empty_card(flow):
    flow.clf.coef_ = pd.Series([], dtype="float64")
    flow.start_step = flow.end_step = 9
    flow.do_card()
    assert flow.card == {} and read_card_file(flow) == {}


def test_a_pdo_that_puts_the_points_beyond_a_number_fails_the_step_naming_pdo(flow, capsys):
    flow.pdo = 1e308
    flow.start_step = flow.end_step = 9
    with pytest.raises(ValueError) as err:
        flow.do_card()
    assert "pdo = 1e+308" in str(err.value) and "'DEBTINC'" in str(err.value)
    assert not hasattr(flow, "card") and not os.path.exists(card_file(flow))


@pytest.mark.parametrize("bounds", [(9, 9), (10, 10)], ids=["computed", "restored"])
def test_the_card_can_be_edited_by_hand(flow, bounds):
    flow.start_step = flow.end_step = 9
    flow.do_card()
    flow.start_step, flow.end_step = bounds
    flow.do_card()
    table = flow.card["DEBTINC"]
    table.loc[2, Glosset["Bins"]] = "[0.5,2.0]"
    table.loc[1, Glosset["Points"]] = 1.0
    assert table[Glosset["Bins"]].iloc[1] == "[0.5,2.0]" and table[Glosset["Points"]].iloc[0] == 1.0
