"""A Ctrl-C that lands while a failed call of the flow puts things back: every step of the clean-up still
runs, and the interrupt ends the call once they have, with the call's own error as its __context__ (as in a
`finally` block), so the work space and the flow are left as they were."""
import errno
import os
import posixpath
import shutil

import pytest
from flow_kit import write_hmeq_folders
from maint_kit import finished, same, stored, two_bins  # noqa: F401  (finished is a fixture)
from recorders import bins_recorders

from quorvex import Bins, Brevant


def three_bins(*args):
    """Bins for the optimal-bins step, taken by equal frequency from the training table."""
    X_dats, y_dats, y_label, train = args[0], args[1], args[2], args[4]
    return Bins.FreqBin(X_dats[train], y_dats[train], y_label, None, 3, *args[14:16], *args[20:24])


def rising(X_dats, y_dats, w_dats, train_name, *rest):
    return {c: ("L+", 1) for c in X_dats[train_name].columns}


@pytest.fixture(scope="module")
def finished_run(tmp_path_factory, hmeq):
    """The folders of a run of steps 1 to 6 on hmeq, made once for the module."""
    root = write_hmeq_folders(tmp_path_factory.mktemp("finished"), hmeq)
    with pytest.MonkeyPatch.context() as patch:
        bins_recorders(patch, Brevant, three_bins, rising)
        Brevant.ZireDuve(str(root / "card.ini")).start(end_step=6)
    return root


@pytest.fixture
def finished_copy(finished_run, tmp_path, bins, capsys):
    """A new flow over a copy of the finished run (it restores what it needs from the step files); the
    optimal-bin stand-ins cut two bins per variable."""
    root = tmp_path / "run"
    shutil.copytree(finished_run, root)
    ini = root / "card.ini"
    ini.write_text(ini.read_text().replace(str(finished_run), str(root)))
    bins["OptBin"].fn = two_bins
    bins["OptBin_mp"].fn = lambda *a: two_bins(*(a[:25] + a[26:]))

    def make(**settings):
        flow = Brevant.ZireDuve(str(ini), **settings)
        capsys.readouterr()
        return flow

    return make


def contexts(error):
    """The chain of contexts of an error, the error first."""
    chain = [error]
    while chain[-1].__context__ is not None:
        chain.append(chain[-1].__context__)
    return chain


def files_of(folder):
    """Every file of the folder, hidden ones included, with its bytes."""
    out = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                out[name] = f.read()
    return out


class InterruptedUndo:
    """The move of the new 6_woe.pkl into place fails as on a full disk; from then on the functions a
    clean-up of files calls are counted, and the `at`-th of them raises KeyboardInterrupt once it has done
    its work (a Ctrl-C landing as it returns)."""

    WRAPPED = [(os, "replace"), (os, "remove"), (os, "unlink"), (posixpath, "lexists"), (posixpath, "exists")]

    def __init__(self, monkeypatch, at):
        self.at, self.calls, self.full, self.pressed = at, 0, None, None
        for owner, name in self.WRAPPED:
            monkeypatch.setattr(owner, name, self.wrap(getattr(owner, name), name))

    def wrap(self, original, name):
        def wrapped(*args, **kwargs):
            if name == "replace" and self.full is None and os.path.basename(os.fspath(args[1])) == "6_woe.pkl":
                self.full = OSError(errno.ENOSPC, "No space left on device")
                raise self.full
            if self.full is None or self.pressed is not None:
                return original(*args, **kwargs)
            self.calls += 1
            try:
                return original(*args, **kwargs)
            finally:
                if self.calls == self.at:
                    self.pressed = KeyboardInterrupt("pressed during the undo")
                    raise self.pressed

        return wrapped


@pytest.mark.parametrize("at", [1, 2, 3, 4, 6, 9])
def test_an_interrupt_during_the_undo_of_redo_bins_leaves_the_earlier_files(finished_copy, monkeypatch, at):
    # Raised at the next Python call instead, it cut every later step short: the new 2_freqbins.pkl and
    # 5_optbins.pkl stayed beside the earlier 6_woe.pkl, with hidden copies and temporary files.
    flow = finished_copy(redo_bins_cols=["CLAGE"], redo_type=["freq", "opt"])
    before = files_of(flow.work_space)
    undo = InterruptedUndo(monkeypatch, at)
    with pytest.raises(KeyboardInterrupt) as raised:
        flow.redo_bins()
    assert undo.full is not None and raised.value is undo.pressed
    # The full disk is what the interrupt met (after the error of the call it landed in, if that failed).
    assert contexts(raised.value)[-1] is undo.full and len(contexts(raised.value)) <= 3
    monkeypatch.undo()
    assert files_of(flow.work_space) == before  # byte for byte; no side file, no comparison workbook
    # What the flow restored is what the earlier step files hold: nothing new was merged.
    same(flow.train_freqbins, stored(flow, "2_freqbins.pkl")[0])
    same(flow.train_optbins, stored(flow, "5_optbins.pkl")[0])
    same(flow.woes, stored(flow, "6_woe.pkl"))


@pytest.mark.parametrize("interrupt", [KeyboardInterrupt, SystemExit], ids=["interrupt", "exit"])
def test_an_interrupt_putting_back_the_data_sets_of_a_failed_update_ends_it(finished, bins, monkeypatch, capsys,
                                                                           interrupt):
    # The update lets the flow read its new data sets while it computes, then puts back the earlier ones (a
    # subclass's __setattr__ runs there).
    flow = finished()
    failure, pressed = KeyError("DEBTINC"), interrupt("pressed while the data sets were put back")
    sets = []

    class Watched(type(flow)):
        def __setattr__(self, name, value):
            super().__setattr__(name, value)
            if name == "datas":
                sets.append(value)
                if len(sets) == 2:
                    raise pressed

    held = flow.datas
    flow.__class__ = Watched

    def failing(*args):
        raise failure

    bins["trans_woe_value"].fn = failing
    with pytest.raises(interrupt) as raised:
        flow.dat_update(["ootData"])
    assert raised.value is pressed and raised.value.__context__ is failure
    assert len(sets) == 2 and flow.datas is held
    for _ in range(1000):  # nothing waits to be raised
        pass
    assert "Exception ignored" not in capsys.readouterr().err
