"""A caller of pooled functions for the tests that need a process of its own, whose main module takes a
while to import, as a user's script does (a spawned or forkserver worker imports it again before it reads
the rest of its start data).

    python pool_caller.py hold METHOD CALL FOLDER
        runs one pooled call (CALL: "FreqBin_mp" or "LogisticReg") under the start method METHOD whose
        tasks hold their workers; once every worker holds its task it writes FOLDER/pids, the process ids
        of its helper processes (pool workers, manager, resource tracker, fork server), one a line, and
        goes on waiting in the call until it is ended.
    python pool_caller.py interrupt METHOD CALL FOLDER MOMENT
        runs one pooled call (CALL: "FreqBin_mp", "OptBin_mp", "MonoSuggest_mp" or "LogisticReg") on a small
        table under METHOD, started in a process group of its own, which a Ctrl-C at the terminal reaches
        whole. At MOMENT "manager" or "pool", right after the call's first manager or pool worker process
        has started, it writes FOLDER/ready and sends its group SIGINT. At MOMENT "worker imports" or
        "manager imports" (spawn, forkserver), a helper of that kind writes FOLDER/ready while it imports
        this module, as a new helper imports the caller's main module, and waits there until FOLDER/sent
        exists: the test sends the group SIGINT, then writes FOLDER/sent.
        An interrupt that reaches the caller ends it with the interrupt's traceback.
    python pool_caller.py die METHOD MOMENT FOLDER
        fits a pooled LogisticReg on a table whose estimator outweighs a pipe's buffer, under METHOD,
        while the first worker to reach MOMENT (see pool_seams; "running": the task of "a") kills itself;
        prints the error's type, text and notes, one a line, then "left" and the number of processes it
        has left running.
    python pool_caller.py teardown METHOD CALL AT...
        runs one pooled call on the first rows of examples/data/hmeq.csv under METHOD, with four workers,
        while this process's group gets SIGINT, as from a Ctrl-C at the terminal, at each moment AT (in
        order, each counted from the one before): "task3" as the call hands its pool the third task,
        "terminate" as the pool's terminate starts, "join" or "join2" as a process is joined (the
        first or the second join since the moment before); with "raise-" before it (as "raise-join"),
        KeyboardInterrupt is raised there instead. CALL: "OptBin_mp", or "FreqBin_mp" whose workers
        fail on the texts of REASON and JOB (not declared). Once the call has ended by an interrupt it
        prints "interrupted", the types of the errors in the interrupt's chain of contexts, ">" between
        two, then "reached" and the moments reached, then "left" and the number of its processes still
        running, and lets the interrupt end the script.
"""
import multiprocessing
import multiprocessing.forkserver
import multiprocessing.pool
import multiprocessing.process
import multiprocessing.resource_tracker
import os
import signal
import sys
import threading
import time

import numpy as np
import pandas as pd

import pool_seams
from quorvex import Bins, Tessik

CORES = 2
HOLD = 600.0  # far beyond the test's bound: a worker that outlives the caller is still there then
IMPORTING = "QUORVEX_CALLER_IMPORTING"
# How each kind of helper is named while it imports this module as "__mp_main__" (it takes its name
# first).
HELPERS = {"worker imports": "PoolWorker", "manager imports": "Manager"}

if __name__ == "__mp_main__" and os.environ.get(IMPORTING):
    _moment, _folder = os.environ[IMPORTING].split("|", 1)
    if HELPERS[_moment] in multiprocessing.current_process().name:
        pool_seams.note_pid(os.path.join(_folder, "ready"))
        pool_seams._guarded(lambda: os.path.exists(os.path.join(_folder, "sent")))


def hold():
    """Records this worker process in FOLDER/workers and waits."""
    folder = os.path.join(os.environ["QUORVEX_CALLER_FOLDER"], "workers")
    with open(os.path.join(folder, str(os.getpid())), "w"):
        pass
    time.sleep(HOLD)


def holding_freq_bin(x, *args):
    hold()


class Holding(Tessik.LogisticReg):
    def _add_var(self, args):
        hold()


class Seamed(Tessik.LogisticReg):
    def _add_var(self, args):
        pool_seams.task(args[0])
        return super()._add_var(args)


def record(folder):
    """Writes FOLDER/pids once CORES workers hold their tasks."""
    workers = os.path.join(folder, "workers")
    while len(os.listdir(workers)) < CORES:
        time.sleep(0.05)
    pids = {int(p) for p in os.listdir(workers)}
    pids |= {p.pid for p in multiprocessing.active_children()}
    for helper in (multiprocessing.resource_tracker._resource_tracker._pid,
                   multiprocessing.forkserver._forkserver._forkserver_pid):
        if helper:
            pids.add(helper)
    with open(os.path.join(folder, "pids.part"), "w") as f:
        f.write("\n".join(map(str, sorted(pids))))
    os.replace(os.path.join(folder, "pids.part"), os.path.join(folder, "pids"))


def table(n):
    rng = np.random.default_rng(0)
    X = pd.DataFrame(rng.normal(size=(n, 3)), columns=["a", "b", "c"])
    return X, pd.Series((X["a"] + X["b"] + rng.normal(size=n) > 0).astype(int))


def interrupt_at(marker, folder):
    """Sends this process's group SIGINT, as a Ctrl-C at the terminal does, once the first process whose
    name holds `marker` has started, after writing FOLDER/ready."""
    start = multiprocessing.process.BaseProcess.start
    sent = []

    def starting(self, *args, **kwargs):
        start(self, *args, **kwargs)
        if marker in self.name and not sent:
            sent.append(self.name)
            pool_seams.note_pid(os.path.join(folder, "ready"))
            os.killpg(os.getpgid(0), signal.SIGINT)

    multiprocessing.process.BaseProcess.start = starting


def run_call(call):
    X, y = table(200)
    if call == "LogisticReg":
        Tessik.LogisticReg(X, y, n_core=CORES).fit()
    elif call == "MonoSuggest_mp":
        Bins.MonoSuggest_mp({"train": X}, {"train": y}, cores=CORES)
    else:
        getattr(Bins, call)(X, y, cores=CORES)


def interrupt_at_moments(moments):
    """Sends this process's group SIGINT at each of `moments` in turn (see "teardown"); gives the list
    of the moments reached."""
    reached = []
    counts = {}

    def due(moment):
        if len(reached) == len(moments):
            return
        wanted = moments[len(reached)]
        raising = wanted.startswith("raise-")
        at = wanted.removeprefix("raise-")
        if at.rstrip("0123456789") != moment:
            return
        counts[moment] = counts.get(moment, 0) + 1
        if counts[moment] < int(at[len(moment):] or 1):
            return
        counts.clear()
        reached.append(wanted)
        if raising:
            raise KeyboardInterrupt
        os.killpg(os.getpgid(0), signal.SIGINT)

    def wrap(owner, name, moment):
        original = getattr(owner, name)

        def wrapped(*args, **kwargs):
            due(moment)
            return original(*args, **kwargs)

        setattr(owner, name, wrapped)

    wrap(multiprocessing.pool.Pool, "apply_async", "task")
    wrap(multiprocessing.pool.Pool, "terminate", "terminate")
    wrap(multiprocessing.process.BaseProcess, "join", "join")
    return reached


def teardown(what, moments):
    data = pd.read_csv(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                    "examples", "data", "hmeq.csv"))
    X, y = data.drop(columns="BAD"), data["BAD"]
    reached = interrupt_at_moments(moments)
    try:
        if what == "OptBin_mp":
            Bins.OptBin_mp(X, y, unorder_cate_vars={"REASON": None, "JOB": None}, cores=4)
        else:
            Bins.FreqBin_mp(X.iloc[:3000], y.iloc[:3000], cores=4)
    except KeyboardInterrupt as interrupt:
        chain = [interrupt]
        while chain[-1].__context__ is not None and len(chain) < 10:
            chain.append(chain[-1].__context__)
        print("interrupted", ">".join(type(error).__name__ for error in chain))
        print("reached", *reached)
        print("left", len(multiprocessing.active_children()), flush=True)
        raise
    print("no interrupt", " ".join(reached), flush=True)


def main(mode, method, what, folder=None, moment=None, *more):
    multiprocessing.set_start_method(method, force=True)
    if mode == "teardown":
        teardown(what, [m for m in (folder, moment, *more) if m])
        return
    os.makedirs(folder)
    if mode == "interrupt":
        if moment in HELPERS:
            os.environ[IMPORTING] = f"{moment}|{folder}"
        else:
            interrupt_at({"manager": "Manager", "pool": "PoolWorker"}[moment], folder)
        run_call(what)
        print("no interrupt")
        return
    if mode == "hold":
        os.environ["QUORVEX_CALLER_FOLDER"] = folder
        os.makedirs(os.path.join(folder, "workers"))
        threading.Thread(target=record, args=(folder,), daemon=True).start()
        X, y = table(500)
        if what == "FreqBin_mp":
            Bins._x1FreqBin = holding_freq_bin
            Bins.FreqBin_mp(X, cores=CORES)
        else:
            Holding(X, y, n_core=CORES).fit()
        return
    os.environ[pool_seams.SEAM] = f"{what}|{os.path.join(folder, 'victim')}"
    multiprocessing.pool.worker = pool_seams.seam_worker
    X, y = table(4000)
    try:
        Seamed(X, y, n_core=CORES).fit()
        print("no error")
    except Exception as error:
        print("\n".join([type(error).__name__, str(error), *getattr(error, "__notes__", [])]))
    print("left", len(multiprocessing.active_children()))


if __name__ == "__main__":
    main(*sys.argv[1:])
