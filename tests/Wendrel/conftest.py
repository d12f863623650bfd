import numpy as np
import pandas as pd
import pytest


def logistic_table(seed=0, n=400):
    """Three informative columns (b against the event), one correlated with a, one noise."""
    rng = np.random.default_rng(seed)
    a, b, c, noise = rng.normal(size=(4, n))
    X = pd.DataFrame({"a": a, "b": b, "c": c, "a2": 0.6 * a + 0.8 * rng.normal(size=n), "noise": noise})
    score = -0.4 + 1.1 * a - 0.8 * b + 0.5 * c
    y = pd.Series((rng.random(n) < 1 / (1 + np.exp(-score))).astype(np.int64))
    return X, y


@pytest.fixture
def table():
    return logistic_table()


@pytest.fixture
def prepared():
    """An estimator ready for the checks: no signs, groups or forced variables."""
    from quorvex import Wendrel

    def make(cls=Wendrel.LogisticReg, cols=(), **settings):
        est = cls(**settings)
        est._get_coef_pos_neg(list(cols))
        est.given_large_vif_cols, est.given_large_pvalue_cols, est.coef_incorret_cols = [], [], []
        return est

    return make


@pytest.fixture
def written(monkeypatch):
    """The calls of Report.write_reg, which fit makes at its end."""
    from quorvex import Report

    calls = []
    real = Report.write_reg

    def recording(reg, **kw):
        calls.append((reg, kw))
        return real(reg, **kw)

    monkeypatch.setattr(Report, "write_reg", recording)
    return calls


@pytest.fixture(scope="session")
def hmeq_woe(hmeq):
    """WOE values of the ten numeric columns of hmeq (five equal-frequency bins each) and BAD."""
    from quorvex import Bins

    cols = ["LOAN", "MORTDUE", "VALUE", "YOJ", "DEROG", "DELINQ", "CLAGE", "NINQ", "CLNO", "DEBTINC"]
    X, y = hmeq[cols], hmeq["BAD"]
    stats = Bins.get_bins_stats(X, y, Bins.FreqBin(X, y, freqBin_cnt=5))
    return Bins.trans_woe_value(X, stats), y
