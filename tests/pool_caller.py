"""A caller of pooled functions for the tests that need a process of its own, whose main module takes a
while to import, as a user's script does (a spawned or forkserver worker imports it again before it reads
the rest of its start data).

    python pool_caller.py die METHOD MOMENT FOLDER
        fits a pooled LogisticReg on a table whose estimator outweighs a pipe's buffer, under METHOD,
        while the first worker to reach MOMENT (see pool_seams; "running": the task of "a") kills itself;
        prints the error's type, text and notes, one a line, then "left" and the number of processes it
        has left running.
"""
import multiprocessing
import multiprocessing.pool
import os
import sys

import numpy as np
import pandas as pd

import pool_seams
from quorvex import Tessik

CORES = 2


class Seamed(Tessik.LogisticReg):
    def _add_var(self, args):
        pool_seams.task(args[0])
        return super()._add_var(args)


def table(n):
    rng = np.random.default_rng(0)
    X = pd.DataFrame(rng.normal(size=(n, 3)), columns=["a", "b", "c"])
    return X, pd.Series((X["a"] + X["b"] + rng.normal(size=n) > 0).astype(int))


def main(mode, method, moment, folder):
    multiprocessing.set_start_method(method, force=True)
    os.makedirs(folder)
    os.environ[pool_seams.SEAM] = f"{moment}|{os.path.join(folder, 'victim')}"
    multiprocessing.pool.worker = pool_seams.seam_worker
    X, y = table(4000)
    try:
        Seamed(X, y, n_core=CORES).fit()
        print("no error")
    except Exception as error:
        print("\n".join([type(error).__name__, str(error), *getattr(error, "__notes__", [])]))
    print("left", len(multiprocessing.active_children()))


if __name__ == "__main__":
    main(*sys.argv[1:5])
