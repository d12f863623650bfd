"""The kernels that have copies for several instruction sets, run on a table
of inputs, every result written as the exact hexadecimal text of its float.
Run as a script it prints {"path": ..., "figures": ...} as JSON: the test of
the paths runs it once per path (QUORVEX_SIMD) and compares the texts."""
import json

import numpy as np
from extras import load_testkit

from test_glmfit import DESIGNS, design, woe_like

tk = load_testkit()


def exact(value):
    """Floats as hexadecimal texts (so that -0.0, NaN and every last bit count), anything else as it is."""
    if isinstance(value, dict):
        return {k: exact(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [exact(v) for v in value]
    if isinstance(value, np.ndarray):
        return [exact(v) for v in value.tolist()]
    if isinstance(value, (float, np.floating)):
        return float(value).hex()
    if isinstance(value, np.integer):
        return int(value)
    return value


def fits():
    """The fitting kernel on its table of designs, each logistic and linear, unweighted and weighted; on
    columns of few values read as codes; from a start; on a separated design; the first passes made together."""
    out = {}
    for case, (n, k, seed, strength) in DESIGNS.items():
        for weighted in (False, True):
            X, y, y_linear, w = design(n, k, seed, weighted, strength)
            for kind, target in (("logistic", y), ("linear", y_linear)):
                out[f"{case}, {kind}, weighted {weighted}"] = tk.glm_fit(kind, X, target, w)
                out[f"{case}, {kind}, weighted {weighted}, from a start"] = tk.glm_fit(
                    kind, X, target, w, start=np.r_[-1.0, np.full(k, 0.01)], max_iterations=50)
    X, y = woe_like(k=6)
    many = np.round(np.random.default_rng(5).normal(size=len(y)) * 20) / 20  # about 150 values: coded, no permute
    X = np.c_[X, many]
    w = np.random.default_rng(6).uniform(0.05, 1, len(y))
    for kind in ("logistic", "linear"):
        for weights in (None, w):
            out[f"coded, {kind}, weighted {weights is not None}"] = tk.glm_fit(kind, X, y, weights, coded=True)
    for extra_first in (False, True):
        start = tk.glm_fit("logistic", X[:, :3], y, w)["params"]
        out[f"first passes, extra first {extra_first}"] = tk.first_pass_fits(X[:, :3], X[:, 3:], y, w, start,
                                                                             extra_first)
    x = np.arange(40.0)
    dummy = (x % 7 == 0).astype(float)
    y = np.where(dummy == 1, 1.0, (x % 3 == 0).astype(float))
    out["quasi-separated"] = tk.glm_fit("logistic", np.c_[x, dummy], y)
    return out


def one_variable_logits():
    """The penalised logit of one variable: row counts around multiples of four and eight, and past the
    size from which a fit starts from a sample of its rows."""
    out = {}
    for n in (1, 3, 4, 7, 9, 13, 1_001, 70_001):
        rng = np.random.default_rng(n)
        x = rng.normal(size=n)
        y = (rng.random(n) < 1 / (1 + np.exp(-1.5 * x))).astype(float)
        y[0] = 1.0 - y[-1]  # both targets
        for weights in (None, rng.uniform(0.05, 1, n)):
            out[f"{n} rows, weighted {weights is not None}"] = tk.logit_fit(x, y, weights, 0.5)
    return out


def shapes():
    """The parabola of the shape suggestion and the counting of rounded scores by bucket."""
    out = {}
    for n in (11, 1_003, 20_000):
        rng = np.random.default_rng(n)
        x = rng.normal(size=n) * 3 + 1
        y = (rng.random(n) < 1 / (1 + np.exp(-(0.4 * x * x - 2)))).astype(float)
        w = rng.uniform(0.05, 1, n)
        out[f"parabola, {n} rows"] = tk.parabola_fit(x, y, w)
        out[f"scores, {n} rows"] = tk.line_score_counts(x, y, w, 0.7, -0.2)
    return out


def roundings():
    """Many values rounded at once, and the precision search."""
    out = {}
    rng = np.random.default_rng(8)
    x = np.r_[rng.normal(size=1_003) * 10.0 ** rng.integers(-3, 6, 1_003), [0.125, -0.125, 2.5, -0.0, np.nan, np.inf]]
    for p in (-2, 0, 1, 3):
        out[f"round at {p}"] = tk.round_values(x, p)
    for p, trunc in ((6, False), (6, True), (3, False)):
        out[f"precision from {p}, trunc {trunc}"] = tk.settle_precision(x[np.isfinite(x)], p, trunc, 4)
    # Huge values (whose rounding overflows, so that they keep their value) among ordinary ones: alone, in
    # runs, and in the last values short of a vector.
    huge = np.r_[x[:600], [1e308, -1.7976931348623157e308], x[600:900], rng.choice([1e308, -4.5e307, 1e306], 300),
                 x[900:], [1.5e308]]
    for p in (-308, -2, 0, 2, 4):
        out[f"round huge at {p}"] = tk.round_values(huge, p)
    for p, trunc in ((6, False), (6, True)):
        out[f"precision of huge from {p}, trunc {trunc}"] = tk.settle_precision(huge[np.isfinite(huge)], p, trunc, 4)
    return out


def graph_paths():
    """The best path over the cut-point graph, its from-nodes walked side by side where they can be."""
    out = {}
    for seed in range(6):
        rng = np.random.default_rng(200 + seed)
        n = int(rng.integers(5, 300))
        shares = rng.random(n) ** 2
        shares = list(shares / shares.sum())
        nodes = list(range(1, n))
        for envelope in (False, True):
            out[f"graph {seed}, envelope {envelope}"] = tk.best_graph_path(shares, nodes, 1 / 7, 0.02, envelope)
    return out


def figures():
    return exact({"fits": fits(), "one-variable logits": one_variable_logits(), "shapes": shapes(),
                  "roundings": roundings(), "graph paths": graph_paths()})


if __name__ == "__main__":
    print(json.dumps({"path": tk.simd_path(), "figures": figures()}))
