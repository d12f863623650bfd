import numpy as np
import pandas as pd
import pytest
from recorders import bins_recorders
from rej_kit import Fitted, logit, settings, stat_table

from quorvex import Bins, Olvaran


@pytest.fixture
def make_rej(tmp_path):
    """A CardRej from keyword settings in tmp_path/ws; `cls` picks a subclass."""

    def make(clf=None, stats=None, datas=None, cls=Olvaran.CardRej, **changes):
        clf = Fitted({"const": 0.0, "x": 1.0}) if clf is None else clf
        stats = {"x": stat_table(["[0,5)", "[5,10]"], [logit(0.2), logit(0.9)])} if stats is None else stats
        changes.setdefault("work_space", str(tmp_path / "ws"))
        return cls(clf, stats, datas, **settings(**changes))

    return make


@pytest.fixture
def tiny():
    """Three accepted rows (y 0, 1, 0) and two rejected ones, which the default model of make_rej
    scores 0.2 and 0.9."""
    train = pd.DataFrame({"x": [1.0, 2.0, 3.0], "z": [4.0, 5.0, 6.0], "y": [0, 1, 0]})
    rej = pd.DataFrame({"x": [1.0, 8.0], "z": [7.0, 8.0]}, index=[10, 11])
    return {"modelData": {"train": train}, "rejData": {"rej": rej}}


@pytest.fixture
def credit():
    """1,000 accepted rows and 400 rejected ones: a numeric, a second numeric and a categorical
    variable, target "y"; the default model of make_rej reads "x"."""
    rng = np.random.default_rng(5)

    def table(n, with_y):
        x = rng.uniform(0, 10, n)
        t = pd.DataFrame({"x": x, "v": rng.normal(size=n), "c": rng.choice(["a", "b", "c"], n)})
        if with_y:
            t["y"] = (rng.uniform(size=n) < 1 / (1 + np.exp(3 - 0.5 * x))).astype(int)
        return t

    return {"modelData": {"train": table(1000, True), "test": table(300, True)},
            "rejData": {"rej": table(400, False)}}


@pytest.fixture
def bins(monkeypatch):
    """Recorders in place of the Bins names the steps call; the multi-process names run the
    single-process work, so no pool is opened."""

    def quick_optbin(*a):
        return Bins.FreqBin(a[0], a[1], a[2], None, 3, a[14], a[15], a[20], a[21], a[22], a[23])

    def quick_suggest(X_dats, y_dats, w_dats, train_name, *rest):
        return {c: ("L+", 1) for c in X_dats[train_name].columns}

    return bins_recorders(monkeypatch, Olvaran, quick_optbin, quick_suggest)
