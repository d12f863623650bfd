"""Points tables for the scoring tests, random cards and data, and a plain scorer to compare with.

The plain scorer reads every label itself, value by value: a value's bin is a row of the table
(the first row of its bin's text), the outer intervals opened "[" or closed "]" take the values
beyond them, a value without a row gets the rounded fallback and a column of text among numbers
the column fallback.
"""
import math

import numpy as np
import pandas as pd

from quorvex.Category import cate_to_cateBin
from quorvex.Glosset import Glosset
from quorvex.Tool import get_decimals


def table(bins, points, index=None):
    cells = np.empty(len(bins), dtype=object)
    cells[:] = bins
    return pd.DataFrame(
        {Glosset["Bins"]: cells, Glosset["Points"]: points},
        index=range(1, len(bins) + 1) if index is None else index,
    )


def snapshot(card):
    """What a card holds, for equality after a call (combine bins as lists, by value)."""
    return {
        name: (t.index.tolist(), t[Glosset["Bins"]].tolist(), t[Glosset["Points"]].tolist())
        for name, t in card.items()
    }


# ---------------------------------------------------------------- the plain scorer


def _members(b):
    return b if isinstance(b, list) else [b]


def _is_missing(v):
    return v is None or (isinstance(v, float) and math.isnan(v))


def numeric_row(bins, value):
    """Row giving the points of a number, or None when no bin takes it."""
    texts = [str(b) for b in bins]
    first = {t: texts.index(t) for t in texts}
    specials, intervals = [], []
    for r, b in enumerate(bins):
        for m in _members(b):
            s = m.strip()
            if s[0] == "{":
                items = [i.strip() for i in s[1:-1].split(",")]
                specials.append((r, {float(i) for i in items if i != "None"}, "None" in items))
            else:
                lo, hi = s[1:-1].split(",")
                intervals.append([r, s[0], float(lo), float(hi), s[-1]])
    if _is_missing(value):
        return next((first[texts[r]] for r, _, none in specials if none), None)
    v = float(value)
    for r, numbers, _ in specials:
        if v in numbers:
            return first[texts[r]]
    if not intervals:
        return None
    asc = intervals[0][2] < intervals[0][3]
    intervals.sort(key=lambda iv: iv[2], reverse=not asc)
    if intervals[0][1] == "[":
        intervals[0][2] = -math.inf if asc else math.inf
    if intervals[-1][4] == "]":
        intervals[-1][3] = math.inf if asc else -math.inf
    for r, opens, a, b, closes in intervals:
        if asc:
            taken = (v >= a if opens == "[" else v > a) and (v <= b if closes == "]" else v < b)
        else:
            taken = (v <= a if opens == "[" else v < a) and (v >= b if closes == "]" else v > b)
        if taken:
            return first[texts[r]]
    return None


def category_row(bins, value):
    texts = [str(b) for b in bins]
    text = str(cate_to_cateBin(value, pd.Series(bins, dtype=object)))
    return texts.index(text) if text in texts else None


def is_categorical(bins):
    return any(m.strip().startswith("<") for b in bins for m in _members(b))


def value_fallback(points, err_handle):
    return float(np.around(err_handle(points), get_decimals(points.min())))


def plain_column(t, values, err_handle=np.min):
    bins = t[Glosset["Bins"]].tolist()
    points = t[Glosset["Points"]].astype(float)
    if not is_categorical(bins) and any(isinstance(v, str) for v in values):
        return [float(err_handle(points))] * len(values)
    find = category_row if is_categorical(bins) else numeric_row
    rows = [find(bins, v) for v in values]
    return [value_fallback(points, err_handle) if r is None else float(points.iloc[r]) for r in rows]


def plain_scores(card, X, err_handle=np.min):
    cols = [c for c in X.columns if c in card]
    scores = pd.DataFrame({c: plain_column(card[c], X[c].tolist(), err_handle) for c in cols}, index=X.index)
    return scores, scores.sum(axis=1)


# ---------------------------------------------------------------- random cards and data

SPECIALS = ["{-997}", "{-1000,None}", "{None}", "{-998,-999}"]
CATEGORIES = list("ABCDEFGH")


def random_numeric_bins(rng, widening):
    cuts = sorted(float(c) for c in rng.choice(100, size=int(rng.integers(3, 7)), replace=False))
    pairs = list(zip(cuts[:-1], cuts[1:]))
    asc = rng.random() < 0.5
    if not asc:
        pairs = [(b, a) for a, b in reversed(pairs)]
    bins = [f"[{a!r},{b!r})" for a, b in pairs]
    top = "]" if widening or rng.random() < 0.5 else ")"
    bins[-1] = bins[-1][:-1] + top
    specials = [s for s in rng.permutation(SPECIALS)[: int(rng.integers(0, 3))]]
    if sum("None" in s for s in specials) > 1:
        specials = [s for s in specials if s != "{None}"]
    bins += specials
    if specials and rng.random() < 0.4:  # a special bin joined to an interval
        i, s = int(rng.integers(0, len(pairs))), bins.pop()
        bins[i] = [bins[i], s]
    if len(pairs) > 2 and rng.random() < 0.4:  # two neighbouring intervals as one bin
        i = int(rng.integers(0, len(pairs) - 1))
        if isinstance(bins[i], str) and isinstance(bins[i + 1], str):
            bins[i : i + 2] = [[bins[i], bins[i + 1]]]
    return bins


def random_category_bins(rng):
    cats = list(rng.permutation(CATEGORIES))
    cut = sorted(rng.choice(np.arange(1, len(cats)), size=int(rng.integers(1, 4)), replace=False))
    groups = [list(g) for g in np.split(np.array(cats), cut)]
    if rng.random() < 0.5:
        groups[int(rng.integers(0, len(groups)))].append("**")
    bins = ["<" + ",".join(g) + ">" for g in groups]
    if rng.random() < 0.5:
        bins.append("{None}")
        if rng.random() < 0.5:
            bins[0] = [bins[0], bins.pop()]
    return bins


def random_card(rng, widening=False):
    card = {}
    for k in range(3):
        card[f"n{k}"] = random_numeric_bins(rng, widening)
    for k in range(2):
        card[f"c{k}"] = random_category_bins(rng)
    out = {}
    for name, bins in card.items():
        order = rng.permutation(len(bins))  # rows in any order
        rows = [bins[i] for i in order]
        out[name] = table(rows, rng.integers(250, 350, size=len(rows)).astype(float))
    return out


def random_data(rng, n):
    data = {}
    for k in range(3):
        x = np.round(rng.uniform(-20, 120, n), 1)
        pick = rng.random(n)
        x = np.where(pick < 0.15, rng.integers(0, 100, n).astype(float), x)  # on the cut points
        x = np.where((pick >= 0.15) & (pick < 0.22), rng.choice([-997.0, -1000.0, -998.0], n), x)
        x = np.where((pick >= 0.22) & (pick < 0.28), np.nan, x)
        data[f"n{k}"] = x
    for k in range(2):
        values = rng.choice(CATEGORIES + ["I", "J", None], n).astype(object)
        data[f"c{k}"] = values
    data["other"] = rng.integers(0, 5, n)
    frame = pd.DataFrame(data, index=rng.permutation(np.arange(100, 100 + n)))
    return frame[list(rng.permutation(frame.columns))]
