import os
import pickle

import pytest

from quorvex.Glosset import Glosset


def test_woe_tables_of_every_data_set(hmeq_flow, bins):
    flow = hmeq_flow(fore_filters={"small_iv": 0.05}, exclude_cols=["CLNO"])
    flow.start(end_step=6)
    removed = list(flow.fore_filtered_cols)
    binned = list(flow.optbins_stat["modelData"]["train"])
    assert removed and not set(removed) & set(flow.train_optbins) and "CLNO" not in binned
    assert [(u, list(t)) for u, t in flow.woes.items()] == [(u, list(t)) for u, t in flow.datas.items()]
    for use, tables in flow.woes.items():
        for data, woe in tables.items():
            assert list(woe.columns) == binned and woe.index.equals(flow.datas[use][data].index)
    with open(os.path.join(flow.work_space, "6_woe.pkl"), "rb") as f:
        assert list(pickle.load(f)) == ["modelData", "ootData"]


def test_a_data_set_lacking_a_binned_variable(hmeq_flow, bins):
    flow = hmeq_flow()
    flow.start(end_step=6)
    step_file = os.path.join(flow.work_space, "6_woe.pkl")
    with open(step_file, "rb") as f:
        before = f.read()
    oot = flow.datas["ootData"]["oot"]
    flow.datas["ootData"] = {"oot": oot, "late": oot.drop(columns="DEBTINC")}
    flow.start_step, flow.end_step = 6, 6
    with pytest.raises(KeyError) as err:
        flow.do_woe()
    assert err.value.__notes__[-1] == Glosset["1020"] % ("late",)
    assert list(flow.woes) == ["modelData"]
    with open(step_file, "rb") as f:
        assert f.read() == before


def test_missing_training_statistics_fail_at_the_first_data_set(hmeq_flow, bins):
    flow = hmeq_flow()
    flow.start(end_step=6)
    flow.optbins_stat = {"ootData": {}}
    with pytest.raises(KeyError) as err:
        flow.do_woe()
    assert err.value.__notes__ == [Glosset["1020"] % ("test",)]
