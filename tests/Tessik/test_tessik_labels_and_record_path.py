"""What fit judges before any model: measure rows that are none at all, the path of the record workbook,
and column labels (any unique labels, texts while exclusive groups are read from the names)."""
import numpy as np
import pandas as pd
import pytest

from quorvex import Tessik
from quorvex.Glosset import Glosset
from tessik_data import logistic_table

X, Y = logistic_table(n=80)
NUMBERED = pd.DataFrame(X.to_numpy(), index=X.index)  # a frame made from an array: labels 0, 1, 2, ...


class Watched(Tessik.LogisticReg):
    """Counts the models fitted."""
    fits = 0

    def _regression(self, in_vars, standardized=False):
        type(self).fits += 1
        return super()._regression(in_vars, standardized)


@pytest.mark.parametrize("settings, error, text", [
    ({"measure": "roc_auc", "measure_X": X.iloc[:0], "measure_y": Y.iloc[:0]}, ValueError,
     Glosset["4782"] % ("measure_y", "roc_auc")),
    ({"results_save": "record.csv"}, ValueError,
     Glosset["4788"] % ("results_save", ".xlsx or .xlsm", repr("record.csv"))),
    ({"results_save": "record.xls"}, ValueError,
     Glosset["4788"] % ("results_save", ".xlsx or .xlsm", repr("record.xls"))),
    ({"results_save": 3}, TypeError, Glosset["3713"] % (3,)),
    ({"results_save": b"record.xlsx"}, TypeError, Glosset["3713"] % (repr(b"record.xlsx"),)),
    ({"X": NUMBERED, "exc_group": "g_"}, ValueError,
     Glosset["4787"] % ("X", "exc_group", list(range(NUMBERED.shape[1])))),
    ({"X": X.set_axis(["a", "a"] + list(X.columns[2:]), axis=1)}, ValueError,
     Glosset["4786"] % ("X", ["a", "a"] + list(X.columns[2:]))),
], ids=["no measure rows", "csv record", "xls record", "record path of no kind", "record path as bytes",
        "numbered columns with groups", "repeated labels"])
def test_refused_before_any_model(capsys, settings, error, text):
    settings = {"n_core": 1, **settings}
    data = settings.pop("X", X)
    Watched.fits = 0
    with pytest.raises(error) as err:
        Watched(data, Y, **settings).fit()
    assert str(err.value) == text
    assert Watched.fits == 0


def test_a_record_folder_that_does_not_exist_is_named_before_any_model(tmp_path, capsys):
    path = tmp_path / "missing" / "record.xlsx"
    Watched.fits = 0
    with pytest.raises(FileNotFoundError) as err:
        Watched(X, Y, n_core=1, results_save=str(path)).fit()
    assert str(err.value) == Glosset["4789"] % ("results_save", repr(str(path)), repr(str(path.parent)))
    assert Watched.fits == 0


@pytest.mark.parametrize("settings", [{}, {"measure": "aic", "user_save_cols": [1]}, {"user_set_cols": [0, 2]}],
                         ids=["search", "forced", "fixed"])
def test_numbered_columns_fit_as_the_named_ones(tmp_path, capsys, settings):
    named_settings = {k: [X.columns[i] for i in v] if k.startswith("user_") else v for k, v in settings.items()}
    named = Tessik.LogisticReg(X, Y, n_core=1, **named_settings).fit()
    path = tmp_path / "record.xlsx"
    numbered = Tessik.LogisticReg(NUMBERED, Y, n_core=1, results_save=str(path), **settings).fit()
    assert numbered[0] == [X.columns.get_loc(v) for v in named[0]]
    np.testing.assert_allclose(numbered[1].params.to_numpy(), named[1].params.to_numpy(), rtol=1e-10)
    assert list(numbered[4].index) == [X.columns.get_loc(v) for v in named[4].index]
    assert path.is_file()
