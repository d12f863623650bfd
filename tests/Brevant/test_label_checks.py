"""A bin label that is not text, given to the flow as a user's own bins, is refused as it is by
the binning call: a TypeError naming the label, with a note naming the setting and the variable,
when the flow is built or, set on a built flow, before the run takes any step file away."""
import os

import pytest

from quorvex.Glosset import Glosset, LabelTypeError


@pytest.mark.parametrize("label", [20000, 20000.5, None])
def test_a_users_bin_label_that_is_no_text_is_a_type_error_when_the_flow_is_built(hmeq_flow, label):
    with pytest.raises(TypeError) as err:
        hmeq_flow(cust_bins={"LOAN": [label, "[20000,89900]"]}, no_cores=1)
    assert isinstance(err.value, LabelTypeError)
    assert str(err.value).startswith("a bin label must be a str, not ")
    assert err.value.__notes__ == [Glosset["4838"] % ("[BINS INST] cust_bins['LOAN']",)]


def test_a_users_bin_label_set_on_a_built_flow_is_refused_before_any_step(hmeq_flow, capsys):
    flow = hmeq_flow(no_cores=1)
    flow.start(end_step=1)
    files = sorted(os.listdir(flow.work_space))
    flow.cust_bins = {"LOAN": [20000, "[20000,89900]"]}
    with pytest.raises(LabelTypeError) as err:
        flow.start(end_step=5)
    assert err.value.__notes__ == [Glosset["4838"] % ("[BINS INST] cust_bins['LOAN']",)]
    assert sorted(os.listdir(flow.work_space)) == files


@pytest.mark.parametrize("label, says", [
    ("[0,20000", "an interval closes with ')' or ']'"),
    ("abc", "a bin label opens with '['"),
])
def test_a_users_bin_label_that_does_not_read_as_one_is_refused_when_the_flow_is_built(hmeq_flow, label, says):
    # judged as the binning call judges it, by the same function
    with pytest.raises(ValueError) as err:
        hmeq_flow(cust_bins={"LOAN": [label, "[20000,89900]"]}, no_cores=1)
    assert str(err.value).startswith(Glosset["4916"] % ("[BINS INST] cust_bins['LOAN']", repr(label), ""))
    assert says in str(err.value)
    assert err.value.__notes__ == [Glosset["4838"] % ("[BINS INST] cust_bins['LOAN']",)]
