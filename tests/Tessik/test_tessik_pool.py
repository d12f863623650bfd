"""The pooled phases: a fit on a pool of worker processes equals the fit in process under fork and spawn,
and where the forked workers inherit the estimator and the tasks; a pool has at most one worker per
processor, whatever n_core asks for;
the bound workers pickle and run in a pool; the estimator travels once per phase; a worker process that
dies ends the fit with an error naming the phase and leaves no process or thread behind; a failing task's
error keeps its own notes."""
import math
import multiprocessing
import os
import pickle
import signal
import sys
import time
import types

import pytest

from quorvex import Tessik
from quorvex.Glosset import Glosset
from tessik_data import assert_same_fits, logistic_table, redundant_pair_table


REMOVALS = {"measure": "aic", "vif_max": None, "corr_max": None, "pvalue_max": None}


def fit_both(capsys, X, y, **settings):
    """(result, printed lines) of the fit in process and on two worker processes."""
    out = []
    for n_core in (1, 2):
        result = Tessik.LogisticReg(X, y, n_core=n_core, **settings).fit()
        out.append((result, capsys.readouterr().out))
    return out


@pytest.mark.parametrize("method", ["fork", "inherited"])
def test_pooled_rounds_with_removals_equal_the_rounds_in_process(capsys, pool_of, nothing_left, method):
    pool_of(method)
    single, pooled = fit_both(capsys, *redundant_pair_table(), **REMOVALS)
    assert single[0][5][Glosset["0091"]].notna().sum() == 2
    assert_same_fits(single, pooled)


@pytest.mark.parametrize("method", ["fork", "spawn", "inherited"])
def test_pooled_reasons_equal_the_reasons_in_process(capsys, pool_of, nothing_left, method):
    # iter_num 0 leaves every column out: one pooled phase, the reasons of all of them
    pool_of(method)
    X, y = logistic_table()
    single, pooled = fit_both(capsys, X.assign(flat=1.0), y, iter_num=0, coef_sign={"b": "+"})
    assert len(single[0][4]) == 6
    assert_same_fits(single, pooled)


@pytest.mark.parametrize("method", ["fork", "spawn"])
def test_bound_workers_pickle_and_run_in_a_pool(method):
    X, y = logistic_table()
    est = Tessik.LogisticReg(X, y, n_core=1)
    tasks = [(c, ([], -math.inf)) for c in X.columns]
    expected = [est._add_var(t) for t in tasks]
    assert pickle.loads(pickle.dumps(est._add_var))(tasks[0]) == expected[0]
    with multiprocessing.get_context(method).Pool(2) as pool:
        assert pool.map(est._add_var, tasks) == expected


class Counted(Tessik.LogisticReg):
    """Counts, in the process that fits, how often the estimator is pickled."""
    pickled = 0

    def __getstate__(self):
        type(self).pickled += 1
        return vars(self)


def test_the_estimator_travels_once_per_phase(pool_of, capsys):
    pool_of("spawn")
    X, y = logistic_table()
    Counted.pickled = 0
    Counted(X, y, n_core=2, iter_num=0).fit()
    assert Counted.pickled == 1
    capsys.readouterr()


class Dying(Tessik.LogisticReg):
    """The worker process trying "c" dies without a word."""

    def _add_var(self, args):
        if args[0] == "c":
            os.kill(os.getpid(), signal.SIGKILL)
        return super()._add_var(args)


@pytest.mark.parametrize("method", ["fork", "spawn", "inherited"])
def test_a_dying_worker_ends_the_fit_naming_the_phase(capsys, pool_of, nothing_left, method):
    pool_of(method)
    X, y = logistic_table()
    with pytest.raises(RuntimeError) as info:
        Dying(X, y, n_core=2).fit()
    assert "SIGKILL" in str(info.value)
    assert info.value.__notes__[-1] == Glosset["3706"] % (1,)
    capsys.readouterr()


class Failing(Tessik.LogisticReg):
    def _regression(self, in_vars, standardized=False):
        if "c" in in_vars:
            raise ArithmeticError("no fit")
        return super()._regression(in_vars, standardized)


@pytest.mark.parametrize("method", ["fork", "inherited"])
def test_a_failing_task_keeps_its_type_and_notes(capsys, pool_of, nothing_left, method):
    pool_of(method)
    X, y = logistic_table()
    with pytest.raises(ArithmeticError) as info:
        Failing(X, y, n_core=2).fit()
    assert info.value.__notes__ == [Glosset["1074"] % ([], "c")]
    capsys.readouterr()


class Unreachable(Tessik.LogisticReg):
    pass


def test_an_estimator_a_worker_cannot_import_fails_every_task(capsys, pool_of, nothing_left, monkeypatch):
    # under spawn a worker imports the estimator's class by name: one it cannot find is an error, not a
    # pool that replaces its dying workers for ever
    pool_of("spawn")
    X, y = logistic_table()
    est = Unreachable(X, y, n_core=2, iter_num=0)
    parent_only = types.ModuleType("tessik_parent_only")
    parent_only.Unreachable = Unreachable
    monkeypatch.setitem(sys.modules, "tessik_parent_only", parent_only)
    monkeypatch.setattr(Unreachable, "__module__", "tessik_parent_only")
    with pytest.raises(ModuleNotFoundError) as info:
        est.fit()
    assert Glosset["3711"] in info.value.__notes__
    capsys.readouterr()


class Slow(Tessik.LogisticReg):
    """The worker process trying "c" interrupts the fitting process (a real SIGINT) once its task is under
    way, then waits far longer than the test does. The interrupt comes while the caller waits for the phase's
    results, never while it forks the pool's processes: an interrupt that arrives during a fork is handled in
    the interpreter's fork hooks, which drop it."""
    caller = None

    def _add_var(self, args):
        if args[0] == "c":
            os.kill(type(self).caller, signal.SIGINT)
            time.sleep(120)
        return super()._add_var(args)


@pytest.fixture
def interrupts_raise():
    """SIGINT raises KeyboardInterrupt in this process however the suite was started: one started in the
    background of a shell without job control starts with SIGINT ignored, and Python leaves it so."""
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    signal.signal(signal.SIGINT, previous)


@pytest.mark.parametrize("method", ["fork", "inherited"])
def test_an_interrupt_stops_the_workers_and_passes_without_a_note(capsys, pool_of, nothing_left, interrupts_raise,
                                                                  method):
    pool_of(method)
    X, y = logistic_table()
    Slow.caller = os.getpid()
    with pytest.raises(KeyboardInterrupt) as info:
        Slow(X, y, n_core=2).fit()
    assert not getattr(info.value, "__notes__", None)
    capsys.readouterr()


# Counts no other test asks for: each is said once per process.
@pytest.mark.parametrize("n_core, stored", [(10_007, 10_007), (-1_001, 1_003)])
def test_the_pools_have_at_most_one_worker_per_processor(monkeypatch, capsys, nothing_left, n_core, stored):
    # n_core keeps the count its rules give (a negative one: the processors plus its magnitude); the
    # pools of the fit get the processors, which the console says once
    monkeypatch.setattr(os, "cpu_count", lambda: 2)
    sizes = []

    def pool(n, **kw):
        sizes.append(n)
        return multiprocessing.get_context("fork").Pool(n, **kw)

    monkeypatch.setattr(Tessik, "Pool", pool)
    X, y = logistic_table()
    single = Tessik.LogisticReg(X, y, n_core=1).fit()
    capsys.readouterr()
    est = Tessik.LogisticReg(X, y, n_core=n_core)
    assert est.n_core == stored
    pooled = est.fit()
    out = capsys.readouterr().out
    assert out.count(Glosset["3907"] % (stored, 2)) == 1
    assert sizes and set(sizes) == {2}
    assert pooled[0] == single[0]
