"""The kernels' copies for several instruction sets give the same bits on
every path this processor runs, and QUORVEX_SIMD forces a path or says why
it cannot."""
import json
import os
import pathlib
import subprocess
import sys

import pytest
from extras import load_testkit

tk = load_testkit()

import kernel_table  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
ALL = ["plain", "avx2", "avx512"]


def run_with(setting, *args):
    """A child interpreter with QUORVEX_SIMD set to `setting` (None: unset), given a generous bound; it
    imports the tests' helpers as the tests do."""
    env = {k: v for k, v in os.environ.items() if k != "QUORVEX_SIMD"}
    env["PYTHONPATH"] = os.pathsep.join([str(HERE.parent), *filter(None, [os.environ.get("PYTHONPATH")])])
    if setting is not None:
        env["QUORVEX_SIMD"] = setting
    done = subprocess.run([sys.executable, *args], env=env, cwd=HERE, capture_output=True, text=True, timeout=1800)
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.fixture(scope="module")
def in_this_process():
    return kernel_table.figures()


@pytest.mark.parametrize("path", ALL)
def test_the_kernel_table_is_the_same_bits_on_every_path(path, in_this_process):
    if path not in tk.simd_paths():
        pytest.skip(f"this processor does not run {path}")
    run = json.loads(run_with(path, "kernel_table.py"))
    assert run["path"] == path
    for section, cases in in_this_process.items():
        assert list(run["figures"][section]) == list(cases)
        for case, expected in cases.items():
            assert run["figures"][section][case] == expected, (section, case)


@pytest.mark.parametrize("setting, available, picked", [
    (None, ALL, "avx512"),
    ("", ["plain", "avx2"], "avx2"),
    (None, ["plain"], "plain"),
    ("plain", ALL, "plain"),
    ("avx2", ALL, "avx2"),
    ("avx512", ALL, "avx512"),
])
def test_a_setting_picks_its_path_and_none_the_widest(setting, available, picked):
    assert tk.choose_simd_path(setting, available) == picked


@pytest.mark.parametrize("setting, available, says", [
    ("avx512", ["plain", "avx2"], "QUORVEX_SIMD is 'avx512', a path this processor does not run: it runs plain, avx2"),
    ("avx2", ["plain"], "QUORVEX_SIMD is 'avx2', a path this processor does not run: it runs plain"),
    ("AVX2", ALL, "QUORVEX_SIMD is 'AVX2', which names no path: it takes plain, avx2 or avx512, "
                  "and this processor runs plain, avx2, avx512"),
    ("avx2 ", ALL, "QUORVEX_SIMD is 'avx2 ', which names no path"),
    ("sse4", ["plain"], "QUORVEX_SIMD is 'sse4', which names no path: it takes plain, avx2 or avx512, "
                        "and this processor runs plain"),
    ("vecteur\u00e9", ["plain"], "QUORVEX_SIMD is 'vecteur\\xc3\\xa9', which names no path"),
])
def test_a_setting_that_picks_no_path_says_why(setting, available, says):
    with pytest.raises(ValueError) as caught:
        tk.choose_simd_path(setting, available)
    assert str(caught.value).startswith(says)


CALL_A_KERNEL = """
import numpy as np
from quorvex import _testkit as tk
try:
    fit = tk.glm_fit("logistic", np.c_[np.arange(8.0)], np.array([0, 1, 0, 1, 1, 0, 1, 1.0]))
except ValueError as e:
    print("ValueError:", e)
else:
    print(tk.simd_path(), fit["status"])
"""


def test_the_process_takes_the_path_set_and_the_widest_when_unset():
    for path in tk.simd_paths():
        assert run_with(path, "-c", CALL_A_KERNEL).split() == [path, "ok"]
    assert run_with(None, "-c", CALL_A_KERNEL).split() == [tk.simd_paths()[-1], "ok"]


@pytest.mark.parametrize("setting", ["avx1024", "Plain"])
def test_a_kernel_under_a_setting_that_picks_no_path_raises_the_reason(setting):
    said = run_with(setting, "-c", CALL_A_KERNEL)
    assert said.startswith(f"ValueError: QUORVEX_SIMD is '{setting}', which names no path")
    assert said.rstrip().endswith(f"this processor runs {', '.join(tk.simd_paths())} (unset: the widest of them)")
