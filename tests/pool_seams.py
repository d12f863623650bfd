"""Kills one worker process of a multiprocessing pool at a chosen moment of its work, under fork and
spawn alike, for the tests of the pooled functions.

`seam_worker` stands in for the pool's own worker loop (`multiprocessing.pool.worker`, which the
pools look up when they start a process) and wraps the locks of the worker's task and result queues.
The moment and a token file come through the environment, which spawned processes inherit too;
the first worker to reach the moment creates the token file, writes its process id in it and kills
itself with SIGKILL, so exactly one worker of the call dies, and the test knows which one.

Moments:
    opening  as soon as it holds the task queue's lock, while the pool is being opened: before any task
             exists, so that the pool may replace it before the caller first looks at its workers
    start    before its first task, once tasks are waiting for the workers
    taken    after it took a task from the queue, before the task is unpacked or started
    sending  while it writes a result back: holding the result queue's lock, half a message written
    sent     after it handed back its first result, the result queue's lock released
    idle     after its first task, while it waits for the next one, holding the task queue's lock
    running  while it runs the task of a variable named "a" (killed by the task itself: see `task`)

Tasks of variables named "hold..." wait until the call has ended without them (their process is
ended), so that results are still pending whatever the other workers do; a guard ends the wait
after HOLD_GUARD seconds so that a call that should have ended keeps no process busy for ever.
"""
import contextlib
import faulthandler
import multiprocessing.forkserver
import multiprocessing.managers
import multiprocessing.pool
import multiprocessing.process
import os
import signal
import struct
import sys
import time

WORKER = multiprocessing.pool.worker
SEAM = "QUORVEX_POOL_SEAM"
HOLD_GUARD = 90.0


@contextlib.contextmanager
def hang_guard(config, seconds=600):
    """Ends the test run with every thread's stack, on the terminal, when the block has not ended after
    `seconds`: a call that would wait for ever fails instead of holding up the suite. The guard only
    catches a hang; it is far beyond what a call takes on a loaded machine."""
    try:
        from _pytest.faulthandler import fault_handler_stderr_fd_key
        out = config.stash[fault_handler_stderr_fd_key]
    except (ImportError, KeyError):
        out = sys.__stderr__
    faulthandler.dump_traceback_later(seconds, exit=True, file=out)
    try:
        yield
    finally:
        faulthandler.cancel_dump_traceback_later()


def setenv(monkeypatch, name, value):
    """Sets an environment variable for the processes the next pools start. Those a fork server starts
    get the environment the server started with, so a running server is stopped first: the next one
    starts with this environment."""
    monkeypatch.setenv(name, value)
    multiprocessing.forkserver._forkserver._stop()


def arm(monkeypatch, tmp_path, moment):
    """Makes the next pools' workers die at `moment`; returns the token file that names the victim."""
    token = tmp_path / "victim"
    setenv(monkeypatch, SEAM, f"{moment}|{token}")
    monkeypatch.setattr(multiprocessing.pool, "worker", seam_worker)
    return token


def victim(token):
    """The process id of the worker that died."""
    return int(token.read_text())


def _die_first(token):
    """Kills this process when it is the first to get here in the call."""
    try:
        fd = os.open(token, os.O_CREAT | os.O_EXCL | os.O_WRONLY)
    except FileExistsError:
        return
    os.write(fd, str(os.getpid()).encode())
    os.close(fd)
    os.kill(os.getpid(), signal.SIGKILL)


class _Lock:
    """A queue's lock that runs `on_enter` once it is held and `on_exit` once it is released."""

    def __init__(self, lock, on_enter=None, on_exit=None):
        self.lock, self.on_enter, self.on_exit = lock, on_enter, on_exit

    def __enter__(self):
        held = self.lock.__enter__()
        if self.on_enter:
            self.on_enter()
        return held

    def __exit__(self, *error):
        released = self.lock.__exit__(*error)
        if self.on_exit and error[0] is None:
            self.on_exit()
        return released


def seam_worker(inqueue, outqueue, *args, **kwargs):
    moment, token = os.environ.get(SEAM, "|").split("|", 1)
    takes = 0

    def half_written():
        # a message announced as 1 MiB of which a few bytes arrive
        os.write(outqueue._writer.fileno(), struct.pack("!i", 1 << 20) + b"half a result")
        _die_first(token)

    def took():
        nonlocal takes
        takes += 1
        if takes == 2:
            _die_first(token)

    if moment == "opening":
        inqueue._rlock = _Lock(inqueue._rlock, on_enter=lambda: _die_first(token))
    elif moment == "start":
        inqueue._reader.poll(None)
        _die_first(token)
    elif moment == "taken":
        inqueue._rlock = _Lock(inqueue._rlock, on_exit=lambda: _die_first(token))
    elif moment == "idle":
        inqueue._rlock = _Lock(inqueue._rlock, on_enter=took)
    elif moment == "sending":
        outqueue._wlock = _Lock(outqueue._wlock, on_enter=half_written)
    elif moment == "sent":
        outqueue._wlock = _Lock(outqueue._wlock, on_exit=lambda: _die_first(token))
    return WORKER(inqueue, outqueue, *args, **kwargs)


def task(name):
    """What the task of variable `name` does before its work: the moment "running" kills the task of
    "a"; a variable named "hold..." waits until its process is ended."""
    moment, token = os.environ.get(SEAM, "|").split("|", 1)
    if moment == "running" and name == "a":
        _die_first(token)
    if str(name).startswith("hold"):
        _guarded(lambda: False)


def await_victim():
    """Waits until the worker armed to die has died (its token file is there): a task that calls this
    hands back its result only after the death, so the call cannot end before the moment comes."""
    token = os.environ.get(SEAM, "|").split("|", 1)[1]
    _guarded(lambda: os.path.exists(token))


MANAGER = "QUORVEX_POOL_MANAGER"


def _guarded(done, bound=HOLD_GUARD):
    """Waits until done() is true; the guard only keeps a broken call from holding a process for ever."""
    guard = time.monotonic() + bound
    while not done() and time.monotonic() < guard:
        time.sleep(0.01)


def note_pid(path, pid=None):
    """Writes a process id (this process's by default) to `path`, all at once."""
    with open(f"{path}.part", "w") as f:
        f.write(str(pid or os.getpid()))
    os.replace(f"{path}.part", path)


def read_pid(path):
    """The process id written to `path`, once it is there."""
    _guarded(lambda: os.path.exists(path))
    with open(path) as f:
        return int(f.read())


def recording_manager(context):
    """A stand-in for a module's `Manager` that writes its server process id to the file named by the
    environment's MANAGER."""
    def start():
        manager = context.Manager()
        note_pid(os.environ[MANAGER], manager._process.pid)
        return manager
    return start


def _stopped(pid):
    """True once the process `pid` has been stopped (its main thread has ended, or all of it)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] in "ZX"
    except (FileNotFoundError, ProcessLookupError):  # reaped before the open, or between it and the read
        return True


def kill_manager():
    """Kills the call's manager process (from a worker process) and returns once it has been stopped."""
    pid = read_pid(os.environ[MANAGER])
    os.kill(pid, signal.SIGKILL)
    _guarded(lambda: _stopped(pid))


def kill_manager_at(monkeypatch, moment):
    """Kills the next call's manager process (multiprocessing's own manager) at `moment` and returns the
    list that receives its process id: "starting", as soon as its process has started, before it has
    told the caller where it listens; "started", once it has told that, before its first request.
    Either way it is stopped before the call goes on."""
    killed = []

    def kill(pid):
        os.kill(pid, signal.SIGKILL)
        _guarded(lambda: _stopped(pid))
        killed.append(pid)

    if moment == "starting":
        start = multiprocessing.process.BaseProcess.start

        def starting(self, *args, **kwargs):
            start(self, *args, **kwargs)
            if "Manager" in self.name and not killed:
                kill(self.pid)

        monkeypatch.setattr(multiprocessing.process.BaseProcess, "start", starting)
    else:
        started = multiprocessing.managers.BaseManager.start

        def start_then_kill(self, *args, **kwargs):
            started(self, *args, **kwargs)
            if not killed:
                kill(self._process.pid)

        monkeypatch.setattr(multiprocessing.managers.BaseManager, "start", start_then_kill)
    return killed
