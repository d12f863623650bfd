"""Special-value labels whose numbers lie where doubles fail, the columns they meet, and what the
interpreter says: a label reads as a set of literals and takes the values equal to one of them, an
int compared with a float exactly (9007199254740992.0 == 9007199254740993 is False)."""
import ast

import numpy as np
import pandas as pd

# A whole number that no double equals: as a float it reads as inf.
BIG = "9" * 400

# (values, dtype, label)
CASES = [
    ([np.inf, 5.0, np.inf], "float64", "{" + BIG + "}"),
    ([-np.inf, 5.0], "float64", "{-" + BIG + "}"),
    ([np.inf, -np.inf, 5.0], "float64", "{1e400}"),  # a float literal: inf
    ([np.inf, -np.inf, 5.0], "float64", "{-1e400}"),
    ([0.1, 0.30000000000000004, 5.0], "float64", "{0.1}"),
    ([2.0**53, 5.0, 2.0**53], "float64", "{9007199254740993}"),
    ([2.0**53, 5.0], "float64", "{9007199254740992}"),
    ([2.0**63, 5.0], "float64", "{9223372036854775808}"),
    ([2.0**63, 5.0], "float64", "{9_223_372_036_854_775_809}"),
    ([1e300, 5.0], "float64", "{1" + "0" * 300 + "}"),
    ([1e300, 5.0], "float64", "{" + str(int(1e300)) + "}"),
    ([2**53 + 1, 2**53, 5], "int64", "{9007199254740993}"),
    ([2**53 + 1, 2**53, 5], "int64", "{9007199254740992.0}"),
    ([2**53 + 1, 2**53, 5], "int64", "{9007199254740993.0}"),  # reads as 2**53
    ([2**63 - 1, 5], "int64", "{9223372036854775807}"),
    ([2**63 - 1, 5], "int64", "{9223372036854775807.0}"),  # 2**63: no int64 equals it
    ([-(2**63), 5], "int64", "{-9223372036854775808.0}"),
    # Python's and numpy's ints among floats, held as objects: each compared as itself
    ([5, 10**16 + 1, 3.0], "object", "{10000000000000001}"),
    ([10**16, 10**16 + 1, 1e16], "object", "{10000000000000001}"),
    ([10**16, 10**16 + 1, 1e16], "object", "{10000000000000000}"),
    ([2**53 + 1, 2.0**53, 5.0], "object", "{9007199254740992}"),
    ([2**53 + 1, 2.0**53, 5.0], "object", "{9007199254740993.0}"),  # reads as 2**53
    ([2**63 - 1, 0.5, 2.0**63], "object", "{9223372036854775807}"),
    ([-(2**63), 2.5], "object", "{-9223372036854775808}"),
    ([np.int64(2**62 + 1), 1.5, float(2**62)], "object", "{4611686018427387905}"),
    ([np.uint64(2**63 - 1), np.float32(0.5), True], "object", "{9223372036854775807, 1}"),
    ([0.1, 0.30000000000000004, 5.0], "object", "{0.1}"),  # floats alone
    ([2.0**53, 2**53 + 1, 2**53 + 3], "object", "{9007199254740993}"),  # floats beside ints past 2**53
    ([2**53, 2.0**53, None, 5], "object", "{9007199254740992, None}"),
]
IDS = [f"{dtype} {label if len(label) < 40 else label[:12] + '...'}" for _, dtype, label in CASES]


def column(values, dtype, name="v"):
    return pd.Series(values, dtype=dtype, name=name)


def taken(values, dtype, label):
    """Per value, whether the label takes it, as the interpreter compares the value with its members."""
    members = ast.literal_eval(label)
    return [any(v == m for m in members) for v in column(values, dtype).tolist()]
