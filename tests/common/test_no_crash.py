"""Arrays that are no numbers once killed the interpreter where numbers were expected; run in a fresh
interpreter, each now ends in a TypeError naming its argument."""
import subprocess
import sys

SCRIPT = """
import numpy as np, pandas as pd
from quorvex import Bins, Cutter, Index, Tool
cases = {
    "Index.KS": lambda: Index.KS(np.array(["a", "b"]), [0.1, 0.2]),
    "Index.AUC": lambda: Index.AUC([0, 1], pd.Series(["a", "b"], dtype=object)),
    "Cutter.trancate_by_distr": lambda: Cutter.trancate_by_distr(pd.Series(["a", "b"], dtype=object), 0.1),
    "Tool.value_counts_weight": lambda: Tool.value_counts_weight(pd.Series([1, 2]), np.array(["a", "b"])),
    "Bins.get_bins_stats": lambda: Bins.get_bins_stats(pd.DataFrame({"a": ["x", "y"]}), pd.Series([0, 1]),
                                                       {"a": ["[1,2]"]}),
}
for name, call in cases.items():
    try:
        call()
        print(name, "no error")
    except TypeError as e:
        print(name, str(e).split(" must hold numbers")[0])
"""


def test_arrays_of_no_numbers_end_in_an_error_not_a_crash():
    run = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [
        "Index.KS y",
        "Index.AUC score",
        "Cutter.trancate_by_distr distr",
        "Tool.value_counts_weight weight",
        "Bins.get_bins_stats X['a']",
    ]
