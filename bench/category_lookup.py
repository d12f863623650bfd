"""Finding the category-set bin of 1,000,000 job texts: quorvex.Category.cate_to_cateBin on
the whole column next to a pandas Series.map over a member -> bin dict built in Python."""

import numpy as np
import pandas as pd

from quorvex.Category import cate_to_cateBin
from _timing import best_of

N = 1_000_000
REPEAT = 5
BINS = ["<Office,ProfExe>", ["<Other,Mgr,**>", "{-999}"], "<Self,Sales>", "{None}"]


def with_pandas(column):
    member_bin = {}
    for b in BINS:
        for label in b if isinstance(b, list) else [b]:
            for member in label[1:-1].split(","):
                member_bin.setdefault(member, b)
    found = column.str.strip().map(member_bin)
    found = found.where(found.notna(), pd.Series([BINS[1]] * len(column), index=column.index))
    return found.where(column.notna(), "{None}")


def main():
    rng = np.random.default_rng(7)
    jobs = np.array(["Office", "ProfExe", "Other", "Mgr", "Self", "Sales", "Unknown", None], dtype=object)
    column = pd.Series(jobs[rng.integers(0, len(jobs), N)], name="JOB")

    ours_result = cate_to_cateBin(column, BINS)
    assert ours_result.map(str).equals(with_pandas(column).map(str))

    ours = best_of(lambda: cate_to_cateBin(column, BINS), REPEAT)[0]
    theirs = best_of(lambda: with_pandas(column), REPEAT)[0]
    one = column.iloc[:20_000]
    per_value = best_of(lambda: [cate_to_cateBin(v, BINS) for v in one], REPEAT)[0] * (N / len(one))
    print(f"{N:,} job texts to 4 category-set bins (best of {REPEAT})")
    print(f"  quorvex cate_to_cateBin, column:    {ours * 1000:8.1f} ms")
    print(f"  pandas str.strip + map:             {theirs * 1000:8.1f} ms")
    print(f"  quorvex one call per value (est.):  {per_value * 1000:8.1f} ms")
    print(f"  ratio quorvex column/pandas: {ours / theirs:.2f}")


if __name__ == "__main__":
    main()
