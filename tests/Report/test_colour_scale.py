import math

import numpy as np
import pandas as pd
import pytest
from matplotlib.colors import LinearSegmentedColormap, Normalize, rgb2hex

from quorvex.Report import bfy_df_like_excel_one
from report_sheets import fill

G, LG, Y, O, R = "#63be7b", "#b1d47f", "#ffeb84", "#fcaa78", "#f8696b"


def painted(stops, values):
    """The fill each value gets from a scale with these stops, between the finite extremes."""
    cmap = LinearSegmentedColormap.from_list(None, stops)
    finite = [v for v in values if math.isfinite(v)]
    norm = Normalize(min(finite), max(finite))
    return [rgb2hex(cmap(norm(v)))[1:] if not math.isnan(v) else "ffffff" for v in values]


def column_fills(write_sheet, values, **kw):
    df = pd.DataFrame({"v": values})
    _, ws = write_sheet(lambda w: bfy_df_like_excel_one(df, w, **kw))
    return [fill(ws.cell(r, 2)) for r in range(2, len(values) + 2)]


@pytest.mark.parametrize(
    "values, red_max, stops",
    [
        ([1, 2, 3, 4, 5], True, [(0, G), (0.125, LG), (0.5, Y), (0.875, O), (1, R)]),
        ([5, 4, 3, 2, 1], False, [(0, R), (0.125, O), (0.5, Y), (0.875, LG), (1, G)]),
        ([1, 2], True, [(0, G), (0.5, Y), (1, R)]),
        ([0, 0, 0, 0, 1, 2, 3, 4], True, [(0, G), (0.125, LG), (0.6875, O), (1, R)]),
        ([0, 0, 0, 0, 1, 2, 3, 4], False, [(0, R), (0.125, O), (0.6875, LG), (1, G)]),
        ([0] * 7 + [1], True, [(0, G), (1, R)]),
        ([0] * 7 + [1], "yes", [(0, R), (1, G)]),
        ([1, 5, 3, 2, 4], 1, [(0, G), (0.125, LG), (0.5, Y), (0.875, O), (1, R)]),
        ([1, np.nan, 5], True, [(0, G), (0.5, Y), (1, R)]),
        # infinities take no part in the stops and show the end colours
        ([1, 2, np.inf, -np.inf], True, [(0, G), (0.5, Y), (1, R)]),
    ],
)
def test_fills_follow_the_percentile_stops(write_sheet, values, red_max, stops):
    values = [float(v) for v in values]
    expected = painted(stops, values)
    for i, v in enumerate(values):
        if v == np.inf:
            expected[i] = (R if red_max is True else G)[1:]
        if v == -np.inf:
            expected[i] = (G if red_max is True else R)[1:]
    assert column_fills(write_sheet, values, red_max=red_max) == expected


@pytest.mark.parametrize("red_max, colour", [(True, R), (False, G), (None, G)])
def test_constant_column_takes_the_high_end_colour(write_sheet, red_max, colour):
    assert column_fills(write_sheet, [3.0, 3.0, 3.0], red_max=red_max) == [colour[1:]] * 3


def test_column_without_finite_values_gets_no_scale(write_sheet):
    df = pd.DataFrame({"none": [np.nan, np.nan], "inf": [np.inf, np.inf], "ok": [1.0, 2.0]})
    _, ws = write_sheet(lambda w: bfy_df_like_excel_one(df, w))
    assert [fill(ws.cell(r, c)) for r in (2, 3) for c in (2, 3, 4)] == [
        "ffffff", None, G[1:], "ffffff", None, R[1:]
    ]


def test_one_scale_over_pooled_columns(write_sheet):
    df = pd.DataFrame({"a": [1.0, 2.0], "b": [3.0, 4.0], "c": [9.0, 0.0]})
    _, ws = write_sheet(
        lambda w: bfy_df_like_excel_one(df, w, color_gradient_cols=["a", "b"], color_gradient_sep=False)
    )
    # percentiles of 1, 2, 3, 4: 1.25, 2.5, 3.75
    stops = [(0, G), ((1.25 - 1) / 3, LG), (0.5, Y), ((3.75 - 1) / 3, O), (1, R)]
    assert [fill(ws.cell(r, c)) for c in (2, 3) for r in (2, 3)] == painted(stops, [1.0, 2.0, 3.0, 4.0])
    assert fill(ws["D2"]) is None and fill(ws["D3"]) is None


@pytest.mark.parametrize(
    "kw, scaled",
    [
        ({}, {"f", "i"}),
        ({"color_gradient_cols": ["f", "s"]}, {"f"}),
        ({"color_gradient_cols": ["f", "i"], "not_color_gradient_cols": ["i"]}, {"f"}),
        ({"not_color_gradient_cols": ["f", "i"]}, set()),
        ({"color_gradient_cols": []}, set()),
    ],
)
def test_which_columns_get_a_scale(write_sheet, kw, scaled):
    df = pd.DataFrame({"f": [1.0, np.nan, 3.0], "i": [1, 2, 3], "s": ["a", "b", "c"], "g": [np.nan, 1.0, 2.0]})
    if "color_gradient_cols" not in kw:
        kw = dict(kw, not_color_gradient_cols=list(kw.get("not_color_gradient_cols", [])) + ["g"])
    _, ws = write_sheet(lambda w: bfy_df_like_excel_one(df, w, **kw))
    got = {ws.cell(1, c).value for c in range(2, 6) if fill(ws.cell(2, c)) is not None}
    assert got == scaled
    # a missing value shows white only inside the colour-scale columns
    assert fill(ws["B3"]) == ("ffffff" if "f" in scaled else None)
    assert fill(ws["E2"]) is None


@pytest.mark.parametrize("text_lum, colour", [(0, "000000"), (1, "f1f1f1")])
def test_text_colour_threshold(write_sheet, text_lum, colour):
    df = pd.DataFrame({"v": [1.0, 2.0]})
    _, ws = write_sheet(lambda w: bfy_df_like_excel_one(df, w, text_lum=text_lum))
    assert ws["B2"].font.color.rgb[-6:].lower() == colour
