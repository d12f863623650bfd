"""Fits that run in two threads at once keep the process at one BLAS thread while either runs, and leave
it with the count it had before the first began, whichever of them ends first."""
import threading

import pytest
from threadpoolctl import OpenBLASController, threadpool_info

from quorvex import Wendrel
from regression_tables import logistic_table

GUARD = 120.0  # seconds: only ends a wait that a failed fit would leave waiting for ever
PACE = {}  # thread name -> (what its fit does once it holds the limit, what it does before it lets go)


def blas_threads():
    return sorted({lib["num_threads"] for lib in threadpool_info() if lib["user_api"] == "blas"})


class Paced(Wendrel.LogisticReg):
    """A fit that, inside the part run on one BLAS thread, calls its thread's two steps of PACE."""

    def _get_coef_pos_neg(self, columns):
        PACE[threading.current_thread().name][0]()
        return super()._get_coef_pos_neg(columns)

    def _update_cnt_in_group(self, columns):
        PACE[threading.current_thread().name][1]()
        return super()._update_cnt_in_group(columns)


def test_overlapping_fits_in_two_threads_give_back_the_first_ones_count(capsys, tmp_path, monkeypatch,
                                                                        nothing_left):
    # first holds the limit, then second takes it too; first ends while second still holds it, and
    # second ends last: the count the first found comes back only then
    monkeypatch.chdir(tmp_path)
    X, y = logistic_table()
    first_in, second_in, first_out = threading.Event(), threading.Event(), threading.Event()
    PACE["first"] = (lambda: (first_in.set(), second_in.wait(GUARD)), lambda: None)
    PACE["second"] = (second_in.set, lambda: first_out.wait(GUARD))
    errors, during = [], []

    def fit():
        try:
            Paced().fit(X, y)
        except BaseException as error:  # noqa: BLE001 - reported by the test
            errors.append(error)
        finally:
            first_in.set()
            second_in.set()

    # The thread that last set the limits of a BLAS shared by the process may keep them (threadpoolctl
    # 3.8 lets one thread at a time set them): none does here, as none does after threadpoolctl's own limits.
    getattr(OpenBLASController, "clear_controlling_thread", lambda force: None)(force=True)
    before = blas_threads()
    if before == [1]:
        pytest.skip("the BLAS of this process runs one thread")
    first = threading.Thread(target=fit, name="first")
    second = threading.Thread(target=fit, name="second")
    first.start()
    assert first_in.wait(GUARD)
    second.start()
    first.join()
    during.append(blas_threads())
    first_out.set()
    second.join()
    after = blas_threads()
    capsys.readouterr()
    assert errors == []
    assert during == [[1]]
    assert after == before
