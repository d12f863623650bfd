"""A module that fails while it loads is an ImportError caused by that failure; an interrupt, an exit
or memory running out while it loads (a Ctrl-C during `import`) is raised as itself, also from a
module another one loads, and the module loads when imported again."""
import subprocess
import sys

import pytest

# In an interpreter of its own, where nothing of the package is loaded yet: the error is raised as the
# module loading quorvex.Brevant (Bins, which Brevant loads) looks for quorvex.Cutter.
SCRIPT = """
import importlib.abc, sys
error = {"KeyboardInterrupt": KeyboardInterrupt, "SystemExit": SystemExit, "MemoryError": MemoryError,
         "ValueError": ValueError}[sys.argv[1]]
class Raising(importlib.abc.MetaPathFinder):
    def find_spec(self, name, path=None, target=None):
        if name == "quorvex.Cutter":
            raise error("while quorvex.Cutter loads")
sys.meta_path.insert(0, Raising())
try:
    import quorvex.Brevant
    print("loaded")
except BaseException as caught:
    chain = []
    while caught is not None:
        chain.append(type(caught).__name__)
        caught = caught.__cause__ or caught.__context__
    print(" ".join(chain))
sys.meta_path.pop(0)
import quorvex.Brevant
print("loaded again", quorvex.Brevant.ZireDuve.__name__)
"""


@pytest.mark.parametrize("error, chain", [
    ("KeyboardInterrupt", "KeyboardInterrupt"),
    ("SystemExit", "SystemExit"),
    ("MemoryError", "MemoryError"),
    ("ValueError", "ImportError ImportError ValueError"),  # Brevant's, Bins's, then the cause
])
def test_an_interrupt_while_a_module_loads_is_raised_as_itself(error, chain):
    run = subprocess.run([sys.executable, "-c", SCRIPT, error], capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [chain, "loaded again ZireDuve"]
