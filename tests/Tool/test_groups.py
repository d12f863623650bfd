import pytest

from quorvex.Tool import get_gsplit_gindex, parse_x_group


@pytest.mark.parametrize("fmt, parsed", [("_g", ("_", -1)), ("g##", ("##", 0)), ("__g", ("__", -1))])
def test_formats(fmt, parsed):
    assert get_gsplit_gindex(fmt) == parsed


@pytest.mark.parametrize("fmt", ["g", "gg", "g_g", "_g_", "x_", "_gx_g", "", None, 3])
def test_bad_formats(fmt):
    with pytest.raises(ValueError, match="X_group_format"):
        get_gsplit_gindex(fmt)


@pytest.mark.parametrize("name, fmt, group", [
    ("x1_group1", "_g", "group1"), ("x_1_g2", "_g", "g2"), ("group1##x1", "g##", "group1"),
    ("a##b##c", "g##", "a"), ("x3", "_g", None), ("x3", "g##", None), (7, "_g", None),
])
def test_group_of_a_name(name, fmt, group):
    assert parse_x_group(name, *get_gsplit_gindex(fmt)) == group


@pytest.mark.parametrize("gsplit, gindex, text", [("_", 1, "gindex"), ("", -1, "gsplit"), (None, 0, "gsplit")])
def test_bad_split(gsplit, gindex, text):
    with pytest.raises(ValueError, match=text):
        parse_x_group("x_g", gsplit, gindex)
