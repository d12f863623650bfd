"""A stand-in for Wendrel's LogisticReg that records how the model step builds and fits it."""
import importlib
import sys
import types

import pandas as pd


class RecordingReg:
    """Keeps its keywords and the arguments of fit; the fitted model holds the first `keep`
    candidates and leaves the others out. With `fits` false, fit returns None."""

    made = []
    keep = 2
    fits = True

    def __init__(self, **settings):
        self.settings = settings
        RecordingReg.made.append(self)

    def fit(self, X, y, **kwargs):
        self.fit_args = (X, y, kwargs)
        if not RecordingReg.fits:
            return None
        self.in_vars = list(X.columns[: self.keep])
        left_out = X.columns[self.keep:]
        self.del_reasons = pd.Series([["left out"]] * len(left_out), index=left_out, dtype=object)
        self.coef_ = pd.Series(1.0, index=self.in_vars)
        self.intercept_ = 0.0
        return self


def install(monkeypatch):
    """Puts RecordingReg on quorvex.Wendrel (a module of its own while Wendrel is not built) and
    clears its records."""
    try:
        wendrel = importlib.import_module("quorvex.Wendrel")
    except ImportError:
        wendrel = types.ModuleType("quorvex.Wendrel")
        monkeypatch.setitem(sys.modules, "quorvex.Wendrel", wendrel)
    monkeypatch.setattr(wendrel, "LogisticReg", RecordingReg, raising=False)
    monkeypatch.setattr(RecordingReg, "made", [])
    monkeypatch.setattr(RecordingReg, "fits", True)
    monkeypatch.setattr(RecordingReg, "keep", 2)
    return RecordingReg
