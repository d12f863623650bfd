import math
import types

import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm

from quorvex import Bins, Brevant
from quorvex.Glosset import Glosset


def model(intercept, **coef):
    return types.SimpleNamespace(intercept_=intercept, coef_=pd.Series(coef, dtype="float64"))


def stat(bins, woe, index=None):
    cells = np.empty(len(bins), dtype=object)
    cells[:] = bins
    return pd.DataFrame(
        {Glosset["Bins"]: cells, "Quantity": 1, "woe": woe},
        index=range(1, len(bins) + 1) if index is None else index,
    )


@pytest.fixture
def example_stats():
    return {
        "x": stat(["[1.0,4.0)", "[4.0,6.0)", "[6.0,9.0)", "[9.0,10.0]"], [0.5, -0.3, 0.0, 0.2]),
        "y": stat(["<A,B,C>", "<a,b,c,**>"], [-0.4, 0.6]),
    }


def test_example_card(example_stats):
    card = Brevant.make_card(600, 0.5, 20, model(-1.0, x=0.8, y=0.5), example_stats)
    assert list(card) == ["x", "y"]
    x, y = card["x"], card["y"]
    assert list(x.columns) == [Glosset["Bins"], Glosset["Points"]]
    assert x[Glosset["Points"]].tolist() == [303.0, 321.0, 314.0, 310.0]
    assert y[Glosset["Points"]].tolist() == [320.0, 306.0]
    assert x[Glosset["Points"]].dtype == np.float64
    assert x[Glosset["Bins"]].tolist() == example_stats["x"][Glosset["Bins"]].tolist()
    assert x.index.tolist() == [1, 2, 3, 4]


def one_variable_points(base_points, rate, pdo, intercept, coef, woe):
    card = Brevant.make_card(base_points, rate, pdo, model(intercept, v=coef), {"v": stat(["[0,1]"] * len(woe), woe)})
    return card["v"][Glosset["Points"]].tolist()


@pytest.mark.parametrize(
    "base_points, rate, pdo, intercept, coef, woe, points",
    [
        # odds of 1:4 are two halvings of even odds: A = 600 - 2 * 20
        (600, 0.2, 20, 0.0, 1.0, [0.0], [560.0]),
        # one variable takes the whole of A - B * intercept
        (600, 0.5, 20, -1.0, 1.0, [0.0], [629.0]),
        # pdo 0: every bin gets base_points / n
        (600, 0.5, 0, 3.0, 2.0, [0.5, -1.0], [600.0, 600.0]),
        # halves go to the even whole number; points just below 0 become -0.0
        (302.5, 0.5, 0, 0.0, 1.0, [0.0], [302.0]),
        (303.5, 0.5, 0, 0.0, 1.0, [0.0], [304.0]),
        (-0.3, 0.5, 0, 0.0, 1.0, [0.0], [-0.0]),
    ],
)
def test_points_formula(base_points, rate, pdo, intercept, coef, woe, points):
    got = one_variable_points(base_points, rate, pdo, intercept, coef, woe)
    assert got == points
    assert [math.copysign(1, p) for p in got] == [math.copysign(1, p) for p in points]


def test_pdo_zero_shares_base_points_between_two_variables(example_stats):
    card = Brevant.make_card(600, 0.5, 0, model(-1.0, x=0.8, y=0.5), example_stats)
    assert {p for t in card.values() for p in t[Glosset["Points"]]} == {300.0}


def test_card_follows_the_model_and_leaves_the_statistics_alone():
    stats = {
        "x1": stat(["[0,5)", "[5,9]"], [0.1, -0.1], index=["a", "b"]),
        "x2": stat(["[0,1]"], [0.0]),
        "x3": stat(["[0,2)", ["[2,7]", "{-997}"], "{None}"], [0.3, 0.0, -0.2], index=[7, 8, 9]),
    }
    before = {k: v.copy() for k, v in stats.items()}
    card = Brevant.make_card(600, 0.5, 20, model(0.2, x3=0.7, x1=1.1), stats)
    assert list(card) == ["x3", "x1"]
    assert card["x1"].index.tolist() == ["a", "b"] and card["x3"].index.tolist() == [7, 8, 9]
    assert card["x3"][Glosset["Bins"]].tolist() == ["[0,2)", ["[2,7]", "{-997}"], "{None}"]
    for k, v in stats.items():
        pd.testing.assert_frame_equal(v, before[k])
        assert Glosset["Points"] not in v.columns


def test_empty_model_gives_an_empty_card(example_stats):
    assert Brevant.make_card(600, 0.5, 20, model(-1.0), example_stats) == {}


@pytest.mark.parametrize("rate", [0, 1, -0.1, 1.5, float("nan")])
def test_base_event_rate_outside_zero_one_is_refused(rate, example_stats):
    with pytest.raises(ValueError, match="base_event_rate") as err:
        Brevant.make_card(600, rate, 20, object(), example_stats)  # refused before the model is read
    assert repr(rate) in str(err.value)


@pytest.mark.parametrize(
    "args, error, text",
    [
        (("600", 0.5, 20), TypeError, "base_points"),
        ((600, 0.5, None), TypeError, "pdo"),
        ((600, 0.5, float("inf")), ValueError, "pdo"),
        ((float("nan"), 0.5, 20), ValueError, "base_points"),
    ],
)
def test_settings_that_are_no_finite_numbers_are_refused(args, error, text, example_stats):
    with pytest.raises(error, match=text):
        Brevant.make_card(*args, model(-1.0, x=0.8), example_stats)


def test_model_and_statistics_errors(example_stats):
    with pytest.raises(AttributeError):
        Brevant.make_card(600, 0.5, 20, types.SimpleNamespace(coef_=pd.Series({"x": 1.0})), example_stats)
    with pytest.raises(TypeError, match="coef_"):
        Brevant.make_card(600, 0.5, 20, types.SimpleNamespace(intercept_=0.0, coef_=np.ones(2)), example_stats)
    with pytest.raises(KeyError):
        Brevant.make_card(600, 0.5, 20, model(-1.0, z=1.0), example_stats)
    no_woe = {"x": example_stats["x"].drop(columns="woe")}
    with pytest.raises(KeyError):
        Brevant.make_card(600, 0.5, 20, model(-1.0, x=1.0), no_woe)
    with pytest.raises(TypeError):
        Brevant.make_card(600, 0.5, 20, model(-1.0, x=1.0), example_stats, None)


def test_card_totals_follow_a_fitted_logit(hmeq):
    cols = ["LOAN", "DEBTINC", "JOB"]
    bins = {
        "LOAN": ["[1100,10100)", "[10100,14500)", "[14500,18900)", "[18900,25100)", "[25100,89900]"],
        "DEBTINC": ["[0.5,29.2)", "[29.2,34.9)", "[34.9,39.1)", "[39.1,203.4]", "{None}"],
        "JOB": ["<Office,ProfExe>", "<Other,Mgr,**>", "<Self,Sales>", "{None}"],
    }
    y = hmeq["BAD"]
    stats = Bins.get_bins_stats(hmeq[cols], y, bins)
    woe = Bins.trans_woe_value(hmeq[cols], stats, sync_bins=False)
    fit = sm.Logit(y, sm.add_constant(woe)).fit(disp=0)
    clf = types.SimpleNamespace(intercept_=fit.params["const"], coef_=fit.params[cols])
    card = Brevant.make_card(600, 0.05, 40, clf, stats)

    scores, total = Brevant.get_X_score(card, hmeq)
    assert list(scores.columns) == ["LOAN", "JOB", "DEBTINC"]  # in the order of X
    factor = 40 / np.log(2)
    offset = 600 + factor * np.log(0.05 / 0.95)
    linear = fit.params["const"] + woe[cols] @ fit.params[cols]
    assert np.abs(total - (offset - factor * linear)).max() <= len(cols) / 2
    assert total.corr(fit.predict(sm.add_constant(woe)), method="spearman") < -0.99


@pytest.mark.parametrize(
    "intercept, coef, shown",
    [
        (-1.0, {"x": 0.8, "y": float("nan")}, "clf.coef_['y']"),
        (-1.0, {"x": float("inf"), "y": 0.5}, "clf.coef_['x']"),
        (float("nan"), {"x": 0.8, "y": 0.5}, "clf.intercept_"),
        (np.float64(-np.inf), {"x": 0.8, "y": 0.5}, "clf.intercept_"),
    ],
)
def test_coefficients_and_intercepts_that_are_not_finite_are_refused(intercept, coef, shown, example_stats):
    with pytest.raises(ValueError) as err:
        Brevant.make_card(600, 0.5, 20, model(intercept, **coef), example_stats)
    assert shown in str(err.value)




@pytest.mark.parametrize(
    "rate, pdo, woe, shown",
    [
        # B x ln(odds) overflows: every share of the base points is -inf, w's first bin fails first
        (0.05, 1e308, [0.5, -0.3], ("'w'", "[5,9]", "-inf", "0.2")),
        # the scale holds; B x woe x coef overflows in v's combine bin only
        (0.5, 1e308, [0.0, -1.0e10], ("'v'", "['[1,2]', '{-997}']", "inf", "-10000000000.0")),
        # a woe that is not finite, under an ordinary pdo and under pdo 0
        (0.5, 20, [0.1, float("inf")], ("'v'", "['[1,2]', '{-997}']", "-inf", "inf")),
        (0.5, 0, [float("nan"), 0.1], ("'v'", "[0,1)", "nan", "nan")),
    ],
)
def test_points_that_are_not_finite_are_refused_naming_the_variable_the_bin_and_pdo(rate, pdo, woe, shown):
    stats = {"w": stat(["[5,9]"], [0.2]), "v": stat(["[0,1)", ["[1,2]", "{-997}"]], woe)}
    with pytest.raises(ValueError) as err:
        Brevant.make_card(600, rate, pdo, model(-1.0, w=0.5, v=0.8), stats)
    variable, bin_text, points, woe_text = shown
    assert str(err.value) == Glosset["4940"] % (variable, bin_text, points, repr(pdo), woe_text)


def test_points_each_finite_that_can_add_up_beyond_a_number_are_refused_naming_pdo():
    # B = pdo / ln 2 is about 1.44e308: each variable's points hold, two of them add up past the largest float.
    stats = {"w": stat(["[5,9]"], [-1.0]), "v": stat(["[0,1)"], [-1.0])}
    with pytest.raises(ValueError) as err:
        Brevant.make_card(600, 0.5, 1e308, model(0.0, w=1.0, v=1.0), stats)
    assert str(err.value) == Glosset["4945"] % (repr(1e308),)
    assert list(Brevant.make_card(600, 0.5, 1e308, model(0.0, w=1.0), {"w": stats["w"]})) == ["w"]


def test_the_card_can_be_edited_by_hand(hmeq):
    # statistics of get_bins_stats hold their bins in a buffer of their own
    stats = Bins.get_bins_stats(hmeq[["LOAN"]], hmeq["BAD"], {"LOAN": ["[1100,10100)", "[10100,89900]"]})
    card = Brevant.make_card(600, 0.05, 40, model(-1.0, LOAN=0.8), stats)
    card["LOAN"].loc[2, Glosset["Bins"]] = "[10100,99000]"
    card["LOAN"].loc[1, Glosset["Points"]] = 1.0
    assert card["LOAN"][Glosset["Bins"]].tolist() == ["[1100,10100)", "[10100,99000]"]
    assert card["LOAN"][Glosset["Bins"]].dtype == object  # bins stay objects, as the statistics hold them
    assert stats["LOAN"][Glosset["Bins"]].tolist() == ["[1100,10100)", "[10100,89900]"]
    assert Brevant.get_row_score(card, {"LOAN": 95000}) == card["LOAN"].loc[2, Glosset["Points"]]
