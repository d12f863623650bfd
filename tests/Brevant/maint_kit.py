"""What the tests of a run's maintenance share: a finished run of steps 1 to 6 on hmeq,
deep comparison of flow results and the step files as stored."""
import copy
import os
import pickle

import pandas as pd
import pytest

from quorvex import Bins

RESULTS = ["datas", "train_freqbins", "freqbins_stat", "train_optbins", "optbins_stat", "woes"]


def same(a, b):
    """Deep equality of nested mappings, tuples and lists holding tables: keys in the same order."""
    if isinstance(a, dict):
        assert isinstance(b, dict) and list(a) == list(b)
        for k in a:
            same(a[k], b[k])
    elif isinstance(a, (tuple, list)):
        assert type(a) is type(b) and len(a) == len(b)
        for x, y in zip(a, b):
            same(x, y)
    elif isinstance(a, pd.DataFrame):
        pd.testing.assert_frame_equal(a, b)
    else:
        assert a == b


def snapshot(flow, names=RESULTS):
    return {n: copy.deepcopy(flow.__dict__[n]) for n in names if n in flow.__dict__}


def stored(flow, file):
    with open(os.path.join(flow.work_space, file), "rb") as f:
        return pickle.load(f)


def two_bins(*args):
    """OptBin stand-in: two equal-frequency bins per variable of the training table (so that
    re-binning gives bins other than the run's three)."""
    X_dats, y_dats, y_label, train = args[0], args[1], args[2], args[4]
    return Bins.FreqBin(X_dats[train], y_dats[train], y_label, None, 2, args[14], args[15], *args[20:24])


@pytest.fixture
def finished(hmeq_flow, bins, capsys):
    """A run of steps 1 to 6 on hmeq (train, test under modelData, oot under ootData); the
    optimal-bin stand-ins then cut two bins per variable."""

    def make(**settings):
        flow = hmeq_flow(**settings)
        flow.start(end_step=6)
        bins["OptBin"].fn = two_bins
        bins["OptBin_mp"].fn = lambda *a: two_bins(*(a[:25] + a[26:]))
        for recorder in bins.values():
            recorder.calls.clear()
        capsys.readouterr()
        return flow

    return make
