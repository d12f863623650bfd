import math

import numpy as np
import pytest
from sklearn.metrics import r2_score, roc_auc_score

from quorvex.Index import SCORERS


def test_roc_auc_and_r2_match_scikit_learn_with_weights():
    rng = np.random.default_rng(0)
    y = rng.integers(0, 2, 400)
    score = np.round(rng.normal(size=400) + y, 1)
    w = rng.uniform(0.1, 2.0, 400)
    assert SCORERS["roc_auc"](y, score, sample_weight=w) == pytest.approx(roc_auc_score(y, score, sample_weight=w))
    target = score * 2 + rng.normal(size=400)
    assert SCORERS["r2"](target, score * 2, w) == pytest.approx(r2_score(target, score * 2, sample_weight=w))


@pytest.mark.parametrize("y, p, expected", [
    ([1.0, 2.0, np.nan, 4.0], [1.5, 2.0, 9.0, 3.5], r2_score([1.0, 2.0, 4.0], [1.5, 2.0, 3.5])),
    ([3.0, 3.0], [3.0, 3.0], 1.0),       # no spread, exact
    ([3.0, 3.0], [2.0, 3.0], 0.0),
    ([1.0], [1.0], math.nan),
    ([], [], math.nan),
])
def test_r2_edges(y, p, expected):
    got = SCORERS["r2"](y, p)
    assert math.isnan(got) if math.isnan(expected) else got == pytest.approx(expected)


@pytest.mark.parametrize("y, s", [([1, 1], [0.2, 0.3]), ([], [])])
def test_roc_auc_of_one_class_or_no_row_is_nan(y, s):
    assert math.isnan(SCORERS["roc_auc"](y, s))


@pytest.mark.parametrize("name", ["roc_auc", "r2"])
def test_unknown_keyword_is_refused(name):
    with pytest.raises(TypeError, match="average"):
        SCORERS[name]([0, 1], [0.1, 0.9], average="macro")
