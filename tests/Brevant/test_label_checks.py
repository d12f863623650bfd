"""A bin label that is not text, given to the flow as a user's own bins, is refused as it is by
the binning call: a TypeError naming the label, with the notes of the variable and the step."""
import pytest

from quorvex.Glosset import LabelTypeError


@pytest.mark.parametrize("label", [20000, 20000.5, None])
def test_a_users_bin_label_that_is_no_text_is_a_type_error(hmeq_flow, label):
    flow = hmeq_flow(cust_bins={"LOAN": [label, "[20000,89900]"]}, no_cores=1)
    with pytest.raises(TypeError) as err:
        flow.start(end_step=5)
    assert isinstance(err.value, LabelTypeError)
    assert str(err.value).startswith("a bin label must be a str, not ")
    assert any("LOAN" in note for note in err.value.__notes__)
