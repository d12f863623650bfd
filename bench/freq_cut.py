"""Equal-frequency cut of 1,000,000 rows: quorvex.Cutter.freq_cut next to pandas.qcut.

Three columns: a lognormal one (precision lowered to units first, then the
least-squares cut over their graph), a Student t(4) one (its precision
settles at one decimal place) and one of 50 distinct values. freq_cut builds bin labels; qcut returns a categorical, so
qcut's figure includes its labelling of every row while freq_cut's does not:
freq_cut_data (cut plus labels) is shown as well.
"""

import numpy as np
import pandas as pd

from quorvex.Cutter import auto_round_one, freq_cut, freq_cut_data
from _timing import best_of

N = 1_000_000
REPEAT = 3


def compare(title, data):
    np.random.seed(0)
    bins = freq_cut(data, 10, 0.05)
    ours = best_of(lambda: freq_cut(data, 10, 0.05), REPEAT)[0]
    ours_data = best_of(lambda: freq_cut_data(data, 10, 0.05), REPEAT)[0]
    theirs = best_of(lambda: pd.qcut(data, 10, duplicates="drop"), REPEAT)[0]
    lowered = auto_round_one(data, [], False).nunique()
    print(f"{title}: {N:,} rows, {data.nunique():,} distinct values ({lowered:,} after precision reduction), "
          f"{len(bins)} bins (best of {REPEAT})")
    print(f"  quorvex freq_cut:      {ours * 1000:8.1f} ms")
    print(f"  quorvex freq_cut_data: {ours_data * 1000:8.1f} ms")
    print(f"  pandas.qcut:           {theirs * 1000:8.1f} ms")
    print(f"  ratio freq_cut/qcut: {ours / theirs:.2f}   freq_cut_data/qcut: {ours_data / theirs:.2f}")


def main():
    rng = np.random.default_rng(11)
    compare("lognormal", pd.Series(rng.lognormal(0.0, 1.0, N)))
    compare("Student t(4)", pd.Series(rng.standard_t(4, N)))
    compare("50 distinct values", pd.Series(rng.integers(0, 50, N)))


if __name__ == "__main__":
    main()
