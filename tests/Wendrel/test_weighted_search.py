"""A weighted search on 50,000 rows held to the choices, round records and
removal reasons that fitting every candidate with statsmodels' Binomial GLM
(frequency weights) gave; weighted_reference.json holds them. Their criteria
are statsmodels' figures: compared to a relative 1e-9, not to the digit."""
import contextlib
import io
import json
import os

import numpy as np
import pandas as pd
import pytest

from figures import assert_same_reasons, assert_same_table
from quorvex import Wendrel
from quorvex.Glosset import Glosset

with open(os.path.join(os.path.dirname(__file__), "weighted_reference.json")) as f:
    EXPECTED = json.load(f)


def weighted_table(seed=5, n=50_000):
    """Twelve columns of nine values each: informative, correlated, weak and noise; weights U(0.05, 1)."""
    rng = np.random.default_rng(seed)
    f = rng.normal(size=(n, 4))
    cols = {}
    for k in range(12):
        kind = k % 4
        if kind == 0:
            v = f[:, k % 4] + rng.normal(scale=0.8, size=n)
        elif kind == 1:
            v = 0.9 * f[:, (k + 1) % 4] + rng.normal(scale=0.5, size=n)
        elif kind == 2:
            v = 0.3 * f[:, (k + 2) % 4] + rng.normal(size=n)
        else:
            v = rng.normal(size=n)
        cols[f"v{k:02d}"] = np.round(np.clip(v, -2, 2) * 2) / 4
    X = pd.DataFrame(cols)
    score = f @ np.array([0.7, -0.5, 0.4, 0.2]) - 1.5
    y = pd.Series((rng.random(n) < 1 / (1 + np.exp(-score))).astype(np.int64))
    w = pd.Series(rng.uniform(0.05, 1.0, n))
    return X, y, w


@pytest.fixture(scope="module")
def table():
    return weighted_table()


@pytest.mark.parametrize("case", EXPECTED, ids=list(EXPECTED))
def test_weighted_search_keeps_its_choices_and_records(table, case, monkeypatch):
    monkeypatch.setitem(Glosset, "0078", "left out: VIF %.6g above %s")
    X, y, w = table
    expected = EXPECTED[case]
    with contextlib.redirect_stdout(io.StringIO()):
        est = Wendrel.LogisticReg(**expected["settings"]).fit(X, y, sample_weight=w)
    assert est.in_vars == expected["in_vars"]
    recorded = expected["step_proc"]
    records = [pd.Series({Glosset["Round"]: number, **{k: v for k, v in zip(recorded["columns"], row) if v is not None}},
                         dtype=object) for number, row in zip(recorded["index"], recorded["rows"])]
    assert_same_table(est.step_proc, pd.DataFrame(records).set_index(Glosset["Round"]))
    assert_same_reasons(est.del_reasons, expected["del_reasons"])
