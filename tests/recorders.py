"""Stand-ins that record their calls, shared by the flow's and the reject inference's step tests."""
import os

from quorvex import Bins


class Recorder:
    """Stands in for a bound name: records the arguments, then calls `fn`."""

    def __init__(self, fn):
        self.fn, self.calls = fn, []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return self.fn(*args, **kwargs)


def bins_recorders(monkeypatch, module, quick_optbin, quick_suggest):
    """Recorders in place of the Bins names `module` binds for its binning steps, by name; the
    multi-process names run the single-process work (their `cores` argument dropped), so no pool
    is opened."""
    recorders = {
        "FreqBin": Recorder(Bins.FreqBin),
        "FreqBin_mp": Recorder(lambda *a: Bins.FreqBin(*a[:-1])),
        "MonoSuggest": Recorder(quick_suggest),
        "MonoSuggest_mp": Recorder(lambda *a: quick_suggest(*a[:-1])),
        "OptBin": Recorder(quick_optbin),
        "OptBin_mp": Recorder(lambda *a: quick_optbin(*(a[:25] + a[26:]))),
        "trans_woe_value": Recorder(Bins.trans_woe_value),
        "trans_woe_value_mp": Recorder(lambda *a: Bins.trans_woe_value(*a[:-1])),
    }
    for name, recorder in recorders.items():
        monkeypatch.setattr(module, name, recorder)
    return recorders


class FileEvents:
    """Records in `events`, in order, the file operations the package makes through the os module:
    ("flush", path) for os.fsync (the path the descriptor was opened under), ("replace", source,
    target) and ("remove", path), every path absolute. Tests add events of their own to the list."""

    def __init__(self, monkeypatch):
        self.events = []
        opened = {}
        real_open, real_fsync, real_replace, real_remove = os.open, os.fsync, os.replace, os.remove

        def open_(path, flags, *args, **kwargs):
            fd = real_open(path, flags, *args, **kwargs)
            opened[fd] = os.path.abspath(path)
            return fd

        def fsync(fd):
            real_fsync(fd)
            self.events.append(("flush", opened[fd]))

        def replace(src, dst, *args, **kwargs):
            real_replace(src, dst, *args, **kwargs)
            self.events.append(("replace", os.path.abspath(src), os.path.abspath(dst)))

        def remove(path, *args, **kwargs):
            real_remove(path, *args, **kwargs)
            self.events.append(("remove", os.path.abspath(path)))

        for name, fn in [("open", open_), ("fsync", fsync), ("replace", replace), ("remove", remove)]:
            monkeypatch.setattr(os, name, fn)

    def of(self, kind, folder):
        """The names of the files in `folder` of one kind of event (the target of a move), in order,
        but for the side files of writes (named with a leading dot)."""
        folder = os.path.abspath(folder)
        paths = [e[-1] for e in self.events if e[0] == kind and os.path.dirname(e[-1]) == folder]
        return [os.path.basename(p) for p in paths if not os.path.basename(p).startswith(".")]

    def assert_durable(self, folder):
        """In `folder`: every file moved in was flushed to the disk before its move, and the folder
        after the move before anything else moved in or was removed there; the folder was flushed
        after a file was removed (side files of a write, named with a leading dot, aside) before the
        next move."""
        folder = os.path.abspath(folder)
        flushed, unflushed = set(), None  # the kind of the folder's last change not flushed
        for event in self.events:
            if event[0] == "flush":
                flushed.add(event[1])
                unflushed = None if event[1] == folder else unflushed
            elif os.path.dirname(event[-1]) != folder:
                continue
            elif event[0] == "replace":
                assert unflushed is None, (event, f"after a {unflushed} in the folder not flushed")
                assert event[1] in flushed, (event, "of a file not flushed")
                unflushed = "move"
            elif event[0] == "remove" and not os.path.basename(event[1]).startswith("."):
                assert unflushed != "move", (event, "after a move in the folder not flushed")
                unflushed = "removal"
        assert unflushed is None, f"the last {unflushed} in the folder not flushed"
