"""Faults placed at chosen calls of the functions a write of files calls: a move that fails as on a full
disk, then a later call that fails or is interrupted; and what the tests of those writes share."""
import errno
import fnmatch
import os
import threading


def contexts(error):
    """The chain of contexts of an error, the error first."""
    chain = [error]
    while chain[-1].__context__ is not None:
        chain.append(chain[-1].__context__)
    return chain


class FaultAfterFullDisk:
    """The move of a new file onto `onto` fails as on a full disk; the `at`-th call of os.<name> after it
    then raises `fault` before it acts (or, with `acts`, once it has acted: a Ctrl-C landing as it
    returns), once. `args` keeps what that call was given."""

    def __init__(self, monkeypatch, onto, name, at, fault, acts=False):
        self.onto, self.name, self.at, self.fault, self.acts = onto, name, at, fault, acts
        self.full, self.calls, self.args = None, 0, None
        for wrapped in {"replace", name}:
            monkeypatch.setattr(os, wrapped, self.wrap(getattr(os, wrapped), wrapped))

    def wrap(self, original, name):
        def wrapped(*args, **kwargs):
            if name == "replace" and self.full is None and os.path.basename(os.fspath(args[1])) == self.onto:
                self.full = OSError(errno.ENOSPC, "No space left on device")
                raise self.full
            if name != self.name or self.full is None or self.args is not None:
                return original(*args, **kwargs)
            self.calls += 1
            if self.calls != self.at:
                return original(*args, **kwargs)
            self.args = args
            if self.acts:
                original(*args, **kwargs)
            raise self.fault

        return wrapped


def hidden(folder):
    """The hidden files of a folder: side files of writes."""
    return sorted(n for n in os.listdir(folder) if n.startswith("."))


def in_a_thread(call):
    """Runs call in a thread of its own; raises what it raised."""
    seen = []

    def work():
        try:
            call()
        except BaseException as error:  # noqa: B036 - the interrupt is what is looked at
            seen.append(error)

    thread = threading.Thread(target=work)
    thread.start()
    thread.join()
    if seen:
        raise seen[0]


class FaultsOnFiles:
    """Faults placed at calls of os functions by the file they act on: each of `rules`, (the function's name,
    an fnmatch pattern of the file's name, the fault), raises its fault once, before the call acts, at the
    first call of os.<name> whose file (for os.replace, the one replaced) matches. `paths` keeps, rule by
    rule, the path that call was given (None: never called)."""

    def __init__(self, monkeypatch, *rules):
        self.rules = list(rules)
        self.paths = [None] * len(self.rules)
        for name in {rule[0] for rule in self.rules}:
            monkeypatch.setattr(os, name, self.wrap(getattr(os, name), name))

    def wrap(self, original, name):
        def wrapped(*args, **kwargs):
            path = os.fspath(args[1] if name == "replace" else args[0])
            for k, (rule_name, pattern, fault) in enumerate(self.rules):
                if rule_name == name and self.paths[k] is None and fnmatch.fnmatchcase(os.path.basename(path), pattern):
                    self.paths[k] = path
                    raise fault
            return original(*args, **kwargs)

        return wrapped
