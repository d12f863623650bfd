"""The timing loop shared by the bench scripts, and the peak memory of a process."""
import resource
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


def peak_mb():
    """The peak resident memory of this process image in MB (VmHWM: unlike ru_maxrss, not carried over from
    the parent that started the process)."""
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
