"""Matching a column to a list of many bins: quorvex's matcher (cut_by_bins, get_bins_stats, trans_woe_value)
next to pandas.cut with as many edges."""
import numpy as np
import pandas as pd

from quorvex.Bins import get_bins_stats, trans_woe_value
from quorvex.Cutter import cut_by_bins
from _timing import best_of

ROWS = 1_000_000
REPEAT = 3


def case(labels_count):
    rng = np.random.default_rng(11)
    edges = np.unique(np.round(rng.uniform(0.0, 1e6, labels_count + 1), 3))
    bins = [f"[{float(a)!r},{float(b)!r})" for a, b in zip(edges[:-2], edges[1:-1])]
    bins.append(f"[{float(edges[-2])!r},{float(edges[-1])!r}]")
    data = pd.Series(rng.uniform(edges[0], edges[-1], ROWS), name="v")
    target = pd.Series(rng.integers(0, 2, ROWS))

    labels, changed, _ = cut_by_bins(data, bins)
    reference = pd.cut(data, edges, right=False, include_lowest=True)
    assert not changed and labels.nunique() == reference.nunique()

    ours = best_of(lambda: cut_by_bins(data, bins), REPEAT)[0]
    theirs = best_of(lambda: pd.cut(data, edges, right=False, include_lowest=True), REPEAT)[0]
    frame = data.to_frame()
    stats_time, stats = best_of(lambda: get_bins_stats(frame, target, {"v": list(bins)}), 1)
    # one row beyond each outer bound: the statistics' outer bins are widened back onto their rows
    wider = pd.DataFrame({"v": np.r_[data.to_numpy(), [edges[0] - 1.0, edges[-1] + 1.0]]})
    woe_time = best_of(lambda: trans_woe_value(wider, stats), 1)[0]
    print(f"{len(bins):,} bins, {ROWS:,} floats (best of {REPEAT})")
    print(f"  quorvex cut_by_bins:      {ours * 1000:8.1f} ms")
    print(f"  pandas.cut, same edges:   {theirs * 1000:8.1f} ms")
    print(f"  ratio quorvex/pandas:     {ours / theirs:.2f}")
    print(f"  get_bins_stats:           {stats_time * 1000:8.1f} ms")
    print(f"  trans_woe_value, widened: {woe_time * 1000:8.1f} ms")


def main():
    for count in (20_000, 200_000):
        case(count)


if __name__ == "__main__":
    main()
