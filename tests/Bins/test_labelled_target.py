"""A target read by y_label gives the bins of its own 0/1 coding, whatever form it comes in: the table
calls code it once and hand the codes to every variable, which must bin as if each had coded it."""
import contextlib
import io

import numpy as np
import pandas as pd
import pytest

from quorvex import Bins

TEXTS = {"unevent": "good", "event": "bad"}
SWAPPED = {"unevent": 1, "event": 0}


def table():
    rng = np.random.default_rng(17)
    n = 800
    X = pd.DataFrame({"job": rng.choice(np.array(["a", "b", "c", "d", "e", None], dtype=object), n),
                      "home": rng.choice(["own", "rent", "other"], n, p=[0.5, 0.4, 0.1]),
                      "x": np.round(rng.lognormal(2, 1, n), 1)}, index=range(5000, 5000 + n))
    risk = 0.1 + 0.3 * X["job"].isin(["a", "b"]) + 0.2 * (X["x"] > 9)
    events = pd.Series((rng.random(n) < risk).astype(float), index=X.index)
    weight = pd.Series(rng.uniform(0.5, 2.0, n), index=X.index)
    return X, events, weight


def as_texts(events, dtype=object):
    return pd.Series(np.where(events == 1, "bad", "good"), index=events.index, dtype=dtype).where(events.notna(), None)


def weightless_rows_lack_a_target(events, weight):
    """Every tenth row loses its weight and its target: it counts nowhere."""
    gone = np.arange(len(events)) % 10 == 3
    return events.where(~gone), weight.where(~gone)


# (given target, y_label, weights) from (events, weights); the reference is the events themselves.
FORMS = {
    "texts": lambda e, w: (as_texts(e), TEXTS, None),
    "texts of a str column": lambda e, w: (as_texts(e, "str"), TEXTS, None),
    "texts as a list, by position": lambda e, w: (as_texts(e).tolist(), TEXTS, None),
    "numbers, labels swapped": lambda e, w: (1 - e, SWAPPED, None),
    "weighted texts": lambda e, w: (as_texts(e), TEXTS, w),
    "texts missing where no weight is": lambda e, w: (as_texts(weightless_rows_lack_a_target(e, w)[0]), TEXTS,
                                                      weightless_rows_lack_a_target(e, w)[1]),
}
UNORDERED = {"job": None, "home": 0.15}
CALLS = {
    "FreqBin": lambda X, y, lab, w: Bins.FreqBin(X, y, lab, w, 5, unorder_cate_vars=UNORDERED),
    "FreqBin_mp": lambda X, y, lab, w: Bins.FreqBin_mp(X, y, lab, w, 5, unorder_cate_vars=UNORDERED, cores=1),
    "OptBin": lambda X, y, lab, w: Bins.OptBin(X, y, lab, w, unorder_cate_vars=UNORDERED, default_distr_min=0.05),
    "OptBin_mp": lambda X, y, lab, w: Bins.OptBin_mp(X, y, lab, w, unorder_cate_vars=UNORDERED,
                                                     default_distr_min=0.05, cores=1),
    # the shape of x suggested over both data sets, each target read by the labels
    "OptBin of data sets": lambda X, y, lab, w: Bins.OptBin(
        {"t": X, "v": X.iloc[::3]}, {"t": y, "v": y.iloc[::3] if isinstance(y, pd.Series) else y[::3]}, lab,
        None if w is None else {"t": w, "v": w.iloc[::3]}, "t", mono={"x": "A"}, default_distr_min=0.05,
        unorder_cate_vars=UNORDERED),
}


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("call", CALLS)
def test_a_labelled_target_gives_the_bins_of_its_coding(call, form):
    X, events, weight = table()
    given, y_label, w = FORMS[form](events, weight)
    if form == "texts missing where no weight is":
        events = weightless_rows_lack_a_target(events, weight)[0]
    with contextlib.redirect_stdout(io.StringIO()):
        np.random.seed(3)
        got = CALLS[call](X, given, y_label, w)
        np.random.seed(3)
        expected = CALLS[call](X, events, None, w)
    assert got == expected
    assert len(got["job"]) > 1 and len(got["x"]) > 1
