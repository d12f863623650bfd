"""A Ctrl-C at the terminal (SIGINT to the whole process group) while a pooled call opens its manager or
its pool, or while the call runs, under fork, spawn and forkserver: the interrupt reaches the caller,
every helper process ends, and the process ends with the interrupt's own traceback and nothing else on
stderr, neither a helper's traceback nor a word of an abandoned helper. One that lands in a finaliser of
the call, which drops it, ends the call all the same; a caller's own handler and SIG_IGN are obeyed."""
import os
import signal
import subprocess
import sys

import pytest

import ctrl_c_caller
import pool_seams

CALLER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "pool_caller.py")
BOUND = 120.0  # seconds to reach the moment: generous, a loaded machine gets there far sooner
ENDS = 10.0  # seconds from the interrupt to the caller's end: a guard against a hang, not a timing


def _wait_for_group_gone(group):
    """Waits (bounded) until no process of the group `group` is left, and says so."""

    def group_gone():
        try:
            os.killpg(group, 0)
        except ProcessLookupError:
            return True
        return False

    pool_seams._guarded(group_gone, BOUND)
    assert group_gone(), "a process of the call's group is still alive"


def _only_the_interrupt(err):
    """stderr holds one traceback, the interrupt's (the interpreter may leave an empty line in it, after the
    source of a frame stopped on its first line)."""
    lines = err.splitlines()
    assert lines and lines[0] == "Traceback (most recent call last):" and lines[-1] == "KeyboardInterrupt", err
    assert all(line.startswith("  ") or not line for line in lines[1:-1]), err


def _interrupted(tmp_path, args, ready, interrupt):
    """Starts the caller with `args` in a process group of its own; once `ready` exists, sends the group
    SIGINT where `interrupt` (else the caller has sent it itself) and writes "sent" beside `ready`;
    checks that the caller ends by the interrupt with nothing but its traceback on stderr, and that no
    process of its group is left."""
    with open(tmp_path / "stderr", "w") as err:
        caller = subprocess.Popen([sys.executable, CALLER, *args], stdout=subprocess.DEVNULL, stderr=err,
                                  start_new_session=True)
    group = caller.pid
    try:
        pool_seams._guarded(lambda: ready.exists() or caller.poll() is not None, BOUND)
        assert ready.exists(), (tmp_path / "stderr").read_text()
        if interrupt:
            os.killpg(group, signal.SIGINT)
            pool_seams.note_pid(ready.parent / "sent")
        assert caller.wait(ENDS) == -signal.SIGINT, (tmp_path / "stderr").read_text()
        _only_the_interrupt((tmp_path / "stderr").read_text())

        _wait_for_group_gone(group)
    finally:
        if caller.poll() is None:
            caller.kill()
        caller.wait()
        try:
            os.killpg(group, signal.SIGKILL)
        except ProcessLookupError:
            pass


@pytest.mark.parametrize("method, moment, call", [
    ("fork", "manager", "FreqBin_mp"), ("spawn", "manager", "FreqBin_mp"), ("forkserver", "manager", "FreqBin_mp"),
    ("spawn", "manager", "OptBin_mp"),
    ("fork", "pool", "FreqBin_mp"), ("spawn", "pool", "FreqBin_mp"), ("forkserver", "pool", "FreqBin_mp"),
    ("fork", "pool", "LogisticReg"),
])
def test_an_interrupt_as_a_helper_process_starts(tmp_path, method, moment, call):
    folder = tmp_path / "call"
    _interrupted(tmp_path, ["interrupt", method, call, str(folder), moment], folder / "ready", interrupt=False)


@pytest.mark.parametrize("method, call", [("fork", "FreqBin_mp"), ("spawn", "FreqBin_mp"),
                                          ("forkserver", "LogisticReg")])
def test_an_interrupt_while_the_workers_hold_their_tasks(tmp_path, method, call):
    folder = tmp_path / "call"
    _interrupted(tmp_path, ["hold", method, call, str(folder)], folder / "pids", interrupt=True)


@pytest.mark.parametrize("method", ["spawn", "forkserver"])
@pytest.mark.parametrize("moment", ["worker imports", "manager imports"])
def test_an_interrupt_while_a_helper_imports_the_main_module(tmp_path, method, moment):
    # a process started by spawn or by the fork server imports the caller's main module before it
    # works, which takes a while for a script
    folder = tmp_path / "call"
    _interrupted(tmp_path, ["interrupt", method, "FreqBin_mp", str(folder), moment], folder / "ready",
                 interrupt=True)


HANG = 60.0  # seconds for a whole call of the teardown cases: a hang guard, far beyond what a call takes


@pytest.mark.parametrize("method, call, moments, chain", [
    # a second Ctrl-C as the teardown of the first joins a worker it has killed
    ("fork", "OptBin_mp", ["task3", "join"], "KeyboardInterrupt>KeyboardInterrupt"),
    ("spawn", "OptBin_mp", ["task3", "join"], "KeyboardInterrupt>KeyboardInterrupt"),
    # a Ctrl-C during the teardown after a worker's error
    ("fork", "FreqBin_mp", ["join"], "KeyboardInterrupt>TypeError"),
    ("forkserver", "FreqBin_mp", ["join"], "KeyboardInterrupt>TypeError"),
    ("fork", "FreqBin_mp", ["terminate"], "KeyboardInterrupt>TypeError"),
    ("spawn", "FreqBin_mp", ["terminate", "join"], "KeyboardInterrupt>TypeError"),
    # two Ctrl-Cs during one teardown reach the caller as one interrupt, as two signals before the handler runs
    ("fork", "FreqBin_mp", ["join", "join2"], "KeyboardInterrupt>TypeError"),
    # an interrupt raised (not signalled) in a join: the join is done again, and the interrupt kept
    ("fork", "FreqBin_mp", ["raise-join"], "KeyboardInterrupt>TypeError"),
    ("fork", "OptBin_mp", ["task3", "raise-join", "raise-join"],
     "KeyboardInterrupt>KeyboardInterrupt>KeyboardInterrupt"),
    ("fork", "FreqBin_mp", ["raise-terminate", "join"], "KeyboardInterrupt>KeyboardInterrupt>TypeError"),
    # a Ctrl-C as a call whose results are all in ends its pool
    ("fork", "OptBin_mp", ["join"], "KeyboardInterrupt"),
])
def test_interrupts_during_a_pools_teardown(tmp_path, method, call, moments, chain):
    # whatever interrupts arrive while a call ends its pool, every step of the ending runs and the call
    # ends at once with the interrupt (the error it met as its context), no process left, nothing
    # dropped on the way ("Exception ignored"), and the interrupt ends the script
    with open(tmp_path / "stderr", "w") as err, open(tmp_path / "stdout", "w") as out:
        caller = subprocess.Popen([sys.executable, CALLER, "teardown", method, call, *moments], stdout=out,
                                  stderr=err, start_new_session=True)
    try:
        code = caller.wait(HANG)
        printed = (tmp_path / "stdout").read_text().splitlines()
        err = (tmp_path / "stderr").read_text()
        assert code == -signal.SIGINT, err
        said = [line.split(" ") for line in printed if line.split(" ")[0] in ("interrupted", "reached", "left")]
        assert [words[0] for words in said] == ["interrupted", "reached", "left"], err
        # an interrupt that lands where the library handles an error of its own (a proxy's first connection)
        # has that error as its context too: only the interrupts and the call's own error are compared
        met = said[0][1].split(">")
        assert met[0] == "KeyboardInterrupt" and [
            name for name in met if name in ("KeyboardInterrupt", "TypeError")] == chain.split(">"), err
        assert said[1:] == [["reached", *moments], ["left", "0"]], err
        assert "Exception ignored" not in err and err.splitlines()[-1] == "KeyboardInterrupt", err

        _wait_for_group_gone(caller.pid)
    finally:
        if caller.poll() is None:
            caller.kill()
        caller.wait()
        try:
            os.killpg(caller.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


@pytest.mark.parametrize("method, data, place, handler, ended", [
    # a Ctrl-C in the finaliser that releases a manager's proxy, which prints it as "Exception ignored" and
    # drops it: the call ends with it all the same, over the workers' error where there is one
    ("fork", "numeric", "decref", "default", "KeyboardInterrupt"),
    ("fork", "failing", "decref", "default", "KeyboardInterrupt>TypeError"),
    ("spawn", "numeric", "decref", "default", "KeyboardInterrupt"),
    ("forkserver", "numeric", "decref", "default", "KeyboardInterrupt"),
    # one that nothing drops is raised once
    ("fork", "numeric", "code", "default", "KeyboardInterrupt"),
    ("spawn", "failing", "code", "default", "KeyboardInterrupt"),
    # a caller's own handler is in place during the call and called where the signal lands, and SIG_IGN
    # ignores it: the call ends as without a Ctrl-C
    ("fork", "failing", "decref", "own", "TypeError"),
    ("spawn", "numeric", "decref", "ignored", "returned"),
    # in a thread other than the main one the handler stays as it is
    ("fork", "numeric", "thread", "default", "returned"),
])
def test_a_ctrl_c_a_finaliser_drops(method, data, place, handler, ended):
    code, printed, err = ctrl_c_caller.called("pool", method, data, place, handler)
    # the signal was sent in the call, where the case places it
    assert printed.get("sent") == ("0" if place == "thread" else "1"), err
    if handler != "default" or place == "thread":
        assert printed["seen"] == handler, err
    ctrl_c_caller.check_ending(code, printed, err, handler, ended)
