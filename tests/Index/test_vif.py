import math

import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm
from statsmodels.stats.outliers_influence import variance_inflation_factor

from quorvex.Index import VIF


def frame(seed=0, n=300):
    rng = np.random.default_rng(seed)
    z = rng.normal(size=(n, 4))
    return pd.DataFrame({"x0": z[:, 0], "x1": z[:, 1] + 0.7 * z[:, 0], "x2": z[:, 2] - 0.4 * z[:, 1],
                         "x3": z[:, 3] * 5 + 100})


def test_equals_statsmodels_on_the_design_with_a_constant():
    X = frame()
    design = sm.add_constant(X).to_numpy()
    expected = [variance_inflation_factor(design, i) for i in range(1, design.shape[1])]
    out = VIF(X)
    assert list(out.columns) == ["VIF Factor"] and list(out.index) == list(X.columns)
    np.testing.assert_allclose(out["VIF Factor"], expected, rtol=1e-9)


def test_one_column_and_no_column():
    assert VIF(frame()[["x2"]])["VIF Factor"].tolist() == [1.0]
    assert VIF(frame()[[]]).shape == (0, 1)


@pytest.mark.parametrize("extra, value", [
    (lambda X: X["x0"] + X["x1"], math.inf),      # float-collinear: never exactly singular
    (lambda X: X["x2"] * 3.0, math.inf),
    (lambda X: 0.0 * X["x0"] + 7.0, math.nan),     # constant column
])
def test_degenerate_tables_give_one_value_everywhere(extra, value):
    X = frame()
    X["extra"] = extra(X)
    out = VIF(X)["VIF Factor"]
    assert len(out) == 5
    assert all(math.isnan(v) for v in out) if math.isnan(value) else (out == value).all()


def test_rows_with_a_missing_value_are_left_out():
    X = frame()
    X.iloc[[3, 10, 40], [0, 2, 1]] = np.nan
    np.testing.assert_allclose(VIF(X)["VIF Factor"], VIF(X.dropna())["VIF Factor"], rtol=1e-12)


@pytest.mark.parametrize("X, error, text", [
    (np.eye(3), ValueError, "DataFrame"),
    (pd.DataFrame({"a": ["x", "y", "z"], "b": [1.0, 2.0, 4.0]}), TypeError, r"X\['a'\]"),
])
def test_bad_input(X, error, text):
    with pytest.raises(error, match=text):
        VIF(X)
