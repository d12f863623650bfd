"""The checks of the settings Filters reads, callable alone so that a flow judges its settings before a
run takes any step file away: the same refusal as Filters gives before any work, and None (no filter)
or known filters with numbers as thresholds pass."""
from types import SimpleNamespace

import pytest

from quorvex import Filter
from quorvex.Glosset import Glosset


def flow_with(**settings):
    """A flow as Filters reads it before any work, with no statistics to work on."""
    values = dict(fore_filters=None, filters={}, filter_data_names={}, train_data_name="train",
                  train_freqbins={}, freqbins_stat={}, optbins_stat={})
    values.update(settings)
    return SimpleNamespace(**values)


@pytest.mark.parametrize("fore_filters, text", [
    ({"small_ivv": 0.02}, Glosset["1009"] % ("small_ivv",)),
    ({"small_iv": 0.02, "big_psi": 0.1}, Glosset["1009"] % ("big_psi",)),  # a filter of step 7 only
    ({"small_iv": "x"}, Glosset["3396"] % ("small_iv", "'x'")),
    ({"big_miss": True}, Glosset["3396"] % ("big_miss", "True")),
    (["small_iv"], Glosset["3536"] % ("fore_filters", "['small_iv']")),  # no mapping
])
def test_pre_filters_are_refused_as_filters_refuses_them(fore_filters, text):
    with pytest.raises(ValueError) as direct:
        Filter.check_pre_filters(fore_filters)
    assert str(direct.value) == text
    with pytest.raises(ValueError) as within:
        Filter.Filters(flow_with(fore_filters=fore_filters), True)
    assert str(within.value) == text


@pytest.mark.parametrize("filters, chosen, text", [
    ({"small_ivv": 0.02}, None, Glosset["3520"] % ("'small_ivv'", "small_iv, big_miss, big_homogeneity, "
                                                   "big_psi, big_ivCoV")),
    ({"big_psi": "0.1"}, None, Glosset["3521"] % ("big_psi", "'0.1'")),
    ({}, {"psi": ["oot"]}, Glosset["3522"] % ("'psi'", "small_iv, big_miss, big_homogeneity, big_psi, big_ivCoV")),
    ([("small_iv", 0.02)], None, Glosset["3536"] % ("filters", "[('small_iv', 0.02)]")),
])
def test_filters_are_refused_as_filters_refuses_them(filters, chosen, text):
    with pytest.raises(ValueError) as direct:
        Filter.check_filters(filters, chosen)
    assert str(direct.value) == text
    with pytest.raises(ValueError) as within:
        Filter.Filters(flow_with(filters=filters, filter_data_names=chosen))
    assert str(within.value) == text


@pytest.mark.parametrize("check, value", [
    (Filter.check_pre_filters, None), (Filter.check_pre_filters, {}),
    (Filter.check_pre_filters, {"small_iv": 0.02, "big_miss": 1, "big_homogeneity": 0.9}),
    (Filter.check_filters, None), (Filter.check_filters, {"big_psi": 0.25, "big_ivCoV": 2}),
])
def test_known_filters_with_numbers_pass(check, value):
    assert check(value) is None
