"""A caller of a pooled function or of a flow's run, in a process of its own, that sends itself SIGINT (a
Ctrl-C) at a chosen place of the call: for the tests of a Ctrl-C that lands where the interpreter drops the
KeyboardInterrupt its handler raises (a finaliser, a weakref or gc callback: "Exception ignored in ...").

    python ctrl_c_caller.py pool METHOD DATA PLACE HANDLER
        runs Bins.FreqBin_mp with two workers under the start method METHOD on the first 3,000 rows of
        examples/data/hmeq.csv: DATA "numeric" takes the numeric columns, "failing" every column, whose
        workers then fail on the texts of REASON and JOB (not declared).
    python ctrl_c_caller.py flow FOLDER CALL PLACE HANDLER
        runs a flow on the hmeq data sets written under FOLDER (one process, whose equal-frequency binning
        calls FreqBin; with PLACE "pool", two, and it calls FreqBin_mp under fork): CALL "start" runs
        start(end_step=2); "redo_bins" re-bins CLAGE by equal frequency and "dat_update" reloads the
        model data, each after a run of steps 1 to 6.

PLACE, the one place the process sends itself SIGINT, then runs a few more lines:
    decref      in the first call in this process's main thread of multiprocessing's
                BaseProxy._decref, the finaliser that releases a manager's proxy
    finalize    in a weakref.finalize callback, run as an object made for it is released in the
                flow's call of FreqBin (dat_update: of load_all_files, which loads the data sets)
    weak key    in the callback of a WeakKeyDictionary whose key is released in that call
    gc          in a gc callback, run by a collection made in that call
    code        in that call itself (pool: in the first apply_async of the pool), where nothing drops it
    pool        (flow) in the first _decref of the flow's pooled call, as "decref"
    thread      (pool) nowhere: the call runs in a thread of its own, which the main thread waits for
HANDLER, the handler of SIGINT during the call: "default" (Python's own), "own" (a function of this
script that counts its calls and returns) or "ignored" (SIG_IGN).

It prints "sent" and the number of signals sent; for a pooled call "seen" and the handler in place as its
pool took the first task; "ended" and the types of the errors in the chain of contexts of the error that
ended the call ("returned" where it returned), ">" between two; "handler" and the calls of the own
handler; "in place" and the handler in place after the call (default, own, ignored or other). An interrupt
then ends the script, which is otherwise ended with 0.

The tests run it through `called`.
"""
import gc
import multiprocessing
import multiprocessing.managers
import multiprocessing.pool
import os
import signal
import subprocess
import sys
import threading
import weakref

import pandas as pd

HERE = os.path.dirname(os.path.abspath(__file__))
HMEQ = os.path.join(os.path.dirname(HERE), "examples", "data", "hmeq.csv")

HANG = 120.0  # seconds for one call of the script: a hang guard, far beyond what it takes

sent = []
seen = []
own_calls = []


def own_handler(signum, frame):
    own_calls.append(signum)


HANDLERS = {"default": signal.default_int_handler, "own": own_handler, "ignored": signal.SIG_IGN}


def ctrl_c():
    """Sends this process SIGINT, once, then runs a few more lines, where the handler runs."""
    if sent:
        return
    sent.append(1)
    os.kill(os.getpid(), signal.SIGINT)
    total = 0
    for k in range(100):
        total += k
    return total


def in_main_thread():
    return threading.current_thread() is threading.main_thread()


def at_decref():
    original = multiprocessing.managers.BaseProxy._decref
    main = os.getpid()

    def decref(*args, **kwargs):
        if os.getpid() == main and in_main_thread():
            ctrl_c()
        return original(*args, **kwargs)

    multiprocessing.managers.BaseProxy._decref = staticmethod(decref)


def handler_name(handler):
    return next((name for name, h in HANDLERS.items() if handler is h), "other")


def at_apply_async(send):
    """Notes the handler in place as the pool takes its first task, and there sends SIGINT where `send`."""
    original = multiprocessing.pool.Pool.apply_async

    def apply_async(self, *args, **kwargs):
        if not seen:
            seen.append(handler_name(signal.getsignal(signal.SIGINT)))
            if send:
                ctrl_c()
        return original(self, *args, **kwargs)

    multiprocessing.pool.Pool.apply_async = apply_async


class Released:
    """An object released at once, whose release runs a callback."""


def callback_in(place):
    """Runs a callback of the kind `place` names, which sends SIGINT."""
    if place == "finalize":
        obj = Released()
        weakref.finalize(obj, ctrl_c)
        del obj
    elif place == "weak key":
        table = weakref.WeakKeyDictionary()
        forget = table._remove

        def remove(ref):
            # the dictionary's own callback, after the signal
            ctrl_c()
            forget(ref)

        obj = Released()
        table.data[weakref.ref(obj, remove)] = 1
        del obj
    elif place == "gc":
        def collected(phase, info):
            if phase == "stop":
                ctrl_c()

        gc.callbacks.append(collected)
        try:
            gc.collect()
        finally:
            gc.callbacks.remove(collected)
    elif place == "code":
        ctrl_c()


def report(call):
    """Runs call() and prints what the module docstring says; an interrupt is raised again."""
    try:
        call()
    except BaseException as error:
        chain = [error]
        while chain[-1].__context__ is not None and len(chain) < 10:
            chain.append(chain[-1].__context__)
        ended = ">".join(type(e).__name__ for e in chain)
        caught = error
    else:
        ended, caught = "returned", None
    in_place = handler_name(signal.getsignal(signal.SIGINT))
    print("sent", len(sent))
    if seen:
        print("seen", *seen)
    print("ended", ended)
    print("handler", len(own_calls))
    print("in place", in_place, flush=True)
    if isinstance(caught, KeyboardInterrupt):
        raise caught


def pool(method, data, place, handler):
    from quorvex import Bins

    multiprocessing.set_start_method(method, force=True)
    rows = pd.read_csv(HMEQ).iloc[:3000]
    X, y = rows.drop(columns="BAD"), rows["BAD"]
    if data == "numeric":
        X = X.select_dtypes("number")
    if place == "decref":
        at_decref()
    at_apply_async(place == "code")
    signal.signal(signal.SIGINT, HANDLERS[handler])
    if place == "thread":
        def in_thread():
            worker = threading.Thread(target=Bins.FreqBin_mp, args=(X, y), kwargs={"cores": 2})
            worker.start()
            worker.join()

        report(in_thread)
    else:
        report(lambda: Bins.FreqBin_mp(X, y, cores=2))


def flow(folder, call, place, handler):
    import pathlib

    sys.path.insert(0, os.path.join(HERE, "Brevant"))
    from flow_kit import write_hmeq_folders

    from quorvex import Brevant

    root = write_hmeq_folders(pathlib.Path(folder), pd.read_csv(HMEQ))
    if place == "pool":
        multiprocessing.set_start_method("fork", force=True)
        made = Brevant.ZireDuve(str(root / "card.ini"), no_cores=2)
    else:
        made = Brevant.ZireDuve(str(root / "card.ini"))
    if call != "start":
        # a run whose results the call starts from
        made.start(end_step=6)
    if place == "pool":
        at_decref()
    else:
        # the function of the flow whose call runs the callback
        name = "load_all_files" if call == "dat_update" else "FreqBin"
        original = getattr(Brevant, name)

        def wrapped(*args, **kwargs):
            callback_in(place)
            return original(*args, **kwargs)

        setattr(Brevant, name, wrapped)
    signal.signal(signal.SIGINT, HANDLERS[handler])
    if call == "start":
        report(lambda: made.start(end_step=2))
    elif call == "redo_bins":
        made.redo_bins_cols, made.redo_type = ["CLAGE"], ["freq"]
        report(made.redo_bins)
    else:
        report(lambda: made.dat_update(["modelData"]))


def called(*args):
    """Runs this script with `args` in a process of its own; gives its exit code, what it printed (by the
    first word of each line: "in place" under "in") and its stderr."""
    done = subprocess.run([sys.executable, os.path.abspath(__file__), *args], capture_output=True, text=True,
                          timeout=HANG)
    printed = {}
    for line in done.stdout.splitlines():
        word, _, rest = line.partition(" ")
        if word in ("sent", "seen", "ended", "handler", "in"):
            printed[word] = rest.removeprefix("place ")
    return done.returncode, printed, done.stderr


def check_ending(code, printed, err, handler, ended):
    """What every case checks of a script's end: how the call ended, how often the caller's own handler
    ran, that the handler in place before the call is in place after it, and that an interrupt ends the
    script by SIGINT, none printed as dropped being left at that."""
    interrupted = ended.startswith("KeyboardInterrupt")
    assert printed["ended"] == ended, err
    assert printed["handler"] == ("1" if handler == "own" else "0"), err
    assert printed["in"] == handler, err
    assert code == (-signal.SIGINT if interrupted else 0), err
    if interrupted:
        assert err.splitlines()[-1] == "KeyboardInterrupt", err
    else:
        assert "Exception ignored" not in err, err


if __name__ == "__main__":
    {"pool": pool, "flow": flow}[sys.argv[1]](*sys.argv[2:])
