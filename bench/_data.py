"""The bench's data sets, written once to bench/.data as .npz files so that every
environment (ours and the peers', whatever their pandas) reads the same rows.

- hmeq: examples/data/hmeq.csv (5,960 loans, two categorical columns).
- syn100k, syn1m: a seeded synthetic credit table of 100,000 rows x 40 variables and
  1,000,000 rows x 20 variables: skewed amounts with about as many distinct values as
  rows, integers with few distinct values, missing values, the special value -999, a
  U-shaped variable and a few categorical variables.
- obj1m: one seeded column of 1,000,000 normal values rounded to one decimal; the "objects" task
  holds it as objects with its whole numbers as Python ints, beside its float64 twin.
- cont1m: a seeded table of 1,000,000 rows x 20 continuous variables, only equal-frequency
  and optimal binning are run on it (TASKS_OF): lognormal, t(4), exponential, uniform, normal rounded
  to 2 places and a two-component normal mix, each with 5 % of its values missing at
  random; no special values, no categories.
"""
import hashlib
import os

import numpy as np
import pandas as pd

HERE = os.path.dirname(os.path.abspath(__file__))
STORE = os.path.join(HERE, ".data")
SPECIAL = -999.0
TARGET = "BAD"
SETS = {"hmeq": None, "syn100k": (100_000, 40), "syn1m": (1_000_000, 20), "cont1m": (1_000_000, 20),
        "obj1m": (1_000_000, 1)}
# The tasks a data set is benched on, where not all of them.
TASKS_OF = {"cont1m": ("freq", "freq_mp", "opt"), "obj1m": ("objects",)}
CATEGORIES = {
    "job": ["Office", "ProfExe", "Other", "Mgr", "Self", "Sales"],
    "region": [f"R{k:02d}" for k in range(12)],
    "grade": list("ABCDEFG"),
}


def _synthetic(rows, variables, seed):
    rng = np.random.default_rng(seed)
    score = rng.normal(0.0, 1.0, rows)
    logit = -2.6 + 0.9 * score
    cols = {}
    numeric = variables - len(CATEGORIES)
    for k in range(numeric):
        kind, noise = k % 7, rng.normal(0.0, 1.0 + (k % 3), rows)
        mix = score + noise
        if kind == 0:  # skewed amount, nearly every value distinct
            v = np.exp(9.0 + 0.6 * mix + 0.3 * rng.normal(size=rows)) + rng.random(rows)
        elif kind == 1:  # duration in days with a long tail, falling risk
            v = rng.gamma(2.0, 400.0, rows) * np.exp(-0.3 * mix) + rng.random(rows)
        elif kind == 2:  # count with few distinct values
            v = rng.poisson(np.exp(0.2 + 0.35 * mix).clip(0, 20)).astype(float)
        elif kind == 3:  # small integers, weak link
            v = (rng.integers(0, 21, rows) + (mix > 1.0) * 2).astype(float)
        elif kind == 4:  # U shape: risky at both ends
            v = np.round(50.0 + 15.0 * rng.normal(size=rows), 2)
            logit = logit + 0.9 * ((v - 50.0) / 15.0) ** 2 * (k < 7) - 0.45 * (k < 7)
        elif kind == 5:  # share in [0, 1] with four decimals
            v = np.round(1.0 / (1.0 + np.exp(-0.8 * mix)), 4)
        else:  # ratio with a special code
            v = np.round(20.0 + 8.0 * mix + rng.normal(0.0, 4.0, rows), 1)
        miss = rng.random(rows) < (0.02 + 0.02 * (k % 4))
        v[miss] = np.nan
        if kind in (1, 6) or k % 5 == 0:
            v[(rng.random(rows) < 0.03) & ~miss] = SPECIAL
        cols[f"x{k:02d}"] = v
    for name, cats in CATEGORIES.items():
        code = np.minimum((rng.random(rows) * len(cats) * (0.7 + 0.3 * rng.random(rows))).astype(int), len(cats) - 1)
        logit = logit + 0.15 * (code - len(cats) / 2) / len(cats) * 4
        v = np.array(cats, dtype="U16")[code]
        v[rng.random(rows) < 0.03] = ""
        cols[name] = v
    y = (rng.random(rows) < 1.0 / (1.0 + np.exp(-logit))).astype(np.int64)
    return cols, y


def _continuous(rows, variables, seed):
    rng = np.random.default_rng(seed)
    score = rng.normal(0.0, 1.0, rows)
    logit = -2.4 + 0.8 * score
    cols = {}
    for k in range(variables):
        kind, mix = k % 6, score * (0.2 + 0.1 * (k % 4)) + rng.normal(0.0, 1.0, rows)
        if kind == 0:  # lognormal amount, every value distinct
            v = np.exp(8.0 + 0.9 * mix)
        elif kind == 1:  # Student t with 4 degrees of freedom: heavy tails both ways
            v = rng.standard_t(4, rows) + 0.5 * mix
        elif kind == 2:  # exponential waiting time
            v = rng.exponential(30.0, rows) * np.exp(-0.2 * mix)
        elif kind == 3:  # uniform, unrelated to the target
            v = rng.uniform(-1.0, 1.0, rows)
        elif kind == 4:  # normal rounded to 2 places
            v = np.round(100.0 + 10.0 * mix, 2)
        else:  # two normal components
            v = np.where(rng.random(rows) < 0.3, rng.normal(-2.0, 0.5, rows), rng.normal(3.0, 1.5, rows)) + 0.3 * mix
        v[rng.random(rows) < 0.05] = np.nan
        cols[f"c{k:02d}"] = v
    y = (rng.random(rows) < 1.0 / (1.0 + np.exp(-logit))).astype(np.int64)
    return cols, y


def _one_decimal(rows, variables, seed):
    """One normal column rounded to one decimal (a tenth of its values whole numbers), and a target that
    rises with it: the task turns the whole numbers into Python ints held as objects."""
    rng = np.random.default_rng(seed)
    v = np.round(rng.normal(50.0, 20.0, rows), 1)
    y = (rng.random(rows) < 1.0 / (1.0 + np.exp(-(v - 50.0) / 20.0))).astype(np.int64)
    return {"v": v}, y


def _hmeq():
    frame = pd.read_csv(os.path.join(HERE, "..", "examples", "data", "hmeq.csv"))
    cols = {}
    for c in frame.columns:
        if c == TARGET:
            continue
        s = frame[c]
        if s.dtype.kind in "if":
            cols[c] = s.to_numpy(dtype=np.float64 if s.isna().any() else s.dtype)
        else:
            cols[c] = s.fillna("").astype(str).to_numpy(dtype="U16")
    return cols, frame[TARGET].to_numpy(dtype=np.int64)


def _source_digest():
    with open(os.path.abspath(__file__), "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()[:16]


def path(name):
    return os.path.join(STORE, f"{name}-{_source_digest()}.npz")


def make(name):
    """Write the data set `name` unless this version of the generator already did."""
    target = path(name)
    if os.path.exists(target):
        return target
    os.makedirs(STORE, exist_ok=True)
    for old in os.listdir(STORE):
        if old.startswith(name + "-"):
            os.remove(os.path.join(STORE, old))
    make_set = {"cont1m": _continuous, "obj1m": _one_decimal}.get(name, _synthetic)
    cols, y = _hmeq() if SETS[name] is None else make_set(*SETS[name], seed=list(SETS).index(name) + 20)
    tmp = target + ".tmp.npz"
    np.savez(tmp, __y=y, __order=np.array(list(cols), dtype="U64"), **cols)
    os.replace(tmp, target)
    return target


def load(name):
    """(X, y, numeric column names, categorical column names); missing categories are None."""
    with np.load(path(name), allow_pickle=False) as z:
        order = [str(c) for c in z["__order"]]
        y = pd.Series(z["__y"], name=TARGET)
        data, numeric, categorical = {}, [], []
        for c in order:
            a = z[c]
            if a.dtype.kind == "U":
                obj = a.astype(object)
                obj[a == ""] = None
                data[c] = pd.Series(obj, dtype=object, name=c)
                categorical.append(c)
            else:
                data[c] = pd.Series(a, name=c)
                numeric.append(c)
    return pd.DataFrame(data), y, numeric, categorical
