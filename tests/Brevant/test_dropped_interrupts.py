"""A Ctrl-C that lands while a flow's call runs a weakref or gc callback, which prints its KeyboardInterrupt
as "Exception ignored" and drops it, ends the call all the same (in a process of its own, whose handler of
SIGINT is Python's default one); a Ctrl-C raised in the flow's own code, or by a pooled call inside the
run, ends it once; a caller's own handler and SIG_IGN are obeyed."""
import pytest

import ctrl_c_caller


@pytest.mark.parametrize("call, place, handler, ended", [
    ("start", "finalize", "default", "KeyboardInterrupt"),
    ("start", "weak key", "default", "KeyboardInterrupt"),
    ("start", "gc", "default", "KeyboardInterrupt"),
    ("redo_bins", "finalize", "default", "KeyboardInterrupt"),
    ("dat_update", "weak key", "default", "KeyboardInterrupt"),
    # dropped by a finaliser of the run's pooled call, which raises it as it ends: the run ends with it once
    ("start", "pool", "default", "KeyboardInterrupt"),
    # raised where nothing drops it: once
    ("start", "code", "default", "KeyboardInterrupt"),
    ("start", "gc", "own", "returned"),
    ("redo_bins", "finalize", "ignored", "returned"),
])
def test_a_ctrl_c_a_callback_drops(tmp_path, call, place, handler, ended):
    code, printed, err = ctrl_c_caller.called("flow", str(tmp_path), call, place, handler)
    assert printed.get("sent") == "1", err
    ctrl_c_caller.check_ending(code, printed, err, handler, ended)
