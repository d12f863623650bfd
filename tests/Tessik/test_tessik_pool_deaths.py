"""A pooled phase whose worker process dies at any moment ends the fit with an error naming the phase,
and the candidate where the worker held one, else the process (its manager, where that is what died); under fork, spawn and forkserver, with no
process or thread left behind, also on tables whose estimator outweighs a pipe's buffer."""
import multiprocessing
import os
import pickle
import subprocess
import sys

import pandas as pd
import pytest

import pool_seams
from quorvex import Tessik
from quorvex.Glosset import Glosset
from tessik_data import logistic_table



class Seamed(Tessik.LogisticReg):
    """The candidate "a" runs first; the candidate "hold" keeps a worker busy until the phase ends."""

    def _add_var(self, args):
        pool_seams.task(args[0])
        return super()._add_var(args)


class SeamedRemoval(Tessik.LogisticReg):
    """The seams act on the candidates leaving the model."""

    def _rm_var(self, args):
        pool_seams.task(args[0])
        return super()._rm_var(args)


class SeamedReasons(Tessik.LogisticReg):
    """The seams act on the reasons of the variables left out."""

    def _del_reason(self, args):
        pool_seams.task(args[0])
        return super()._del_reason(args)


@pytest.mark.parametrize("method", ["fork", "spawn"])
@pytest.mark.parametrize("moment, held", [("taken", None), ("sending", "a")])
def test_a_worker_killed_in_a_phase_ends_the_fit(monkeypatch, capsys, tmp_path, pool_of, nothing_left, method,
                                                 moment, held):
    token = pool_seams.arm(monkeypatch, tmp_path, moment)
    pool_of(method)
    X, y = logistic_table()
    X = X[["a"]].assign(hold=X["noise"], b=X["b"])
    with pytest.raises(RuntimeError) as info:
        Seamed(X, y, n_core=2).fit()
    how = f"process {pool_seams.victim(token)} was stopped by signal SIGKILL"
    assert str(info.value) == (Glosset["3169"] % (held, how) if held else Glosset["3900"] % (how,))
    assert info.value.__notes__ == [Glosset["3706"] % (1,)]
    capsys.readouterr()


def _large(columns, n=4000):
    """A table large enough that the estimator pickles to more than a pipe's buffer (64 KiB): each column
    named as the key of `columns` holds the column of logistic_table its value names."""
    X, y = logistic_table(n=n)
    return pd.DataFrame({name: X[source] for name, source in columns.items()}), y


STRONG = {"a": "a", "b": "b"}  # "a" enters first
# (moment, estimator, columns, settings, candidate the error names or None, note key and values, the death
# may go unseen)
PHASES = {
    "opening": ("opening", Seamed, STRONG, {}, None, ("3706", (1,)), True),
    "entering": ("running", Seamed, STRONG, {}, "a", ("3706", (1,)), False),
    "leaving": ("running", SeamedRemoval, STRONG, {}, "a", ("3707", (1,)), False),
    "reasons": ("running", SeamedReasons, {"a": "noise", "b": "b"}, {"iter_num": 1}, "a", ("3708", ()), False),
    "after a result": ("sent", Seamed, {"a": "a", "hold": "noise", "b": "b"}, {}, None, ("3706", (1,)), False),
}


@pytest.mark.parametrize("method", ["fork", "spawn", "forkserver", "inherited"])
@pytest.mark.parametrize("moment, cls, columns, settings, held, note, unseen", PHASES.values(), ids=PHASES.keys())
def test_a_worker_killed_at_any_moment_of_a_fit_on_a_large_table(monkeypatch, capsys, tmp_path, pool_of,
                                                                 nothing_left, method, moment, cls, columns,
                                                                 settings, held, note, unseen):
    token = pool_seams.arm(monkeypatch, tmp_path, moment)
    pool_of(method)
    X, y = _large(columns)
    est = cls(X, y, n_core=2, **settings)
    assert len(pickle.dumps(est)) > 1 << 16
    with pytest.raises(RuntimeError) as info:
        est.fit()
    pid = pool_seams.victim(token)
    hows = [f"process {pid} was stopped by signal SIGKILL"] + ([Glosset["3904"] % (pid,)] if unseen else [])
    errors = [Glosset["3900"] % (how,) for how in hows]
    # a death seen before the victim's result has arrived names that result's candidate
    candidates = [held] if held else (["a"] if moment == "sent" else [])
    errors += [Glosset["3169"] % (c, how) for c in candidates for how in hows]
    assert str(info.value) in errors
    assert info.value.__notes__ == [Glosset[note[0]] % note[1]]
    capsys.readouterr()


class AwaitsTheDeath(Tessik.LogisticReg):
    """The candidate "b" hands back its result only once the armed worker has died, so the first phase
    cannot end before the worker back from "a" comes for its second task."""

    def _add_var(self, args):
        if args[0] == "b":
            pool_seams.await_victim()
        return super()._add_var(args)


@pytest.mark.parametrize("method", ["fork", "spawn", "forkserver", "inherited"])
def test_a_worker_killed_after_the_last_result_of_a_phase(monkeypatch, capsys, tmp_path, pool_of, nothing_left,
                                                          method):
    # The first worker back for a second task dies holding the task queue's lock, with or without a
    # result still pending: the fit gives the single process's result or ends with the error.
    X, y = _large(STRONG)
    expected = Tessik.LogisticReg(X, y, n_core=1).fit()
    capsys.readouterr()
    token = pool_seams.arm(monkeypatch, tmp_path, "idle")
    pool_of(method)
    try:
        got = AwaitsTheDeath(X, y, n_core=2).fit()
    except RuntimeError as error:
        assert f"process {pool_seams.victim(token)} " in str(error)
        assert error.__notes__ == [Glosset["3706"] % (1,)]
    else:
        assert got[0] == expected[0]
    assert token.exists()  # the first worker back from its task died
    capsys.readouterr()


class KillsTheManager(Tessik.LogisticReg):
    """The candidate "a" kills the phase's manager, then holds its worker until the phase has ended."""

    def _add_var(self, args):
        if args[0] == "a":
            pool_seams.kill_manager()
            pool_seams.task("hold")
        return super()._add_var(args)


@pytest.mark.filterwarnings("error::pytest.PytestUnhandledThreadExceptionWarning")
@pytest.mark.parametrize("method", ["fork", "spawn"])
def test_a_killed_manager_ends_the_fit_as_a_dead_worker_does(monkeypatch, capfd, tmp_path, pool_of, nothing_left,
                                                             method):
    pool_of(method)
    pool_seams.setenv(monkeypatch, pool_seams.MANAGER, str(tmp_path / "manager"))
    monkeypatch.setattr(Tessik, "Manager", pool_seams.recording_manager(multiprocessing.get_context(method)))
    X, y = logistic_table()
    with pytest.raises(RuntimeError) as info:
        KillsTheManager(X[["a", "b"]], y, n_core=2).fit()
    pid = (tmp_path / "manager").read_text()
    assert str(info.value) == Glosset["4700"] % (f"process {pid} was stopped by signal SIGKILL",)
    assert info.value.__notes__ == [Glosset["3706"] % (1,)]
    assert "Traceback" not in capfd.readouterr().err


@pytest.mark.filterwarnings("error::pytest.PytestUnhandledThreadExceptionWarning")
@pytest.mark.parametrize("method", ["spawn", "forkserver"])
@pytest.mark.parametrize("moment", ["starting", "started"])
def test_a_manager_killed_before_it_answers_ends_the_fit_as_later(monkeypatch, capfd, pool_of, nothing_left, method,
                                                                  moment):
    pool_of(method)
    killed = pool_seams.kill_manager_at(monkeypatch, moment)
    X, y = logistic_table()
    with pytest.raises(RuntimeError) as info:
        Tessik.LogisticReg(X[["a", "b"]], y, n_core=2).fit()
    assert str(info.value) == Glosset["4700"] % (f"process {killed[0]} was stopped by signal SIGKILL",)
    assert info.value.__notes__ == [Glosset["3706"] % (1,)]
    assert isinstance(info.value.__cause__, (OSError, EOFError)) and info.value.__suppress_context__
    assert "Traceback" not in capfd.readouterr().err


CALLER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "pool_caller.py")
BOUND = 300.0  # seconds: generous, the fit ends in a few on a loaded machine


@pytest.mark.parametrize("method", ["fork", "spawn", "forkserver"])
@pytest.mark.parametrize("moment, named", [("opening", None), ("running", "a")])
def test_a_worker_killed_in_a_fit_of_a_script_ends_it(tmp_path, method, moment, named):
    # A script's main module takes a while to import, and a replacement worker started by spawn or
    # forkserver imports it before it reads the rest of its start: the pool is ended meanwhile.
    folder = tmp_path / "call"
    with open(tmp_path / "out", "w") as out:
        caller = subprocess.Popen([sys.executable, CALLER, "die", method, moment, str(folder)], stdout=out,
                                  stderr=subprocess.STDOUT)
        try:
            caller.wait(BOUND)
        finally:
            if caller.poll() is None:
                caller.kill()
                caller.wait()
    lines = (tmp_path / "out").read_text().splitlines()
    assert caller.returncode == 0, lines
    pid = pool_seams.victim(folder / "victim")
    hows = [f"process {pid} was stopped by signal SIGKILL", Glosset["3904"] % (pid,)]
    texts = [Glosset["3169"] % (named, how) for how in hows] if named else [Glosset["3900"] % (how,) for how in hows]
    assert lines[-4:-2] in [["RuntimeError", text] for text in texts], lines
    assert lines[-2:] == [Glosset["3706"] % (1,), "left 0"]
    # no replacement worker, started while the pool was ended, died looking for one of its locks
    assert not [line for line in lines if "FileNotFoundError" in line]
