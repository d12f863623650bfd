"""Stand-ins that record their calls, shared by the flow's and the reject inference's step tests."""
from quorvex import Bins


class Recorder:
    """Stands in for a bound name: records the arguments, then calls `fn`."""

    def __init__(self, fn):
        self.fn, self.calls = fn, []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return self.fn(*args, **kwargs)


def bins_recorders(monkeypatch, module, quick_optbin, quick_suggest):
    """Recorders in place of the Bins names `module` binds for its binning steps, by name; the
    multi-process names run the single-process work (their `cores` argument dropped), so no pool
    is opened."""
    recorders = {
        "FreqBin": Recorder(Bins.FreqBin),
        "FreqBin_mp": Recorder(lambda *a: Bins.FreqBin(*a[:-1])),
        "MonoSuggest": Recorder(quick_suggest),
        "MonoSuggest_mp": Recorder(lambda *a: quick_suggest(*a[:-1])),
        "OptBin": Recorder(quick_optbin),
        "OptBin_mp": Recorder(lambda *a: quick_optbin(*(a[:25] + a[26:]))),
        "trans_woe_value": Recorder(Bins.trans_woe_value),
        "trans_woe_value_mp": Recorder(lambda *a: Bins.trans_woe_value(*a[:-1])),
    }
    for name, recorder in recorders.items():
        monkeypatch.setattr(module, name, recorder)
    return recorders
