"""The timing loop shared by the bench scripts."""
import time


def best_of(fn, repeat=3):
    """Best wall time of `repeat` calls of fn, and the last call's result."""
    best, out = float("inf"), None
    for _ in range(repeat):
        start = time.perf_counter()
        out = fn()
        best = min(best, time.perf_counter() - start)
    return best, out


def median_call(fn, args):
    """Median wall time of fn(a) over the arguments a of `args`, one call each."""
    times = []
    for a in args:
        start = time.perf_counter()
        fn(a)
        times.append(time.perf_counter() - start)
    times.sort()
    return times[len(times) // 2]
