"""The per-candidate checks of the stepwise estimators (quorvex.Wendrel) next to
the plain library calls that do the same work.

1. VIF and largest correlation of 15 of 200 columns x 100,000 rows:
   Wendrel's _check_vif + _check_corr (one correlation kernel) against
   statsmodels' variance_inflation_factor per column + pandas corr.
2. The measure of one fitted model on 100,000 validation rows: Wendrel's _perf
   (predictions from the parameters, weighted AUC) against statsmodels'
   predict + scikit-learn's roc_auc_score.
"""

import numpy as np
import pandas as pd
import statsmodels.api as sm
from sklearn.metrics import roc_auc_score
from statsmodels.stats.outliers_influence import variance_inflation_factor

from quorvex import Wendrel
from _timing import best_of


def table(n=100_000, p=200, seed=7):
    rng = np.random.default_rng(seed)
    base = rng.normal(size=(n, 20))
    cols = {}
    for k in range(p):
        mix = rng.normal(size=20) * (rng.random(20) < 0.15)
        cols[f"v{k}"] = base @ mix + rng.normal(size=n)
    X = pd.DataFrame(cols)
    score = X.iloc[:, :5].sum(axis=1) / 5
    y = pd.Series((rng.random(n) < 1 / (1 + np.exp(1.5 - score))).astype(np.int64))
    return X, y


def checks(X):
    sub = X.iloc[:, ::13].iloc[:, :15]
    clf = Wendrel.LogisticReg(vif_max=1e9, corr_max=1.0)
    clf.given_large_vif_cols = []

    def ours():
        return clf._check_vif(sub)[1], clf._check_corr(sub)[1]

    def plain():
        design = sm.add_constant(sub).to_numpy()
        vifs = [variance_inflation_factor(design, i) for i in range(1, design.shape[1])]
        corr = sub.corr().to_numpy().copy()
        np.fill_diagonal(corr, np.nan)
        return max(vifs), round(np.nanmax(corr), 4)

    t, got = best_of(ours)
    tp, want = best_of(plain, repeat=1)
    assert abs(got[0] - want[0]) < 1e-6 * want[0] and got[1] == want[1]
    print(f"1. VIF + correlation, 15 of {X.shape[1]} columns x {len(X):,} rows: "
          f"{t * 1000:7.1f} ms   (statsmodels + pandas {tp * 1000:7.1f} ms, ratio {tp / t:5.1f} x faster)")


def measure(X, y):
    cols = list(X.columns[:10])
    model = sm.Logit(y, sm.add_constant(X[cols])).fit(disp=0)
    w = pd.Series(np.random.default_rng(1).uniform(0.5, 2.0, len(y)))
    clf = Wendrel.LogisticReg()
    t, got = best_of(lambda: clf._perf(model, X[cols], y, w, {}))
    tp, want = best_of(lambda: roc_auc_score(y, model.predict(sm.add_constant(X[cols])), sample_weight=w))
    assert got == round(want, 4)
    print(f"2. measure of one model on {len(X):,} rows: {t * 1000:7.1f} ms   "
          f"(predict + roc_auc_score {tp * 1000:7.1f} ms, ratio {tp / t:5.1f} x faster)")


if __name__ == "__main__":
    X, y = table()
    checks(X)
    measure(X, y)
