import pytest

from regression_tables import logistic_table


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
