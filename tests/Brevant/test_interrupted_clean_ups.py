"""A Ctrl-C that lands while a failed call of the flow puts things back: every step of the clean-up still
runs, and the interrupt ends the call once they have, with the call's own error as its __context__ (as in a
`finally` block), so the work space and the flow are left as they were. A put-back that fails keeps the
earlier file's copy and names it; a removal of a temporary file that meets a Ctrl-C is done again."""
import errno
import multiprocessing
import os
import posixpath
import shutil

import pandas as pd
import pytest
from file_faults import FaultAfterFullDisk, FaultsOnFiles, contexts, hidden, in_a_thread
from flow_kit import write_hmeq_folders
from maint_kit import finished, same, stored, two_bins  # noqa: F401  (finished is a fixture)
from recorders import bins_recorders

from quorvex import Bins, Brevant
from quorvex.Glosset import Glosset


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


IO_ERROR = lambda: OSError(errno.EIO, "Input/output error")  # noqa: E731
PRESSED = lambda: KeyboardInterrupt("pressed during a put-back")  # noqa: E731


def undone_with_a_faulty_put_back(flow, call, at, fault, onto="6_woe.pkl"):
    """Runs call() with the move onto `onto` failing and the at-th put-back after it raising fault;
    checks what the undo leaves, then that a call that succeeds replaces the files and removes a copy kept
    once it has written that copy's file (a dat_update without the WOE tables writes no 6_woe.pkl)."""
    ws = flow.work_space
    before = files_of(ws)
    kept = []
    with pytest.MonkeyPatch.context() as patch, pytest.raises(BaseException) as raised:
        faults = FaultAfterFullDisk(patch, onto, "replace", at, fault)
        call()
    assert faults.full is not None and faults.args is not None
    after = files_of(ws)
    if isinstance(faults.fault, KeyboardInterrupt):
        # Put back all the same, the interrupt held until the undo was done.
        assert raised.value is faults.fault and faults.full in contexts(raised.value)
        assert after == before
    else:
        # That put-back is left as it is: the earlier file's copy stays, named with its file in a note;
        # every other earlier file is back, and no other side file is left.
        assert raised.value is faults.full
        copy, target = (os.fspath(a) for a in faults.args)
        name = os.path.basename(target)
        assert hidden(ws) == [os.path.basename(copy)] and after[os.path.basename(copy)] == before[name]
        notes = raised.value.__notes__
        assert Glosset["4654"] % (repr(target), repr(faults.fault), repr(copy)) in notes
        # The note on the file being written says it was left as it was only where it was.
        assert Glosset["4650" if name != onto else "4653"] % (repr(os.path.join(ws, onto)),) in notes
        assert {n: b for n, b in after.items() if n not in (name, os.path.basename(copy))} == \
            {n: b for n, b in before.items() if n != name}
        kept = [(name, os.path.basename(copy))]
    call()
    later = files_of(ws)
    assert hidden(ws) == [copy for name, copy in kept if name not in later]
    assert all(later[copy] == before[name] for name, copy in kept if name not in later)
    assert set(later) >= set(before) - {name for name, _ in kept}


@pytest.mark.parametrize("fault", [IO_ERROR, PRESSED], ids=["error", "interrupt"])
@pytest.mark.parametrize("at", [1, 2, 3, 4, 5])
def test_a_put_back_of_redo_bins_that_fails_or_is_interrupted_never_removes_the_earlier_files_copy(
        finished_copy, at, fault):
    # Before, the copy was removed all the same: the earlier 6_woe.pkl, 5_optbins.pkl, 2_freqbins.pkl,
    # 5_optbins.xlsx or 2_freqbins.xlsx was lost, the new one left beside the earlier others.
    flow = finished_copy(redo_bins_cols=["CLAGE"], redo_type=["freq", "opt"])
    undone_with_a_faulty_put_back(flow, flow.redo_bins, at, fault())


@pytest.mark.parametrize("fault", [IO_ERROR, PRESSED], ids=["error", "interrupt"])
@pytest.mark.parametrize("at", [1, 2, 3, 4, 5, 6])
def test_a_put_back_of_dat_update_that_fails_or_is_interrupted_never_removes_the_earlier_files_copy(
        finished_copy, at, fault):
    flow = finished_copy()
    # Fewer out-of-time rows: every file the update rewrites differs from the earlier one.
    oot = os.path.join(os.path.dirname(flow.work_space), "oot", "oot.csv")
    pd.read_csv(oot).iloc[:300].to_csv(oot, index=False)
    undone_with_a_faulty_put_back(flow, lambda: flow.dat_update(["ootData"]), at, fault())


@pytest.mark.parametrize("fault", [IO_ERROR, PRESSED], ids=["error", "interrupt"])
@pytest.mark.parametrize("at", [1, 2, 3])
def test_a_put_back_of_a_runs_first_write_that_fails_or_is_interrupted_never_removes_the_earlier_files_copy(
        finished_copy, at, fault):
    # The run's first write, 5_optbins.xlsx, takes away the files of the steps it computes; its move
    # fails, and the undo puts back 5_optbins.xlsx, then 6_woe.pkl and 5_optbins.pkl, which the run took
    # away.
    flow = finished_copy()
    run = lambda: flow.start(start_step=5, end_step=6)  # noqa: E731
    undone_with_a_faulty_put_back(flow, run, at, fault(), onto="5_optbins.xlsx")


@pytest.mark.parametrize("thread", [False, True], ids=["main thread", "worker thread"])
@pytest.mark.parametrize("acts", [False, True], ids=["before it acts", "once it acted"])
def test_a_step_file_whose_temporary_files_removal_is_interrupted_leaves_no_temporary_file(
        finished_copy, thread, acts):
    # Before, the removal was given up: .8_model.pkl.tmp-... stayed in the work space.
    flow = finished_copy()
    run = lambda: flow.start(start_step=7, end_step=8)  # noqa: E731
    with pytest.MonkeyPatch.context() as patch, pytest.raises(KeyboardInterrupt) as raised:
        faults = FaultAfterFullDisk(patch, "8_model.pkl", "remove", 1, KeyboardInterrupt("pressed"), acts)
        in_a_thread(run) if thread else run()
    assert raised.value is faults.fault and faults.full in contexts(raised.value)
    assert ".8_model.pkl.tmp-" in os.path.basename(os.fspath(faults.args[0]))
    assert hidden(flow.work_space) == []


DENIED = lambda: PermissionError(errno.EACCES, "Permission denied")  # noqa: E731
WOE = "6_woe.pkl"
# What a removal that fails in a failed write leaves: the call, then its failing calls of os functions (the
# function, the file's name, the fault), and the file the last of them leaves, with the note naming it
# (None: it leaves none, an interrupt in a removal having it done again).
FAILED_REMOVALS = [
    # The removal of a step file the call replaces fails before it acts: the file is still at its place,
    # and the second name it was kept under goes (a rename of it onto the file would do nothing).
    *[(call, [("remove", WOE, fault)], None) for call in ("redo_bins", "dat_update")
      for fault in (DENIED, IO_ERROR, PRESSED)],
    # ... and the removal of that second name fails too: it stays, named.
    *[("redo_bins", [("remove", WOE, IO_ERROR), ("remove", "." + WOE + ".old-*", fault)], "4656")
      for fault in (DENIED, IO_ERROR)],
    ("redo_bins", [("remove", WOE, IO_ERROR), ("remove", "." + WOE + ".old-*", PRESSED)], None),
    ("redo_bins", [("remove", WOE, PRESSED), ("remove", "." + WOE + ".old-*", IO_ERROR)], "4656"),
    # The move of the new step file fails, and so does the removal of its temporary file.
    *[(call, [("replace", WOE, IO_ERROR), ("remove", "." + WOE + ".tmp-*", fault)], "4655")
      for call in ("redo_bins", "dat_update") for fault in (DENIED, IO_ERROR)],
    ("redo_bins", [("replace", WOE, IO_ERROR), ("remove", "." + WOE + ".tmp-*", PRESSED)], None),
    # The move of the new step file fails, and so does the removal of a new comparison workbook moved in.
    *[("redo_bins", [("replace", WOE, IO_ERROR), ("remove", "redo_freqbins_Compare.xlsx", fault)], "4657")
      for fault in (DENIED, IO_ERROR)],
    ("redo_bins", [("replace", WOE, IO_ERROR), ("remove", "redo_freqbins_Compare.xlsx", PRESSED)], None),
    # An interrupt met by the undo ends the call: it names the file left.
    ("redo_bins", [("replace", WOE, IO_ERROR), ("remove", "redo_freqbins_Compare.xlsx", PRESSED),
                   ("remove", "." + WOE + ".tmp-*", IO_ERROR)], "4655"),
]


def case_id(case):
    call, rules, _ = case
    said = {DENIED: "denied", IO_ERROR: "EIO", PRESSED: "Ctrl-C"}
    return call + ": " + ", then ".join(f"{name} {pattern} {said[fault]}" for name, pattern, fault in rules)


def failing_calls(flow, call, rules, patch):
    """Arms the faults of `rules` and gives the call to make."""
    faults = FaultsOnFiles(patch, *[(name, pattern, fault()) for name, pattern, fault in rules])
    return faults, flow.redo_bins if call == "redo_bins" else lambda: flow.dat_update(["ootData"])


@pytest.mark.parametrize("call, rules, note", FAILED_REMOVALS, ids=map(case_id, FAILED_REMOVALS))
def test_a_failed_write_names_each_file_its_failed_removals_leave_and_the_next_write_takes_them(
        finished_copy, call, rules, note):
    # Before, the second name (.6_woe.pkl.old-...) stayed beside 6_woe.pkl, and so did a temporary file
    # whose removal failed, each unnamed (an interrupt carried no note at all) and still there after a
    # later call of this process that succeeded; a new workbook left was not named either.
    flow = finished_copy(redo_bins_cols=["CLAGE"], redo_type=["freq", "opt"])
    ws = flow.work_space
    before = files_of(ws)
    with pytest.MonkeyPatch.context() as patch, pytest.raises(BaseException) as raised:
        faults, run = failing_calls(flow, call, rules, patch)
        run()
    assert None not in faults.paths
    first, last = (rule[2] for rule in (faults.rules[0], faults.rules[-1]))
    target = faults.paths[0]
    # An interrupt ends the call once the undo is done, the error it met its context.
    pressed = [rule[2] for rule in faults.rules if isinstance(rule[2], KeyboardInterrupt)]
    assert raised.value is (pressed[-1] if pressed else first) and first in contexts(raised.value)
    left = faults.paths[-1] if note else None
    after = files_of(ws)
    # Every file as it was; the one left is the only other.
    assert {n: b for n, b in after.items() if left is None or n != os.path.basename(left)} == before
    # The one file left is named in a note on what the call raised, and no other note says a file is left.
    values = {None: None, "4655": (left, target, last), "4656": (target, left, last), "4657": (left, last)}[note]
    leaving = tuple(Glosset[k].split("%s")[0] for k in ("4654", "4655", "4656", "4657"))
    notes = getattr(raised.value, "__notes__", [])
    assert [n for n in notes if n.startswith(leaving)] == ([Glosset[note] % tuple(map(repr, values))] if note else [])
    if isinstance(first, OSError):  # the file being written is as it was
        assert Glosset["4650"] % (repr(target),) in first.__notes__
    # A later call that succeeds takes what was left of the files it writes.
    flow.redo_bins()
    assert hidden(ws) == []
    assert os.path.getsize(os.path.join(ws, "redo_freqbins_Compare.xlsx")) > 0


LEFT_HIDDEN = [case for case in FAILED_REMOVALS if case[2] in ("4655", "4656") and case[1][-1][2] is IO_ERROR]


@pytest.mark.parametrize("call, rules, note", LEFT_HIDDEN, ids=map(case_id, LEFT_HIDDEN))
def test_a_side_file_a_failed_removal_left_in_a_process_that_ended_goes_at_the_next_write(
        finished_copy, call, rules, note):
    flow = finished_copy(redo_bins_cols=["CLAGE"], redo_type=["freq", "opt"])
    ws = flow.work_space

    def fail():
        with pytest.MonkeyPatch.context() as patch:
            faults, run = failing_calls(flow, call, rules, patch)
            try:
                run()
            except BaseException:  # noqa: B036 - an interrupt too ends the call that failed
                os._exit(0 if None not in faults.paths else 3)
        os._exit(4)

    child = multiprocessing.get_context("fork").Process(target=fail)
    child.start()
    child.join()
    assert child.exitcode == 0
    kind = ".tmp-" if note == "4655" else ".old-"
    assert [n for n in hidden(ws) if n.startswith("." + WOE + kind + str(child.pid) + "-")] == hidden(ws) != []
    flow.redo_bins()
    assert hidden(ws) == []
