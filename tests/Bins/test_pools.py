"""A worker process that dies at any moment of a pooled call (the operating system kills it; here it
kills itself at a chosen moment) ends every pool form with an error naming its variable when it held
one, else the process and its signal, under fork, spawn and forkserver; a killed manager ends the call
as a dead worker does, naming the manager, whenever it dies; no process or thread is left behind, and
a pool whose workers retire after their tasks is not taken for a broken one. A pool has at most one
worker per processor."""
import multiprocessing
import multiprocessing.pool
import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pandas as pd
import pytest

import pool_seams
from quorvex import Bins
from quorvex.Glosset import Glosset


METHODS = ["fork", "spawn", "forkserver", None]  # None: the module's own Pool and Manager


def die_on_victim(*args):
    """Stands in for a one-variable worker: the task of the variable named "victim" loses its process."""
    first = args[0]
    name = next(iter(first.values())).name if isinstance(first, dict) else first.name
    if name == "victim":
        os.kill(os.getpid(), signal.SIGKILL)
    return first, args[1]


def seamed(*args):
    """Stands in for a one-variable worker: what the seams make its variable's task do, then its result."""
    first = args[0]
    pool_seams.task(next(iter(first.values())).name if isinstance(first, dict) else first.name)
    return first, args[1]


def _freq(X, cores=2):
    return Bins.FreqBin_mp(X, cores=cores)


def _mono(X, cores=2):
    return Bins.MonoSuggest_mp({"train": X}, {"train": pd.Series(0, index=X.index)}, cores=cores)


def _opt(X, cores=2):
    return Bins.OptBin_mp(X, pd.Series(0, index=X.index), cores=cores)


def _woe(X, cores=2):
    return Bins.trans_woe_value_mp(X, {c: pd.DataFrame() for c in X.columns}, cores=cores)


DRIVERS = {"FreqBin_mp": (_freq, "_x1FreqBin", "1044"), "MonoSuggest_mp": (_mono, "_x1MonoSuggest", "1047"),
           "trans_woe_value_mp": (_woe, "_x1trans_woe_value", "1045"), "OptBin_mp": (_opt, "_x1OptBin", "1043")}


def _use(monkeypatch, method):
    if method:
        context = multiprocessing.get_context(method)
        monkeypatch.setattr(Bins, "Pool", context.Pool)
        monkeypatch.setattr(Bins, "Manager", context.Manager)


def _table(*names):
    return pd.DataFrame({name: np.arange(4.0) for name in names})


def _assert_death(error, pid, key, held=(), or_none=False, unseen=False):
    """The dead-worker error: it names the task the worker held (one of `held`) with that task's note,
    else the process alone (where `or_none`, either may come: a death seen before the worker's last
    result has arrived names that result's task). Where `unseen`, the pool may have replaced the worker
    before the caller's first look at its processes: the error then says it is gone."""
    hows = [f"process {pid} was stopped by signal SIGKILL"] + ([Glosset["3904"] % (pid,)] if unseen else [])
    assert type(error) is RuntimeError
    named = [v for v in held for how in hows if str(error) == Glosset["3169"] % (v, how)]
    if named:
        assert error.__notes__ == [Glosset[key] % (named[0],)]
    else:
        assert or_none or not held, str(error)
        assert str(error) in [Glosset["3900"] % (how,) for how in hows]
        assert not getattr(error, "__notes__", None)


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("driver, worker, key", DRIVERS.values(), ids=DRIVERS.keys())
def test_a_killed_worker_ends_the_call_with_an_error_naming_its_variable(monkeypatch, capsys, nothing_left, method,
                                                                         driver, worker, key):
    monkeypatch.setattr(Bins, worker, die_on_victim)
    _use(monkeypatch, method)
    with pytest.raises(RuntimeError) as info:
        driver(_table("first", "victim", "last"), cores=1)
    assert "working on victim ended without handing back a result" in str(info.value)
    assert "SIGKILL" in str(info.value)
    assert info.value.__notes__ == [Glosset[key] % ("victim",)]
    capsys.readouterr()


# Where the first worker to get there dies, and the task its error names: "a" runs first; "hold" keeps
# the other worker busy, so results are pending whatever the timing.
MOMENTS = [
    ("opening", (), False, True),   # holding the task queue's lock while the pool opens, before any task
    ("start", (), False, False),    # before its first task
    ("taken", (), False, False),    # "a" taken from the queue, not yet started: nobody knows it holds "a"
    ("running", ("a",), False, False),
    ("sending", ("a",), False, False),  # half its result written, the result queue's lock held
    ("sent", ("a",), True, False),  # its result handed back
    ("idle", ("a",), True, False),  # waiting for its next task, the task queue's lock held
]


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("moment, held, or_none, unseen", MOMENTS, ids=[m[0] for m in MOMENTS])
def test_a_worker_killed_at_any_moment_ends_the_call(monkeypatch, capsys, tmp_path, nothing_left, method, moment,
                                                     held, or_none, unseen):
    token = pool_seams.arm(monkeypatch, tmp_path, moment)
    monkeypatch.setattr(Bins, "_x1FreqBin", seamed)
    _use(monkeypatch, method)
    with pytest.raises(RuntimeError) as info:
        _freq(_table("a", "hold", "b"))
    _assert_death(info.value, pool_seams.victim(token), "1044", held, or_none, unseen)
    capsys.readouterr()


@pytest.mark.parametrize("method", ["spawn", "forkserver", None])
@pytest.mark.parametrize("moment, held, unseen", [("opening", (), True), ("taken", (), False),
                                                  ("sending", ("a",), False)])
@pytest.mark.parametrize("driver, worker, key", [DRIVERS[d] for d in ["MonoSuggest_mp", "trans_woe_value_mp",
                                                                      "OptBin_mp"]],
                         ids=["MonoSuggest_mp", "trans_woe_value_mp", "OptBin_mp"])
def test_every_pool_ends_on_a_killed_worker(monkeypatch, capsys, tmp_path, nothing_left, method, moment, held,
                                            unseen, driver, worker, key):
    token = pool_seams.arm(monkeypatch, tmp_path, moment)
    monkeypatch.setattr(Bins, worker, seamed)
    _use(monkeypatch, method)
    with pytest.raises(RuntimeError) as info:
        driver(_table("a", "hold", "b"))
    _assert_death(info.value, pool_seams.victim(token), key, held, unseen=unseen)
    capsys.readouterr()


@pytest.mark.parametrize("method", METHODS)
def test_a_worker_killed_after_the_last_result(monkeypatch, capsys, tmp_path, nothing_left, method):
    # The real work: the first worker back for a second task dies holding the task queue's lock, with
    # or without a result still pending; the call gives the single process's bins or the error, and
    # its pool still ends.
    X = _table("a", "b") * [1.0, 2.0]
    expected = Bins.FreqBin(X)
    token = pool_seams.arm(monkeypatch, tmp_path, "idle")
    _use(monkeypatch, method)
    try:
        assert _freq(X) == expected
    except RuntimeError as error:
        _assert_death(error, pool_seams.victim(token), "1044", ("a", "b"), or_none=True)
    capsys.readouterr()


def kill_the_manager(*args):
    """Stands in for a one-variable worker: variable "a" kills the call's manager, then holds its worker
    until the call has ended; the others hand back their results."""
    first = args[0]
    if (next(iter(first.values())).name if isinstance(first, dict) else first.name) == "a":
        pool_seams.kill_manager()
        pool_seams.task("hold")
    return first, args[1]


# Every pool form under every start method; None: the module's own Pool and Manager, whose workers inherit
# their tasks and whose manager serves only a progress queue (the WOE transformation has none).
MANAGED = [(method, name) for method in METHODS for name in DRIVERS
           if not (method is None and name == "trans_woe_value_mp")]


@pytest.mark.filterwarnings("error::pytest.PytestUnhandledThreadExceptionWarning")
@pytest.mark.parametrize("method, name", MANAGED)
def test_a_killed_manager_ends_the_call_as_a_dead_worker_does(monkeypatch, capfd, tmp_path, nothing_left, method,
                                                              name):
    driver, worker, key = DRIVERS[name]
    context = multiprocessing.get_context(method or "fork")
    manager = pool_seams.recording_manager(context)
    pool_seams.setenv(monkeypatch, pool_seams.MANAGER, str(tmp_path / "manager"))
    monkeypatch.setattr(Bins, "Manager", manager)
    if method:
        monkeypatch.setattr(Bins, "Pool", context.Pool)
    else:  # still the tasks the workers inherit
        monkeypatch.setattr(multiprocessing, "Manager", manager)
    monkeypatch.setattr(Bins, worker, kill_the_manager)
    with pytest.raises(RuntimeError) as info:
        driver(_table("a", "b", "c"))
    pid = (tmp_path / "manager").read_text()
    assert str(info.value) == Glosset["4700"] % (f"process {pid} was stopped by signal SIGKILL",)
    assert not getattr(info.value, "__notes__", None)
    assert "Traceback" not in capfd.readouterr().err


@pytest.mark.filterwarnings("error::pytest.PytestUnhandledThreadExceptionWarning")
@pytest.mark.parametrize("moment", ["starting", "started"])
@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("name", ["FreqBin_mp", "OptBin_mp", "MonoSuggest_mp"])
def test_a_manager_killed_before_it_answers_ends_the_call_as_later(monkeypatch, capfd, nothing_left, method,
                                                                   name, moment):
    # killed at the start of the call, before the call has asked it anything: the same error as when it
    # is killed later, not the bare connection error of its first request
    driver = DRIVERS[name][0]
    _use(monkeypatch, method)
    killed = pool_seams.kill_manager_at(monkeypatch, moment)
    with pytest.raises(RuntimeError) as info:
        driver(_table("a", "b"))
    assert str(info.value) == Glosset["4700"] % (f"process {killed[0]} was stopped by signal SIGKILL",)
    assert not getattr(info.value, "__notes__", None)
    # The lost connection the call met stays behind the error, as `raise ... from` leaves it.
    assert isinstance(info.value.__cause__, (OSError, EOFError)) and info.value.__suppress_context__
    assert "Traceback" not in capfd.readouterr().err


SEEN = "QUORVEX_POOL_SEEN"


class Retiring(multiprocessing.get_context("fork").Process):
    """A worker process that tells, by a file, when the caller has found it ended by itself."""

    @property
    def exitcode(self):
        code = super().exitcode
        if code == 0 and threading.current_thread() is threading.main_thread():
            pool_seams.note_pid(os.environ[SEEN], self.pid)
        return code


class RetiringPool(multiprocessing.pool.Pool):
    """A pool whose workers retire after one task each."""

    def __init__(self, n):
        super().__init__(n, maxtasksperchild=1, context=multiprocessing.get_context("fork"))

    @staticmethod
    def Process(ctx, *args, **kwargs):
        return Retiring(*args, **kwargs)


def after_a_retirement(x, *args):
    """Stands in for the equal-frequency worker: "b" ends once the caller has seen a worker retire."""
    if x.name == "b":
        pool_seams.read_pid(os.environ[SEEN])
    args[-1].put(x.name)
    return [x.name]


def test_workers_that_retire_are_not_deaths(monkeypatch, capsys, tmp_path, nothing_left):
    # "a"'s worker retires once it has handed back its result; the call, waiting for "b", sees it
    # ended with code 0 and goes on
    monkeypatch.setattr(Bins, "Pool", RetiringPool)
    monkeypatch.setattr(Bins, "Manager", multiprocessing.get_context("fork").Manager)
    monkeypatch.setenv(SEEN, str(tmp_path / "seen"))
    monkeypatch.setattr(Bins, "_x1FreqBin", after_a_retirement)
    assert _freq(_table("a", "b")) == {"a": ["a"], "b": ["b"]}
    capsys.readouterr()


class OwnPool:
    """A pool of the caller's own making (not a multiprocessing pool): its workers are watched through
    the records of the tasks they took."""

    def __init__(self, n):
        self.pool = multiprocessing.get_context("fork").Pool(n)

    def apply_async(self, *args):
        return self.pool.apply_async(*args)

    def terminate(self):
        self.pool.terminate()

    def join(self):
        self.pool.join()


def test_a_killed_worker_of_a_pool_of_ones_own(monkeypatch, capsys, tmp_path, nothing_left):
    monkeypatch.setenv(pool_seams.SEAM, "running|" + str(tmp_path / "victim"))
    monkeypatch.setattr(Bins, "Pool", OwnPool)
    monkeypatch.setattr(Bins, "_x1FreqBin", seamed)
    with pytest.raises(RuntimeError) as info:
        _freq(_table("a", "b"))
    _assert_death(info.value, pool_seams.victim(tmp_path / "victim"), "1044", ("a",))
    capsys.readouterr()


class OneTaskPool(multiprocessing.pool.Pool):
    """A pool of the caller's own whose workers retire after one task each."""

    def __init__(self, n):
        super().__init__(n, maxtasksperchild=1, context=multiprocessing.get_context("fork"))


def test_a_replacement_that_dies_between_two_looks_ends_the_call(monkeypatch, capsys, nothing_left):
    # "first"'s worker retires; its replacement takes "victim" and dies within moments, mostly before
    # the caller looks at the pool's processes again: the record of the task it took names it
    monkeypatch.setattr(Bins, "Pool", OneTaskPool)
    monkeypatch.setattr(Bins, "_x1FreqBin", die_on_victim)
    with pytest.raises(RuntimeError) as info:
        _freq(_table("first", "victim"), cores=1)
    assert "working on victim ended without handing back a result" in str(info.value)
    assert info.value.__notes__ == [Glosset["1044"] % ("victim",)]
    capsys.readouterr()


# Counts no other test asks for: each is said once per process.
@pytest.mark.parametrize("cores", [1_000_003, 2.5e6, np.int64(3_000_001)])
def test_a_pool_has_at_most_one_worker_per_processor(monkeypatch, capsys, nothing_left, cores):
    monkeypatch.setattr(os, "cpu_count", lambda: 2)
    monkeypatch.setattr(Bins, "_x1FreqBin", seamed)
    sizes = []

    def pool(n):
        sizes.append(n)
        return multiprocessing.get_context("fork").Pool(n)

    monkeypatch.setattr(Bins, "Pool", pool)
    X = _table("a", "b", "c")
    said = Glosset["3907"] % (cores, 2)
    first = _freq(X, cores=cores)
    assert said in capsys.readouterr().out
    second = _freq(X, cores=cores)
    assert said not in capsys.readouterr().out
    assert sizes == [2, 2] and type(sizes[0]) is int
    assert list(first) == list(second) == ["a", "b", "c"]


def test_a_count_within_the_processors_is_kept(monkeypatch, capsys, nothing_left):
    monkeypatch.setattr(os, "cpu_count", lambda: 2)
    monkeypatch.setattr(Bins, "_x1FreqBin", seamed)
    sizes = []
    monkeypatch.setattr(Bins, "Pool", lambda n: sizes.append(n) or multiprocessing.get_context("fork").Pool(n))
    _freq(_table("a", "b"), cores=2)
    assert sizes == [2]
    assert Glosset["3907"].split("%s")[1] not in capsys.readouterr().out


def test_interrupts_while_the_pool_is_ended_wait_for_that_ending(monkeypatch, capsys, nothing_left):
    # The helper thread that ends the pool sends two interrupts to the caller, waiting in turn for each
    # to be raised, then goes on ending the pool a while: the call leaves with the interrupt only once
    # the pool has ended.
    interrupts = []
    ended = threading.Event()
    terminate = multiprocessing.pool.Pool.terminate

    def on_interrupt(signum, frame):
        interrupts.append(signum)
        raise KeyboardInterrupt

    def slow_terminate(pool):
        if threading.current_thread() is not threading.main_thread() and not interrupts:
            for n in (1, 2):
                os.kill(os.getpid(), signal.SIGINT)
                pool_seams._guarded(lambda: len(interrupts) >= n)
            time.sleep(1.0)
            ended.set()
        terminate(pool)

    monkeypatch.setattr(multiprocessing.pool.Pool, "terminate", slow_terminate)
    monkeypatch.setattr(Bins, "_x1trans_woe_value", die_on_victim)
    if multiprocessing.get_start_method() != "fork":
        _use(monkeypatch, "fork")
    previous = signal.signal(signal.SIGINT, on_interrupt)
    try:
        with pytest.raises(KeyboardInterrupt):
            _woe(_table("a", "b"))
        assert ended.is_set()
    finally:
        signal.signal(signal.SIGINT, previous)
    assert len(interrupts) == 2
    capsys.readouterr()


CALLER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "pool_caller.py")
BOUND = 120.0  # seconds: generous, a loaded machine ends the helpers far sooner


@pytest.mark.parametrize("method, call, signum", [
    ("fork", "FreqBin_mp", signal.SIGKILL), ("spawn", "FreqBin_mp", signal.SIGKILL),
    ("forkserver", "FreqBin_mp", signal.SIGKILL), ("fork", "FreqBin_mp", signal.SIGTERM),
    ("spawn", "FreqBin_mp", signal.SIGTERM), ("forkserver", "FreqBin_mp", signal.SIGTERM),
    ("fork", "LogisticReg", signal.SIGKILL), ("spawn", "LogisticReg", signal.SIGKILL),
    ("forkserver", "LogisticReg", signal.SIGKILL),
])
def test_nothing_outlives_a_caller_that_is_ended(tmp_path, method, call, signum):
    # The caller's output is read to its end, as a pipeline does: it ends only once every process
    # holding it (the caller and every helper process it started) has ended.
    with open(tmp_path / "stderr", "w") as err:
        caller = subprocess.Popen([sys.executable, CALLER, "hold", method, call, str(tmp_path / "call")],
                                  stdout=subprocess.PIPE, stderr=err)
    try:
        pool_seams._guarded(lambda: (tmp_path / "call" / "pids").exists() or caller.poll() is not None,
                            BOUND)
        assert (tmp_path / "call" / "pids").exists(), (tmp_path / "stderr").read_text()
        helpers = [int(p) for p in (tmp_path / "call" / "pids").read_text().split()]
        assert len(helpers) >= 2  # the two workers at least
        caller.send_signal(signum)
        output = []
        reader = threading.Thread(target=lambda: output.append(caller.stdout.read()), daemon=True)
        reader.start()
        reader.join(BOUND)
        assert not reader.is_alive(), "the caller's output is still held open"
        assert caller.wait(BOUND) == -signum
        pool_seams._guarded(lambda: all(pool_seams._stopped(p) for p in helpers), BOUND)
        assert [p for p in helpers if not pool_seams._stopped(p)] == []
    finally:
        if caller.poll() is None:
            caller.kill()
        caller.wait()
