"""A pooled phase whose worker process dies at any moment ends the fit with an error naming the phase,
and the candidate where the worker held one, else the process; under fork and spawn, with no process
or thread left behind."""
import multiprocessing
import threading

import pytest

import pool_seams
from quorvex import Tessik
from quorvex.Glosset import Glosset
from tessik_data import logistic_table

pytestmark = pytest.mark.serial


class Seamed(Tessik.LogisticReg):
    """The candidate "a" runs first; the candidate "hold" keeps a worker busy until the phase ends."""

    def _add_var(self, args):
        pool_seams.task(args[0])
        return super()._add_var(args)


@pytest.mark.parametrize("method", ["fork", "spawn"])
@pytest.mark.parametrize("moment, held", [("taken", None), ("sending", "a")])
def test_a_worker_killed_in_a_phase_ends_the_fit(monkeypatch, capsys, tmp_path, pytestconfig, method, moment, held):
    threads = threading.active_count()
    token = pool_seams.arm(monkeypatch, tmp_path, moment)
    context = multiprocessing.get_context(method)
    monkeypatch.setattr(Tessik, "Pool", context.Pool)
    monkeypatch.setattr(Tessik, "Manager", context.Manager)
    X, y = logistic_table()
    X = X[["a"]].assign(hold=X["noise"], b=X["b"])
    with pool_seams.hang_guard(pytestconfig), pytest.raises(RuntimeError) as info:
        Seamed(X, y, n_core=2).fit()
    how = f"process {pool_seams.victim(token)} was stopped by signal SIGKILL"
    assert str(info.value) == (Glosset["3169"] % (held, how) if held else Glosset["3900"] % (how,))
    assert info.value.__notes__ == [Glosset["3706"] % (1,)]
    assert multiprocessing.active_children() == []
    assert threading.active_count() == threads
    capsys.readouterr()
