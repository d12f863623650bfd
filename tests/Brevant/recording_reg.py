"""A stand-in for Wendrel's LogisticReg that records how the model step builds and fits it."""
import pandas as pd

from quorvex import Wendrel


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
    """Puts RecordingReg on quorvex.Wendrel in place of LogisticReg and clears its records."""
    monkeypatch.setattr(Wendrel, "LogisticReg", RecordingReg)
    monkeypatch.setattr(RecordingReg, "made", [])
    monkeypatch.setattr(RecordingReg, "fits", True)
    monkeypatch.setattr(RecordingReg, "keep", 2)
    return RecordingReg
