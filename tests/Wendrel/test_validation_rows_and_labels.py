"""What fit judges before any model: a validation set without rows, the path of the record workbook, and
column labels (any unique labels, texts while groups are read from the names)."""
import numpy as np
import pandas as pd
import pytest

from quorvex import Wendrel
from quorvex.Glosset import Glosset
from test_search import synthetic

X, Y = synthetic()
Y = Y.rename("BAD")
NUMBERED = pd.DataFrame(X.to_numpy(), index=X.index)  # a frame made from an array: labels 0, 1, 2, ...


@pytest.fixture
def no_fit(monkeypatch):
    for name in ("Logit", "GLM"):
        monkeypatch.setattr(Wendrel, name, lambda *a, **k: pytest.fail("a model was fitted"))


@pytest.mark.parametrize("settings, data, error, text", [
    ({}, {"X_val": X.iloc[:0], "y_val": Y.iloc[:0]}, ValueError, Glosset["4782"] % ("y_val['BAD']", "roc_auc")),
    ({"measure_frac": 0.5}, {"X_val": X.iloc[:0], "y_val": Y.iloc[:0].to_numpy()}, ValueError,
     Glosset["4782"] % ("y_val", "roc_auc")),
    ({"results_save": "record.csv"}, {}, ValueError, Glosset["4788"] % ("results_save", ".xlsx or .xlsm",
                                                                         repr("record.csv"))),
    ({"results_save": "record.XLSX"}, {}, ValueError, Glosset["4788"] % ("results_save", ".xlsx or .xlsm",
                                                                          repr("record.XLSX"))),
    ({"results_save": 3}, {}, TypeError, Glosset["3713"] % (3,)),
    ({"X_group_format": "_g"}, {"X": NUMBERED}, ValueError,
     Glosset["4787"] % ("X", "X_group_format", list(range(NUMBERED.shape[1])))),
    ({}, {"X": X.set_axis(["a"] * X.shape[1], axis=1)}, ValueError, Glosset["4786"] % ("X", ["a"] * X.shape[1])),
], ids=["empty validation set", "empty validation set, target as an array", "csv record", "capital ending",
        "record path of no kind", "numbered columns with groups", "repeated labels"])
def test_refused_before_any_model(no_fit, capsys, settings, data, error, text):
    with pytest.raises(error) as err:
        Wendrel.LogisticReg(**settings).fit(**{"X": X, "y": Y, **data})
    assert str(err.value) == text


def test_a_record_folder_that_does_not_exist_is_named_before_any_model(no_fit, tmp_path):
    path = tmp_path / "missing" / "record.xlsx"
    with pytest.raises(FileNotFoundError) as err:
        Wendrel.LogisticReg(results_save=path).fit(X, Y)
    assert str(err.value) == Glosset["4789"] % ("results_save", repr(str(path)), repr(str(path.parent)))


@pytest.mark.parametrize("fixed", [None, ["a_g1"]], ids=["search", "fixed variables"])
def test_the_record_path_is_judged_on_both_paths(no_fit, fixed):
    with pytest.raises(ValueError, match="results_save"):
        Wendrel.LogisticReg(user_set_cols=fixed, results_save="record.csv").fit(X, Y)


def test_an_empty_validation_set_is_no_matter_to_a_criterion(capsys):
    est = Wendrel.LogisticReg(measure="aic", fea_cnt=2).fit(X, Y, X_val=X.iloc[:0], y_val=Y.iloc[:0])
    assert len(est.in_vars) == 2


@pytest.mark.parametrize("settings", [{"fea_cnt": 3}, {"measure": "bic", "user_save_cols": [3]}])
def test_numbered_columns_fit_as_the_named_ones(capsys, settings):
    named_settings = dict(settings)
    if "user_save_cols" in settings:
        named_settings["user_save_cols"] = [X.columns[3]]
    named = Wendrel.LogisticReg(**named_settings).fit(X, Y)
    numbered = Wendrel.LogisticReg(**settings).fit(NUMBERED, Y)
    assert numbered.in_vars == [X.columns.get_loc(v) for v in named.in_vars]
    np.testing.assert_allclose(numbered.coef_.to_numpy(), named.coef_.to_numpy(), rtol=1e-10)
    shown = numbered.step_proc[Glosset["0102"]].dropna().tolist()
    assert shown[-1] == ",".join(str(v) for v in numbered.in_vars)


def test_a_record_workbook_of_numbered_columns_is_written(tmp_path, capsys):
    path = tmp_path / "record.xlsx"
    Wendrel.LogisticReg(fea_cnt=2, results_save=str(path)).fit(NUMBERED, Y)
    assert path.is_file()
