"""Matching 1,000,000 floats to 10 bins: quorvex.Cutter.cut_by_bins next to pandas.cut."""
import numpy as np
import pandas as pd

from quorvex.Cutter import cut_by_bins
from _timing import best_of

N = 1_000_000
REPEAT = 5


def main():
    rng = np.random.default_rng(7)
    data = pd.Series(rng.normal(50.0, 15.0, N))
    edges = np.quantile(data, np.linspace(0, 1, 11))
    edges = [float(round(e, 3)) for e in edges]
    edges[0], edges[-1] = float(data.min()), float(data.max())
    bins = [f"[{a!r},{b!r})" for a, b in zip(edges[:-2], edges[1:-1])] + [f"[{edges[-2]!r},{edges[-1]!r}]"]

    labels, _, _ = cut_by_bins(data, bins)
    reference = pd.cut(data, edges, right=False, include_lowest=True)
    assert labels.nunique() == 10 and reference.nunique() == 10

    ours = best_of(lambda: cut_by_bins(data, bins), REPEAT)[0]
    theirs = best_of(lambda: pd.cut(data, edges, right=False, include_lowest=True), REPEAT)[0]
    print(f"{N:,} floats to 10 bins (best of {REPEAT})")
    print(f"  quorvex cut_by_bins: {ours * 1000:8.1f} ms")
    print(f"  pandas.cut:          {theirs * 1000:8.1f} ms")
    print(f"  ratio quorvex/pandas: {ours / theirs:.2f}")


if __name__ == "__main__":
    main()
