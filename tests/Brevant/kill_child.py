"""Runs a flow in a process of its own and kills that process with SIGKILL at a named moment of its
file writes, for the tests of what a run stopped part-way leaves behind.

    python kill_child.py INSTRUCTION_FILE MOMENT FILE_NAME start START_STEP END_STEP
    python kill_child.py INSTRUCTION_FILE MOMENT FILE_NAME dat_update DATA_USE...
    python kill_child.py INSTRUCTION_FILE MOMENT FILE_NAME redo_bins VARIABLE...

redo_bins re-bins the variables both ways (redo_type freq and opt) with three equal-frequency bins
and at most two optimal bins a variable, so that its bins differ from a run's of other settings.

MOMENT is one of
    replaced  right after FILE_NAME of the work space was moved in place (os.replace)
    replacing right before FILE_NAME is moved in place
    removing  right before FILE_NAME is removed
    removed   right after FILE_NAME was removed (os.remove)
The flow looks the file functions up when it calls them, so the moment is the flow's own, whatever
the speed of the machine. A run that never reaches the moment ends normally (exit status 0)."""
import os
import signal
import sys


def die():
    sys.stdout.flush()
    os.kill(os.getpid(), signal.SIGKILL)


def arm(moment, name):
    real_replace, real_remove = os.replace, os.remove

    def named(path):
        return os.path.basename(os.fspath(path)) == name

    def replace(src, dst, *args, **kwargs):
        if moment == "replacing" and named(dst):
            die()
        real_replace(src, dst, *args, **kwargs)
        if moment == "replaced" and named(dst):
            die()

    def remove(path, *args, **kwargs):
        if moment == "removing" and named(path):
            die()
        real_remove(path, *args, **kwargs)
        if moment == "removed" and named(path):
            die()

    os.replace, os.remove = replace, remove


def main(ini, moment, name, call, *args):
    import numpy as np

    from quorvex import Brevant

    np.random.seed(5)
    flow = Brevant.ZireDuve(ini)
    arm(moment, name)
    if call == "start":
        flow.start(start_step=int(args[0]), end_step=int(args[1]))
    elif call == "redo_bins":
        flow.redo_bins_cols, flow.redo_type = list(args), ["freq", "opt"]
        flow.freqBin_cnt, flow.default_bin_cnt_max = 3, 2
        flow.redo_bins()
    else:
        flow.dat_update(list(args))


if __name__ == "__main__":
    main(*sys.argv[1:])
