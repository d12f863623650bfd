"""A clean-up that puts back what a call changed runs Python code: the BLAS thread limits a fit held
(threadpoolctl), the lock of numpy's global generator a draw held, the writer of a workbook whose work
failed. An interrupt raised there reaches the caller once the clean-up is done, as the call's exception;
when the call had failed, as in a `finally` block, with the call's own error as its __context__. An
ordinary error there is reported as unraisable and the call ends as it would have."""
import gc
import os
import sys
import threading

import numpy as np
import pandas as pd
import pytest
import threadpoolctl
from pandas.io.formats.style import Styler

from file_faults import FaultAfterFullDisk, contexts, in_a_thread
from quorvex import Cutter, Report, Wendrel
from regression_tables import logistic_table


def next_check():
    """Python run after a call: the interpreter checks there, and in the finalisers a collection runs,
    for what waits to be raised; nothing may."""
    gc.collect()
    for _ in range(1000):
        pass


def then_raising(owner, name, monkeypatch, error):
    """Replaces owner.name by a function that runs it, then raises error[0] while it holds one; counts the
    calls in error[1]."""
    original = getattr(owner, name)

    def replaced(*args, **kwargs):
        error[1] += 1
        result = original(*args, **kwargs)
        if error[0] is not None:
            raise error[0]
        return result

    monkeypatch.setattr(owner, name, replaced)


class Fit:
    """A fit on one BLAS thread; the clean-up puts the limits back."""

    def __init__(self, monkeypatch, tmp_path):
        monkeypatch.chdir(tmp_path)
        self.error = [None, 0]
        then_raising(threadpoolctl._ThreadpoolLimiter, "restore_original_limits", monkeypatch, self.error)
        self.X, self.y = logistic_table()

    def __call__(self, estimator=Wendrel.LogisticReg):
        return estimator().fit(self.X, self.y).in_vars

    def left_whole(self):
        # A fit after it sets the limits and puts them back again: the count of holders went back to 0.
        self.error[0] = None
        before = self.error[1]
        self()
        return self.error[1] == before + 1


class HeldLock:
    """The lock of numpy's global generator as a draw from C++ takes it."""

    def __init__(self, error):
        self.real, self.error = threading.RLock(), error

    def acquire(self, *args, **kwargs):
        return self.real.acquire(*args, **kwargs)

    def release(self):
        self.error[1] += 1
        self.real.release()
        if self.error[0] is not None:
            raise self.error[0]

    def __enter__(self):
        return self.real.__enter__()

    def __exit__(self, *exc):
        return self.real.__exit__(*exc)


class Draw:
    """Rounding a column of 30,000 values samples them on the global generator, under its lock; the
    clean-up releases the lock."""

    def __init__(self, monkeypatch, tmp_path):
        self.error = [None, 0]
        lock = self.lock = HeldLock(self.error)

        class Bits(np.random.MT19937):
            @property
            def lock(self):
                return lock

        generator = np.random.RandomState(Bits(0))
        monkeypatch.setattr(np.random.mtrand, "_rand", generator)
        monkeypatch.setattr(np.random, "choice", generator.choice)

    def __call__(self):
        return Cutter.auto_round_one(pd.Series(np.arange(30_000.0) * 0.5))

    def left_whole(self):
        # Released for good: another thread takes it at once.
        taken = []
        other = threading.Thread(target=lambda: taken.append(self.lock.real.acquire(blocking=False)))
        other.start()
        other.join()
        return self.error[1] == 1 and taken == [True]


CLEAN_UPS = {"fit": Fit, "draw": Draw}


@pytest.mark.parametrize("clean_up", sorted(CLEAN_UPS))
@pytest.mark.parametrize("error", [KeyboardInterrupt("pressed"), SystemExit(3)], ids=["interrupt", "exit"])
def test_an_interrupt_in_a_clean_up_is_the_calls_exception(clean_up, error, monkeypatch, tmp_path, capsys):
    call = CLEAN_UPS[clean_up](monkeypatch, tmp_path)
    call.error[0] = error
    with pytest.raises(type(error)) as raised:
        call()
    next_check()
    assert raised.value is error
    assert call.left_whole()


@pytest.mark.parametrize("clean_up", sorted(CLEAN_UPS))
def test_an_ordinary_error_in_a_clean_up_is_reported_and_the_call_returns(clean_up, monkeypatch, tmp_path,
                                                                            capsys):
    call = CLEAN_UPS[clean_up](monkeypatch, tmp_path)
    expected = call()
    reported = []
    monkeypatch.setattr(sys, "unraisablehook", reported.append)
    call.error[0] = error = RuntimeError("cannot put it back")
    got = call()
    assert got.equals(expected) if isinstance(got, pd.Series) else got == expected
    assert [r.exc_value for r in reported] == [error]


def failing_workbook(monkeypatch, tmp_path, body_error, clean_up_error):
    """A table written to a new workbook: the export fails, then closing the writer fails."""
    def export(*args, **kwargs):
        raise body_error

    monkeypatch.setattr(Styler, "to_excel", export)
    then_raising(pd.ExcelWriter, "close", monkeypatch, [clean_up_error, 0])
    return lambda: Report.bfy_df_like_excel_one(pd.DataFrame({"a": [1.0, 2.0]}), str(tmp_path / "out.xlsx"))


def failing_fit(monkeypatch, tmp_path, body_error, clean_up_error):
    """A fit that fails while it holds the one BLAS thread, then putting the limits back fails."""
    class FailingFit(Wendrel.LogisticReg):
        def _get_coef_pos_neg(self, columns):
            raise body_error

    fit = Fit(monkeypatch, tmp_path)
    fit.error[0] = clean_up_error
    return lambda: fit(FailingFit)


FAILING = {"fit": failing_fit, "workbook": failing_workbook}


@pytest.mark.parametrize("failing", sorted(FAILING))
@pytest.mark.parametrize("interrupt", [KeyboardInterrupt, SystemExit], ids=["interrupt", "exit"])
def test_an_interrupt_in_a_clean_up_after_the_call_failed_ends_it_with_that_error_as_context(
        failing, interrupt, monkeypatch, tmp_path, capsys):
    # Raised at the interpreter's next check, it could land in a finaliser, which prints it and drops it.
    pressed, failure = interrupt("pressed while cleaning up"), ValueError("the work failed")
    call = FAILING[failing](monkeypatch, tmp_path, failure, pressed)
    with pytest.raises(interrupt) as raised:
        call()
    next_check()
    assert raised.value is pressed
    assert raised.value.__context__ is failure and str(failure) == "the work failed"
    assert "Exception ignored" not in capsys.readouterr().err


def test_an_interrupt_in_a_clean_up_after_the_call_was_interrupted_replaces_it(monkeypatch, tmp_path):
    # Python's rule for an interrupt in a `finally` block: the later one, the first its context.
    first, second = KeyboardInterrupt("pressed while writing"), KeyboardInterrupt("pressed again while closing")
    call = failing_workbook(monkeypatch, tmp_path, first, second)
    with pytest.raises(KeyboardInterrupt) as raised:
        call()
    next_check()  # no third interrupt follows
    assert raised.value is second and raised.value.__context__ is first


@pytest.mark.parametrize("failing", sorted(FAILING))
def test_an_interrupt_in_a_clean_up_after_a_failure_in_another_thread_ends_its_call(failing, monkeypatch, tmp_path,
                                                                                     capsys):
    pressed, failure = KeyboardInterrupt("in the clean-up"), ValueError("the work failed")
    call = FAILING[failing](monkeypatch, tmp_path, failure, pressed)
    seen = []

    def work():
        try:
            call()
        except BaseException as error:  # noqa: B036 - the interrupt is what is looked at
            seen.append(error)
        next_check()
        seen.append("went on")

    thread = threading.Thread(target=work)
    thread.start()
    thread.join()
    next_check()  # the main thread gets nothing
    assert seen == [pressed, "went on"]
    assert pressed.__context__ is failure  # its own error is reported, not only the interrupt
    assert "Exception ignored" not in capsys.readouterr().err


@pytest.mark.parametrize("engine", ["openpyxl", "xlsxwriter"])
@pytest.mark.parametrize("earlier", [False, True], ids=["new file", "earlier file"])
@pytest.mark.parametrize("thread", [False, True], ids=["main thread", "worker thread"])
@pytest.mark.parametrize("acts", [False, True], ids=["before it acts", "once it acted"])
def test_a_temporary_file_whose_removal_is_interrupted_is_removed_all_the_same(tmp_path, engine, earlier, thread,
                                                                              acts):
    # The move of the new workbook fails as on a full disk; the Ctrl-C lands in the removal of its
    # temporary file. Before, the removal was given up: .out.xlsx.tmp-...xlsx stayed in the folder.
    path = str(tmp_path / "out.xlsx")
    if earlier:
        with open(path, "wb") as f:
            f.write(b"earlier")
    write = lambda: Report.bfy_df_like_excel_one(pd.DataFrame({"a": [1, 2]}), path)  # noqa: E731
    with pd.option_context("io.excel.xlsx.writer", engine), pytest.MonkeyPatch.context() as patch, \
            pytest.raises(KeyboardInterrupt) as raised:
        faults = FaultAfterFullDisk(patch, "out.xlsx", "remove", 1, KeyboardInterrupt("pressed"), acts)
        in_a_thread(write) if thread else write()
    next_check()
    assert raised.value is faults.fault and faults.full in contexts(raised.value)
    assert ".out.xlsx.tmp-" in os.path.basename(faults.args[0])
    assert os.listdir(tmp_path) == (["out.xlsx"] if earlier else [])
    if earlier:
        with open(path, "rb") as f:
            assert f.read() == b"earlier"


class Interrupting:
    """A number whose own conversion is where Ctrl-C lands."""

    def __float__(self):
        raise KeyboardInterrupt("pressed while converting")

    def __index__(self):
        raise KeyboardInterrupt("pressed while converting")


def score_with_interrupting_fallback():
    from quorvex import Brevant
    card = {"x": pd.DataFrame({"Bins": np.array(["[0,5)", "[5,10]"], dtype=object), "Points": [10.0, 20.0]})}
    return Brevant.get_X_score(card, pd.DataFrame({"x": [1.0, np.nan]}), err_handle=lambda points: Interrupting())


def split_with_interrupting_share():
    from quorvex import Sampling
    frame = pd.DataFrame({"x": np.arange(40.0), "y": [0, 1] * 20})
    return Sampling.split_cls(frame, y="y", test_size=Interrupting())


def path_with_interrupting_weight():
    from quorvex import Varnoth
    return Varnoth.DAGLP({(0, 1): 1.0, (1, 2): Interrupting()})


def woe_with_interrupting_count():
    from quorvex import Bins
    return Bins._calc_woe(Interrupting(), 10, 5, 10)


def optimal_bins_with_interrupting_share():
    from quorvex import Bins
    x = pd.Series(np.arange(200.0), name="x")
    return Bins._x1Bin(x, pd.Series([0, 1] * 100), distr_min=Interrupting())


@pytest.mark.parametrize("call", [score_with_interrupting_fallback, split_with_interrupting_share,
                                  path_with_interrupting_weight, woe_with_interrupting_count,
                                  optimal_bins_with_interrupting_share])
def test_an_interrupt_while_a_value_converts_is_not_taken_for_a_value_of_the_wrong_kind(call):
    # A conversion that fails is answered as a value that is no number (a TypeError or ValueError naming
    # it, or another way taken); an interrupt raised there used to be dropped in the same way.
    with pytest.raises(KeyboardInterrupt, match="pressed while converting"):
        call()
