import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm

from quorvex import Wendrel
from quorvex.Glosset import Glosset

SYN = "__synData"
KEYWORDS = ["user_save_cols", "user_set_cols", "measure", "measure_frac", "pvalue_max", "vif_max", "corr_max",
            "coef_sign", "default_coef_sign", "X_group_format", "cnt_in_group", "default_cnt_in_group", "fea_cnt",
            "results_save"]


class Recording:
    """A stand-in for LogisticReg: records how it is built and fitted; its fit leaves out "c" and
    keeps "x" and "v" (or returns None when `fails`)."""

    made = []
    fails = False

    def __init__(self, *args, **kwargs):
        Recording.made.append(self)
        self.args, self.kwargs, self.fits = args, kwargs, []

    def fit(self, X, y, **kwargs):
        self.fits.append((X, y, kwargs))
        if Recording.fails:
            return None
        self.del_reasons = pd.Series([["p-value"]], index=["c"], dtype=object)
        self.in_vars = ["x", "v"]
        return self


@pytest.fixture
def recording(monkeypatch):
    monkeypatch.setattr(Recording, "made", [])
    monkeypatch.setattr(Recording, "fails", False)
    monkeypatch.setattr(Wendrel, "LogisticReg", Recording)
    return Recording


@pytest.fixture
def woe_ready(make_rej, credit, bins):
    """A reject flow through the WOE step of its first iteration."""

    def make(**changes):
        if "fw" in changes.values():
            credit["modelData"]["train"]["fw"] = np.linspace(1.0, 2.0, len(credit["modelData"]["train"]))
        rej = make_rej(datas=credit, unorder_cate_vars={"c": None}, **changes)
        for step in ["_syn_reject_train", "do_freq_bins", "do_fore_filter", "do_mono_suggest", "do_optim_bins",
                     "do_woe"]:
            getattr(rej, step)()
        rej.filtered_cols, rej.used_cols = {}, {}
        return rej

    return make


@pytest.mark.parametrize(
    "changes, fit_col, measure_col",
    [
        ({}, "__synFitWeight", "__synMeasureWeight"),
        ({"fit_weight_col": "fw", "measure_weight_col": "fw"}, "fw", "fw"),
        # A configured column the training set lacks: the synthetic set holds the role's default column.
        ({"measure_weight_col": "mw"}, "__synFitWeight", "__synMeasureWeight"),
    ],
)
def test_model_step_builds_and_fits_the_estimator(woe_ready, recording, capsys, changes, fit_col, measure_col):
    rej = woe_ready(user_save=["x"], y_label={"unevent": 0, "event": 1}, **changes)
    rej.filtered_cols = {"v": "pre: low IV"}
    capsys.readouterr()
    rej.do_model()
    assert capsys.readouterr().out == Glosset["0183"] % ("rej_do_model",) + "\n"
    est, = recording.made
    assert est.args == ({"unevent": 0, "event": 1},) and list(est.kwargs) == KEYWORDS
    settings = ["user_save", "user_set", "measure_index", "measure_frac", "pvalue_max", "vif_max", "corr_max",
                "coef_sign", "default_coef_sign", "X_group_format", "cnt_in_group", "default_cnt_in_group", "fea_cnt"]
    assert [est.kwargs[k] for k in KEYWORDS[:-1]] == [getattr(rej, s) for s in settings]
    assert est.kwargs["results_save"] == rej.work_space + "/rej_reg_mstep.xlsx"
    (X, y, kwargs), = est.fits
    syn, woe = rej.datas["rejData"][SYN], rej.woes["rejData"][SYN]
    assert list(X.columns) == [c for c in woe.columns if c != "v"]
    assert X.index.equals(syn.index) and y.equals(syn["y"])
    assert list(kwargs) == ["sample_weight", "X_val", "y_val", "sample_weight_val"]
    assert kwargs["sample_weight"].equals(syn[fit_col]) and kwargs["sample_weight_val"].equals(syn[measure_col])
    assert kwargs["X_val"] is None and kwargs["y_val"] is None
    assert rej.clf is est


@pytest.mark.parametrize(
    "user_set, filtered, used",
    [
        ([], {"v": "pre: low IV", "c": Glosset["2022"]}, {"x": "user", "v": Glosset["2023"]}),
        (None, {"v": "pre: low IV", "c": Glosset["2022"]}, {"x": "user", "v": Glosset["2023"]}),
        (["x", "v"], {"v": "pre: low IV"}, {"x": "user", "v": Glosset["2023"]}),
    ],
)
def test_the_models_verdicts(woe_ready, recording, user_set, filtered, used):
    rej = woe_ready(user_set=user_set)
    rej.filtered_cols, rej.used_cols = {"v": "pre: low IV"}, {"x": "user"}
    recording.fails = False
    rej.do_model()
    assert rej.filtered_cols == filtered and rej.used_cols == used


def test_a_variable_with_reasons_gets_the_models_as_its_last_line(woe_ready, recording):
    rej = woe_ready()
    rej.filtered_cols = {"c": "first"}  # "c" kept out of the fit, left out again by the recorded model
    rej.do_model()
    assert rej.filtered_cols == {"c": "first\n" + Glosset["2022"]}


@pytest.mark.parametrize("missing_fit, missing_measure", [([0, 5], []), ([0, 5], [5, 7]), ([], [3])])
def test_rows_without_a_weight_count_nowhere(woe_ready, recording, missing_fit, missing_measure):
    rej = woe_ready(fit_weight_col="fw", measure_weight_col="mw")
    syn = rej.datas["rejData"][SYN]
    syn["mw"] = 1.5
    labels = syn.index
    syn.loc[labels[missing_fit], "fw"] = None
    syn.loc[labels[missing_measure], "mw"] = None
    rej.do_model()
    (X, y, kwargs), = recording.made[0].fits
    fit_rows = labels.drop(labels[missing_fit])
    assert X.index.equals(fit_rows) and y.equals(syn.loc[fit_rows, "y"])
    assert kwargs["sample_weight"].equals(syn.loc[fit_rows, "fw"])
    # the synthetic set validates itself, on its rows that have a measure weight
    val_rows = labels.drop(labels[missing_measure])
    assert kwargs["X_val"].index.equals(val_rows) and kwargs["y_val"].equals(syn.loc[val_rows, "y"])
    assert kwargs["sample_weight_val"].equals(syn.loc[val_rows, "mw"])


def test_a_fit_without_a_model(woe_ready, recording):
    rej = woe_ready()
    recording.fails = True
    rej.clf, rej.filtered_cols = "before", {"v": "pre"}
    with pytest.raises(ValueError) as err:
        rej.do_model()
    assert str(err.value) == Glosset["3603"] % (SYN, 2)
    assert rej.clf == "before" and rej.filtered_cols == {"v": "pre"} and rej.used_cols == {}


def test_the_real_estimator_fits_the_weighted_model(woe_ready):
    rej = woe_ready(pvalue_max=1.0, vif_max=None, corr_max=None)
    rej.do_model()
    clf, syn = rej.clf, rej.datas["rejData"][SYN]
    assert isinstance(clf, Wendrel.LogisticReg) and clf.in_vars
    X = sm.add_constant(rej.woes["rejData"][SYN][list(clf.coef_.index)])
    glm = sm.GLM(syn["y"], X, family=sm.families.Binomial(), freq_weights=syn["__synFitWeight"]).fit()
    np.testing.assert_allclose(clf.coef_.to_numpy(), glm.params.drop("const").to_numpy(), atol=1e-8)
    assert clf.intercept_ == pytest.approx(glm.params["const"], abs=1e-8)
