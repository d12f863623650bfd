"""Bin statistics and WOE of 100 variables on 1,000,000 rows, next to pandas
doing the same weighted counts with cut + groupby."""
import numpy as np
import pandas as pd
from _timing import best_of

from quorvex import Bins

ROWS, VARS, BINS = 1_000_000, 100, 10


def make_data():
    rng = np.random.default_rng(0)
    X = pd.DataFrame({f"v{k}": rng.normal(size=ROWS) for k in range(VARS)})
    for k in range(0, VARS, 4):  # a quarter of the variables with missing values
        X.iloc[rng.integers(0, ROWS, ROWS // 50), k] = np.nan
    y = pd.Series((rng.random(ROWS) < 1 / (1 + np.exp(-X["v1"].fillna(0)))).astype(int))
    w = pd.Series(rng.uniform(0.5, 1.5, ROWS))
    edges = np.linspace(-2.5, 2.5, BINS + 1)
    labels = [f"[{a},{b})" for a, b in zip(edges[:-2], edges[1:-1])] + [f"[{edges[-2]},{edges[-1]}]", "{None}"]
    return X, y, w, {c: list(labels) for c in X.columns}, edges


def pandas_counts(X, y, w, edges):
    wy = w * y
    out = {}
    for c in X.columns:
        codes = pd.cut(X[c], edges, right=False, include_lowest=True)
        frame = pd.DataFrame({"code": codes, "w": w, "wy": wy})
        counts = frame.groupby("code", observed=True, dropna=False)[["w", "wy"]].sum()
        event, all_event = counts["wy"], wy.sum()
        unevent, all_unevent = counts["w"] - counts["wy"], w.sum() - all_event
        out[c] = np.log((event / all_event) / (unevent / all_unevent))
    return out


def main():
    X, y, w, bins, edges = make_data()
    t_stats, stats = best_of(lambda: Bins.get_bins_stats(X, y, bins, w, sync_bins=False))
    t_woe, woe = best_of(lambda: Bins.trans_woe_value(X, stats, sync_bins=False))
    t_pandas, _ = best_of(lambda: pandas_counts(X, y, w, edges))
    print(f"{VARS} variables x {ROWS:,} rows, {BINS} bins + missing")
    print(f"  get_bins_stats        {t_stats:7.2f} s")
    print(f"  trans_woe_value       {t_woe:7.2f} s")
    print(f"  statistics + WOE      {t_stats + t_woe:7.2f} s")
    print(f"  pandas cut + groupby  {t_pandas:7.2f} s  (weighted counts and WOE per bin only)")
    print(f"  ratio statistics / pandas        {t_stats / t_pandas:5.2f}")
    print(f"  ratio WOE / pandas               {t_woe / t_pandas:5.2f}")
    print(f"  ratio statistics + WOE / pandas  {(t_stats + t_woe) / t_pandas:5.2f}")
    assert woe.shape == X.shape


if __name__ == "__main__":
    main()
