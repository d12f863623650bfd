"""A bin label given to the flow as a user's own bins is judged as the binning call judges it, and read
by the bin-label grammar: one that is not text is a TypeError naming the label, one the grammar cannot
read a ValueError naming the setting, the variable and the label, when the flow is built or, set on a
built flow, before the run takes any step file away."""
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


@pytest.mark.parametrize("label, why", [
    ("[0,1", "bin label '[0,1': an interval closes with ')' or ']'"),
    ("[0;1]", "bin label '[0;1]': an interval needs a comma between its bounds"),
    ("(a,2]", "bin label '(a,2]': the bound 'a' is not a number"),
    ("[0,1x", "bin label '[0,1x': an interval closes with ')' or ']'"),
    ("{x}", None),  # no special value
    ("  ", "bin label '  ' is empty"),
    ("abc", "bin label 'abc': a bin label opens with '[' or '(' (an interval), '{' (special values) or '<' (a "
            "category set)"),
    (["[0,1)", "[1,2"], "bin label '[1,2': an interval closes with ')' or ']'"),  # inside a combined bin
])
def test_a_users_bin_label_the_grammar_cannot_read_is_refused_naming_the_setting_variable_and_label(
        hmeq_flow, label, why):
    # Handed to the optimal-bins step, such a label stopped it after the run had taken its step files away.
    with pytest.raises(ValueError) as err:
        hmeq_flow(cust_bins={"NINQ": [label, "[3,17]"]}, no_cores=1)
    shown = label[-1] if isinstance(label, list) else label
    text = str(err.value)
    assert text.startswith(Glosset["4916"] % ("[BINS INST] cust_bins['NINQ']", repr(shown), "")), text
    if why is not None:
        assert text.endswith(why)
    # judged as the binning calls judge it, by the same function
    assert err.value.__notes__ == [Glosset["4838"] % ("[BINS INST] cust_bins['NINQ']",)]


@pytest.mark.parametrize("bins", [
    ["[0,1)", "[1,3)", "[3,17]", "{None}"],
    [["[0,1)", "{-1}"], "(3,17]"],
    ["<Office,Sales>", "<Mgr>", "<**>"],  # category sets
])
def test_users_bins_the_grammar_reads_pass(hmeq_flow, bins):
    assert hmeq_flow(cust_bins={"NINQ": bins}, no_cores=1).cust_bins == {"NINQ": bins}
