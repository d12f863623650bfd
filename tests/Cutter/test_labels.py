import math

import pytest

from quorvex.Cutter import _is_ascending, _is_spec_bin, eq_bin, sort_label

INF = math.inf


@pytest.mark.parametrize(
    "one_bin, expected",
    [
        ("{-997}", True),
        ("[1.0,4.0)", False),
        ("  (1.0,4.0]", False),
        (["[9.0,10.0]", "{-997}"], False),
        (["{-997}", "{-1000,None}"], True),
        ([], True),
        ("<A,B,C>", True),
        ("other", True),
    ],
)
def test_is_spec_bin(one_bin, expected):
    assert _is_spec_bin(one_bin) is expected


@pytest.mark.parametrize(
    "bad, error",
    [("", IndexError), ("   ", IndexError), (3.5, AttributeError), (["{-1}", 7], AttributeError)],
)
def test_is_spec_bin_rejects_non_labels(bad, error):
    with pytest.raises(error):
        _is_spec_bin(bad)


@pytest.mark.parametrize(
    "a, b, expected",
    [
        ("[1.0,4.0)", "[1.0,4.0)", True),
        ("[1.0,4.0)", "[1,4)", False),
        ("[1.0,4.0)", " [1.0,4.0)", False),
        (["[9.0,10.0]", "{-997}"], ["{-997}", "[9.0,10.0]"], True),
        (["[9.0,10.0]", "{-997}"], ["{-997}", "[9.0,10.0]", "{-997}"], True),
        (["[9.0,10.0]", "{-997}"], ["[9.0,10.0]"], False),
        ("{-997}", ["{-997}"], False),
        (None, None, False),
        (("{-997}",), ("{-997}",), False),
    ],
)
def test_eq_bin(a, b, expected):
    assert eq_bin(a, b) is expected
    assert eq_bin(compare=b, one_bin=a) is expected


@pytest.mark.parametrize(
    "one_bin, key",
    [
        (None, INF),
        ("[4.0,9.0)", 4.0),
        ("[10,9)", 10.0),
        (" [1e-05,2.0) ", 1e-05),
        ("[-inf,0)", -INF),
        ("{-999,-888}", INF),
        ("{None}", INF),
        ("(1.0,4.0]", INF),
        ("", INF),
        ("<A,B,C>", "A"),
        ("<3>", 3.0),
        (["[9.0,10.0]", "{-997}"], 9.0),
        (["{-997}", "[9.0,10.0]", "[2.5,3.0)"], 2.5),
        (["[nan,1)", "[4,5)"], 4.0),
        (["{-997}", "{None}"], INF),
    ],
)
def test_sort_label(one_bin, key):
    assert sort_label(one_bin) == key
    assert type(sort_label(one_bin)) is type(key)


@pytest.mark.parametrize(
    "bad, error",
    [(3, AttributeError), (["[1.0"], ValueError), ([None], AttributeError)],
)
def test_sort_label_errors(bad, error):
    with pytest.raises(error):
        sort_label(bad)


@pytest.mark.parametrize(
    "bins, reverse, expected",
    [
        (["[4.0,9.0)", "{-997}", "[1.0,4.0)", "[9.0,9.0]"], False, ["[1.0,4.0)", "[4.0,9.0)", "[9.0,9.0]", "{-997}"]),
        (["[4,1]", "[10,9)", "[9,4)"], True, ["[10,9)", "[9,4)", "[4,1]"]),
    ],
)
def test_sorting_bin_lists(bins, reverse, expected):
    assert sorted(bins, key=sort_label, reverse=reverse) == expected


def test_sorting_text_and_number_keys_together_fails():
    with pytest.raises(TypeError):
        sorted(["<A,B>", "[1,2)"], key=sort_label)


@pytest.mark.parametrize(
    "bins, expected",
    [
        (["[1.0,4.0)", "[4.0,9.0)", "[9.0,9.0]", "{-997}", "{-999,-888}", "{-1000,None}"], True),
        (["[10,9)", "[9,4)", "[4,1]"], False),
        (["[9.0,9.0]"], False),
        (["{-997}", "{None}"], None),
        ([], None),
        (["{-997}", ["{-1000}", "[10,9)"]], False),
        (["<A,B>", "(1,5]"], True),
        (["[1,2)", "[no comma", 17], True),
    ],
)
def test_is_ascending(bins, expected):
    assert _is_ascending(bins) is expected


@pytest.mark.parametrize(
    "bins, error",
    [(["[1;2)"], ValueError), (["[a,2)"], ValueError), (["", "[1,2)"], IndexError), ([5], AttributeError)],
)
def test_is_ascending_errors(bins, error):
    with pytest.raises(error):
        _is_ascending(bins)
