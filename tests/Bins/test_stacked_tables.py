"""Tables stacked with pd.concat keep their old row labels, so labels repeat.
The shape fits must give what the same rows give under a fresh index."""
import numpy as np
import pandas as pd
import pytest

from quorvex import Bins


@pytest.fixture(scope="module")
def stacked():
    rng = np.random.default_rng(7)
    parts = []
    for _ in range(2):
        x = pd.Series(rng.normal(size=400).round(2), name="x")
        x.iloc[:20] = -999.0
        y = pd.Series((rng.random(400) < 1 / (1 + np.exp(-(x.clip(-3, 3) ** 2 - 1)))).astype(int), name="y")
        w = pd.Series(rng.uniform(0.5, 2, 400), name="w")
        parts.append((x, y, w))
    x, y, w = (pd.concat([p[i] for p in parts]) for i in range(3))
    assert not x.index.is_unique
    return x, y, w


def _fresh(*series):
    return [s.reset_index(drop=True) for s in series]


def test_suggestion_on_stacked_tables_equals_fresh_index(stacked):
    x, y, w = stacked
    xf, yf, wf = _fresh(x, y, w)
    specials = ["{-999}"]
    np.random.seed(0)
    got = Bins._x1MonoSuggest({"train": x, "oot": x}, {"train": y, "oot": y}, {"train": w, "oot": w}, "train", specials)
    np.random.seed(0)
    want = Bins._x1MonoSuggest({"train": xf, "oot": xf}, {"train": yf, "oot": yf}, {"train": wf, "oot": wf},
                               "train", specials)
    assert got[0] == want[0] and got[0] in ("Uu", "Un")
    assert got[2] == pytest.approx(want[2])


@pytest.mark.parametrize("mono", ["L", "U"])
def test_binning_state_fits_its_shape_on_stacked_tables(stacked, mono):
    x, y, w = stacked
    xf, yf, wf = _fresh(x, y, w)
    np.random.seed(1)
    got = Bins._x1Bin(x, y, weight=w, mono=mono, spec_value=["{-999}"], distr_min=0.05)
    np.random.seed(1)
    want = Bins._x1Bin(xf, yf, weight=wf, mono=mono, spec_value=["{-999}"], distr_min=0.05)
    assert got.bins == want.bins
    if mono == "U":
        assert got.opt_point == pytest.approx(want.opt_point)
        assert got.a_derict == pytest.approx(want.a_derict)
    else:
        assert np.sign(got.gradient) == np.sign(want.gradient)
