import re

import pytest

from quorvex.Glosset import Glosset

PLACEHOLDER = re.compile(r"%(?!%)[-#0 +]*\d*(?:\.\d+)?[sdirfgeExXocaGF]")

COUNTS = {
    "0076": 3, "0077": 3, "0078": 2, "0079": 2, "0080": 1, "0081": 0, "0082": 0, "0084": 2, "0085": 1,
    "0086": 2, "0087": 1, "0088": 2, "0092": 2, "0093": 1, "0094": 2, "0097": 2, "0098": 1, "0100": 2,
    "0101": 2, "0103": 2, "0104": 1, "0105": 2, "0106": 1, "0107": 2, "0108": 0, "0110": 2, "0140": 0,
    "0154": 0, "1074": 2, "1075": 2, "1083": 1, "1111": 1, "1112": 1, "1178": 0, "3281": 0,
}


@pytest.mark.parametrize("key, count", COUNTS.items())
def test_texts_take_exactly_their_values(key, count):
    text = Glosset[key]
    assert len(PLACEHOLDER.findall(text)) == count
    text % tuple(f"v{i}" for i in range(count))


def test_round_record_labels_differ():
    keys = ["Round", "0089", "0091", "0099", "0102", "Description of the round"]
    assert len({Glosset[k] for k in keys}) == 6


def test_removal_reasons_differ():
    keys = ["0076", "0077", "0078", "0079", "0080", "0081", "0154", "0140", "0108", "3281"]
    assert len({Glosset[k] for k in keys}) == len(keys)
