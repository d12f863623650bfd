"""An attribute a call reads runs Python code where it is a property (pandas' Series.dtype is one): an
interrupt that lands there is the call's exception. A test for an attribute takes only an AttributeError
for "absent"; taking any error for it dropped a Ctrl-C and the call went on as if nothing had happened."""
import pandas as pd
import pytest
from extras import load_testkit

from quorvex import Bins, Cutter


def opt_bins(d):
    return Bins.OptBin(d[["LOAN", "DEBTINC", "CLAGE"]], d.BAD)


def freq_bins(d):
    return Bins.FreqBin(d[["LOAN", "DEBTINC", "CLAGE"]], d.BAD)


def rounded_cuts(d):
    return Cutter.auto_round_one(d.LOAN.astype(float))


CALLS = {"OptBin": opt_bins, "FreqBin": freq_bins, "auto_round_one": rounded_cuts}


@pytest.fixture
def dtype_reads(monkeypatch):
    """Wraps the property Series.dtype: the read numbered `at[0]` raises `at[1]`; counts the reads."""
    real = pd.Series.dtype
    state = {"reads": 0, "at": None, "raised": None}

    def read(series):
        state["reads"] += 1
        if state["at"] is not None and state["reads"] == state["at"][0]:
            state["raised"] = state["at"][1]
            raise state["raised"]
        return real.fget(series)

    monkeypatch.setattr(pd.Series, "dtype", property(read))
    return state


@pytest.mark.parametrize("call", sorted(CALLS))
@pytest.mark.parametrize("read", [1, 2, 3, 5])
@pytest.mark.parametrize("interrupt", [KeyboardInterrupt, SystemExit], ids=["interrupt", "exit"])
def test_an_interrupt_at_an_attribute_read_is_the_calls_exception(hmeq, dtype_reads, call, read, interrupt, capsys):
    dtype_reads["at"] = (read, interrupt("pressed while a dtype was read"))
    with pytest.raises(interrupt) as raised:
        CALLS[call](hmeq)
    assert raised.value is dtype_reads["raised"]
    assert "Exception ignored" not in capsys.readouterr().err


@pytest.mark.parametrize("call", sorted(CALLS))
def test_the_reads_are_many_enough_to_be_hit(hmeq, dtype_reads, call):
    # (The table above only means something where the call reads the property that often.)
    CALLS[call](hmeq)
    assert dtype_reads["reads"] >= 5


class Numbers(list):
    """Numbers whose `dtype` property raises `error`."""

    error = None

    @property
    def dtype(self):
        raise self.error


@pytest.mark.parametrize("error, raised", [
    (AttributeError("no dtype"), None),  # absent: read as the list it is
    (ValueError("the dtype is broken"), ValueError),
    (KeyboardInterrupt("pressed while the dtype was read"), KeyboardInterrupt),
])
def test_only_an_attribute_error_means_the_attribute_is_absent(error, raised):
    tk = load_testkit()
    values = Numbers([1.0, 2.0])
    values.error = error
    if raised is None:
        assert tk.as_f64(values).tolist() == [1.0, 2.0]
        return
    with pytest.raises(raised) as info:
        tk.as_f64(values)
    assert info.value is error
