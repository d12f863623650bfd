import numpy as np
import pandas as pd
import pytest

from quorvex.Tool import _spec_del, _spec_None, is_spec_value


@pytest.mark.parametrize(
    "values, spec_value, expected",
    [
        (pd.Series([1.0, np.nan]), ["{-997}"], ["{-997}", "{None}"]),
        (pd.Series([1.0, np.nan]), ["{-997}", "{-1000,None}"], ["{-997}", "{-1000,None}"]),
        (pd.Series([1.0, 2.0]), ["{-997}"], ["{-997}"]),
        (pd.Index([1.0, None]), [], ["{None}"]),
        (pd.Series(["a", None]), None, ["{None}"]),
    ],
)
def test_spec_none(values, spec_value, expected):
    given = None if spec_value is None else list(spec_value)
    out = _spec_None(values, given)
    assert out == expected
    assert given == spec_value and out is not given


def test_spec_del_keeps_index_and_drops_covered_rows():
    s = pd.Series([1.5, -997.0, np.nan, -999, 4.0, -888], index=list("abcdef"))
    out = _spec_del(s, ["{-997}", "{-999, -888}"])
    assert out.index.tolist() == ["a", "c", "e"]
    out = _spec_del(s, ["{-997,None}"])
    assert out.index.tolist() == ["a", "d", "e", "f"]


def test_spec_del_never_runs_label_text():
    s = pd.Series([1.0, 2.0])
    with pytest.raises(ValueError, match="__import__"):
        _spec_del(s, ["{__import__('os').getcwd()}"])


@pytest.mark.parametrize(
    "v, spec_value, expected",
    [
        (-997, ["{-997}"], True),
        (-997.0, ["{-999,-997}"], True),
        (np.nan, ["{-1000,None}"], True),
        (None, ["{-997}"], False),
        (1e-05, ["{1e-05}"], True),
        (3, ["{-997}"], False),
        ("x", ["{-997}"], False),
    ],
)
def test_is_spec_value(v, spec_value, expected):
    assert is_spec_value(v, spec_value) is expected
