"""Texts and tables that carry figures of statsmodels, scipy or BLAS, compared
the way the tests compare them: words, structure and choices exactly, every
number to a relative 1e-9. The last digits of such a figure depend on the
processor and on the BLAS kernel it picks, so its 17-digit text is never
compared."""
import math
import re

import pandas as pd

REL = 1e-9

# A number standing alone: not the digits of a name such as "v08" or "a_g1".
NUMBER = re.compile(r"(?<![\w.])[-+]?(?:\d+\.\d*|\.\d+|\d+)(?:[eE][-+]?\d+)?(?!\w)")


def close(a, b, rel=REL):
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b):
        return True
    return a == b or math.isclose(a, b, rel_tol=rel, abs_tol=0.0)


def same_text(a, b, rel=REL):
    """The same words in the same places, and numbers within `rel` of each other."""
    words_a, words_b = NUMBER.split(a), NUMBER.split(b)
    numbers_a, numbers_b = NUMBER.findall(a), NUMBER.findall(b)
    return (words_a == words_b and len(numbers_a) == len(numbers_b)
            and all(close(float(x), float(y), rel) for x, y in zip(numbers_a, numbers_b)))


def same_value(a, b, rel=REL):
    """Texts as same_text, floats within `rel`, lists and tuples item by item, anything else equal."""
    if isinstance(a, str) and isinstance(b, str):
        return same_text(a, b, rel)
    if isinstance(a, float) and isinstance(b, float):
        return close(a, b, rel)
    if isinstance(a, (list, tuple)) and isinstance(b, (list, tuple)):
        return type(a) is type(b) and len(a) == len(b) and all(same_value(x, y, rel) for x, y in zip(a, b))
    return a == b


def assert_same_texts(got, expected, rel=REL):
    """Two texts, or two lists of texts (printed lines, reasons), as same_value compares them."""
    assert same_value(got, expected, rel), (got, expected)


def assert_same_reasons(got, expected, rel=REL):
    """Removal reasons (a Series or a dict: variable -> list of texts): the same variables in the same
    order, the same reasons of each, their figures within `rel`."""
    if isinstance(got, pd.Series) and isinstance(expected, pd.Series):
        assert (got.name, got.index.name) == (expected.name, expected.index.name)
    got = dict(got.items()) if isinstance(got, pd.Series) else dict(got)
    expected = dict(expected.items()) if isinstance(expected, pd.Series) else dict(expected)
    assert list(got) == list(expected)
    for name, reasons in expected.items():
        assert same_value(list(got[name]), list(reasons), rel), (name, got[name], reasons)


def assert_same_table(got, expected, rel=REL):
    """Two round records (or any frames or Series): the same labels, types and missing cells exactly,
    each cell as same_value compares it."""
    assert type(got) is type(expected)
    if isinstance(expected, pd.Series):
        assert got.dtype == expected.dtype
        pd.testing.assert_series_equal(got.map(type), expected.map(type))
        cells = zip(got.items(), expected.items())
        for (label, a), (_, b) in cells:
            assert same_value(a, b, rel), (label, a, b)
        return
    assert list(got.dtypes) == list(expected.dtypes)
    pd.testing.assert_frame_equal(got.map(type), expected.map(type))
    for column in expected.columns:
        for label in expected.index:
            a, b = got.at[label, column], expected.at[label, column]
            assert same_value(a, b, rel), (label, column, a, b)
