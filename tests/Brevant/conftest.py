import pandas as pd
import pytest

from flow_kit import construction_settings, write_hmeq_folders
from recorders import bins_recorders

from quorvex import Bins, Brevant


@pytest.fixture
def make_flow(tmp_path):
    """A flow built from keyword settings in tmp_path/ws, with the banner swallowed."""

    def make(**changes):
        return Brevant.ZireDuve(**construction_settings(tmp_path / "ws", **changes))

    return make


@pytest.fixture
def loader(monkeypatch):
    """Records the folders handed to the data loader; each gives one small table per folder, the
    training set "train"."""
    calls = []

    def load(folder):
        calls.append(folder)
        return {"train": pd.DataFrame({"x": [1.0, 2.0], "y": [0, 1]})}

    monkeypatch.setattr(Brevant, "load_all_files", load)
    return calls


@pytest.fixture
def hmeq_folders(tmp_path, hmeq):
    """hmeq cut into three data sets: train and test under the model data, oot under the out-of-time data."""
    return write_hmeq_folders(tmp_path, hmeq)


@pytest.fixture
def hmeq_flow(hmeq_folders, capsys):
    """A flow on the hmeq data sets with every setting from the instruction file's readers;
    keyword settings replace them."""
    ini = hmeq_folders / "card.ini"

    def make(**changes):
        flow = Brevant.ZireDuve(str(ini), **changes)
        capsys.readouterr()
        return flow

    return make


def quick_optbin(*args):
    """Bins for the optimal-bins step, taken by equal frequency from the training table."""
    X_dats, y_dats, y_label, train = args[0], args[1], args[2], args[4]
    special, default_special, order, unorder, no_wild, default_no_wild = args[14:16] + args[20:24]
    return Bins.FreqBin(X_dats[train], y_dats[train], y_label, None, 3, special, default_special, order, unorder,
                        no_wild, default_no_wild)


def quick_suggest(X_dats, y_dats, w_dats, train_name, *rest):
    return {c: ("L+", 1) for c in X_dats[train_name].columns}


@pytest.fixture
def bins(monkeypatch):
    """Recorders in place of the Bins names the steps call; the multi-process names run the
    single-process work, so no pool is opened."""
    return bins_recorders(monkeypatch, Brevant, quick_optbin, quick_suggest)
