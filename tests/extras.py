"""What a plain `pip install .` lacks: the test module of the C++ kernels, which only our builds make, and
the libraries of the extra "tree". A test that needs one of them is skipped, and pytest's summary says
which and how to get it."""
import importlib.util

import pytest

TREE_LIBRARIES = ("xgboost", "flaml", "seaborn")


def load_testkit():
    """quorvex._testkit, or a skip that says how to build it."""
    __tracebackhide__ = True  # the skip is reported at the line of the test that needs the module
    return pytest.importorskip(
        "quorvex._testkit",
        reason="the test module quorvex._testkit is built by the Makefile only "
               "(or by pip install -C cmake.define.QUORVEX_TESTING=ON .)")


def tree_library(name):
    """A library of the extra "tree", or a skip that names it and the extra."""
    __tracebackhide__ = True
    return pytest.importorskip(name, reason=f'{name} comes with the extra "tree": pip install "quorvex[tree]"')


def tree_missing():
    """The libraries of the extra "tree" that are not installed."""
    return [name for name in TREE_LIBRARIES if importlib.util.find_spec(name) is None]
