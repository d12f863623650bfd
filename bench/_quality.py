"""Bin quality computed the same way for every tool, from its bins on the raw rows.

A tool's bins of one variable arrive as a plain description:
- numeric: {"splits": [s1, ..., sk]}: the intervals (-inf, s1), [s1, s2), ..., [sk, inf);
  rows holding the special value -999 and missing rows form bins of their own unless
  "join" sends them to an interval (by its index) or to a named shared bin;
- categorical: {"groups": [[category, ...], ...], "wild": index or None}: a category in no
  group goes to the group "wild" when there is one, else to a bin of its own; missing rows
  form a bin of their own unless "join" sends them elsewhere.

The shape checks look at the interval bins (numeric) or the groups (categorical) only:
each holds at least `share_min` of all rows, there are at most `bins_max` of them, and
the event rate of the intervals never rises after it fell nor falls after it rose.
IV sums (event share - non-event share) * ln(event share / non-event share) over every
bin, special and missing bins included; a zero count is taken as 0.001 (as quorvex's own
statistics do), so every tool is scored by one rule.
"""
import numpy as np

SPECIAL = -999.0


def _iv(events, total, all_event, all_unevent):
    ev = np.where(events == 0, 0.001, events)
    un = np.where(total - events == 0, 0.001, total - events)
    pe, pn = ev / all_event, un / all_unevent
    return float(np.sum((pe - pn) * np.log(pe / pn)))


def _monotone(rates):
    d = np.diff(rates)
    return bool(np.all(d >= -1e-12) or np.all(d <= 1e-12))


def _bin_keys(x, desc):
    """One key per row: interval/group index (int) or a text naming a separate bin."""
    join = desc.get("join", {})
    n = len(x)
    keys = np.empty(n, dtype=object)
    if "splits" in desc:
        v = np.asarray(x, dtype=np.float64)
        miss, special = np.isnan(v), v == SPECIAL
        plain = ~(miss | special)
        keys[plain] = np.searchsorted(np.asarray(desc["splits"], dtype=np.float64), v[plain], side="right")
        keys[special] = join.get("-999", "{-999}")
        keys[miss] = join.get("nan", "{None}")
        return keys, len(desc["splits"]) + 1
    import pandas as pd  # the categorical lookup, by one map over the column

    member = {c: i for i, g in enumerate(desc["groups"]) for c in g}
    wild = desc.get("wild")
    col = pd.Series(np.asarray(x, dtype=object))
    missing = col.isna().to_numpy()
    code = col.map(member).fillna(-1).to_numpy(dtype=np.int64)
    keys[:] = code
    keys[(code < 0) & ~missing] = wild if wild is not None else "<other>"
    keys[missing] = join.get("nan", "{None}")
    return keys, len(desc["groups"])


def evaluate(x, y, desc, share_min, bins_max):
    """Quality of one variable's bins: IV, bin counts, and the three shape checks."""
    keys, declared = _bin_keys(x, desc)
    y = np.asarray(y, dtype=np.int64)
    n, all_event = len(y), float(y.sum())
    all_unevent = n - all_event
    uniq, inv = np.unique(keys.astype(str), return_inverse=True)
    total = np.bincount(inv, minlength=len(uniq)).astype(float)
    events = np.bincount(inv, weights=y, minlength=len(uniq))
    iv = _iv(events, total, all_event, all_unevent)
    main = sorted(i for i in range(declared) if str(i) in set(uniq))
    pos = {u: k for k, u in enumerate(uniq)}
    share = np.array([total[pos[str(i)]] / n for i in main])
    rate = np.array([events[pos[str(i)]] / total[pos[str(i)]] for i in main])
    numeric = "splits" in desc
    return {
        "iv": iv,
        "bins": int(len(main)),
        "share_ok": bool(np.all(share >= share_min - 1e-12)),
        "count_ok": len(main) <= bins_max,
        "trend_ok": _monotone(rate) if numeric else True,
    }


def evaluate_all(X, y, descs, share_min, bins_max):
    return {v: evaluate(X[v].to_numpy(), y, d, share_min, bins_max) for v, d in descs.items()}
