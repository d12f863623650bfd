import re

import pytest

from quorvex.Glosset import Glosset

PLACEHOLDER = re.compile(r"%(?!%)[-#0 +]*\d*(?:\.\d+)?[sdirfgeExXocaGF]")

COUNTS = {
    **dict.fromkeys(["0002", "0130", "0131", "0141", "0142", "0137", "0181", "0182", "0033", "0034", "0035", "0037",
                     "1010", "2015", "2016", "2017", "2018", "2022", "2023"], 0),
    **dict.fromkeys(["0001", "0136", "0138", "1006", "1007", "1009", "1020", "1030"], 1),
    **dict.fromkeys(["0003", "0008", "0036", "0011", "0012", "0019", "0021", "0024", "0031", "0032", "0165"], 1),
    **dict.fromkeys(["0121", "0122", "0123", "0124", "0125", "0126", "0127", "0128", "0129", "0161", "0164"], 1),
    **dict.fromkeys(["1004", "1025", "1026", "1028"], 2),
    **dict.fromkeys(["1027", "1029"], 3),
    # Settings and their rules, step files of another step, the classes of the modelling sets.
    **dict.fromkeys(["4061", "4062", "4063", "4064"], 0),
    **dict.fromkeys(["4052", "4053"], 2),
    **dict.fromkeys(["4050", "4051"], 3),
    "4056": 4, "4054": 8, "4055": 9,
}


@pytest.mark.parametrize("key, count", sorted(COUNTS.items()))
def test_flow_texts_take_exactly_their_values(key, count):
    text = Glosset[key]
    assert len(PLACEHOLDER.findall(text)) == count
    text % tuple(f"v{i}" for i in range(count))


@pytest.mark.parametrize("run, restore", [("0003", "0121"), ("0008", "0122"), ("0036", "0123"), ("0011", "0124"),
                                          ("0012", "0125"), ("0019", "0126"), ("0021", "0127"), ("0024", "0128"),
                                          ("0031", "0129"), ("0032", "0161"), ("0165", "0164")])
def test_run_and_restore_messages_differ(run, restore):
    assert Glosset[run] % (1,) != Glosset[restore] % (1,)


def test_monotonicity_displays_differ_from_each_other_and_the_codes():
    shown = [Glosset[k] for k in ("2015", "2016", "2017", "2018")]
    assert len(set(shown + ["L+", "L-"])) == 6
