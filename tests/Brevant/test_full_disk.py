"""A disk that fills up while a step file or a workbook is written: the file system's error, which
names no path of its own, carries a note naming the file, and the file there stays as it was; the
workbook abandoned is closed, so that nothing is printed after the error."""
import builtins
import errno
import gc
import io
import os
import sys

import numpy as np
import pandas as pd
import pytest

from quorvex import Report
from quorvex.Glosset import Glosset


class FullDisk(io.RawIOBase):
    """A file on a full disk: every write fails with ENOSPC, as the system's write does."""

    def writable(self):
        return True

    def write(self, data):
        raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))


class FillingDisk(io.RawIOBase):
    """A file on a disk with room for `room` bytes, seekable as a real file is: as the system's write
    does, a write writes what fits, and one of which nothing fits fails with ENOSPC."""

    def __init__(self, room):
        self.room, self.at, self.size = room, 0, 0

    def writable(self):
        return True

    def seekable(self):
        return True

    def seek(self, offset, whence=0):
        self.at = offset + (self.at if whence == 1 else self.size if whence == 2 else 0)
        return self.at

    def tell(self):
        return self.at

    def write(self, data):
        written = min(len(data), self.room - self.at)
        if data and written <= 0:
            raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
        self.at += written
        self.size = max(self.size, self.at)
        return written


@pytest.fixture
def full_disk(monkeypatch):
    """Arms a full disk: from then on, opening a hidden temporary file for writing ('.<name>.tmp-...',
    where writes go before they are moved in place) gives a file on a full disk (with `room` bytes
    left, one that fills up); every other file opens as usual."""
    real_open = builtins.open

    def arm(room=0):
        def open_on_full_disk(file, mode="r", *args, **kwargs):
            name = os.path.basename(os.fspath(file)) if isinstance(file, (str, os.PathLike)) else ""
            if "w" in mode and name.startswith(".") and ".tmp-" in name:
                return io.BufferedWriter(FillingDisk(room) if room else FullDisk())
            return real_open(file, mode, *args, **kwargs)

        monkeypatch.setattr(builtins, "open", open_on_full_disk)

    return arm


@pytest.mark.parametrize("what, engine", [
    ("step file", None),
    ("workbook of a step", "openpyxl"),
    ("workbook of a step", "xlsxwriter"),
    ("styled table", "openpyxl"),
    ("styled table", "xlsxwriter"),
])
def test_a_full_disk_names_the_file_being_written(make_flow, tmp_path, full_disk, what, engine):
    ws = tmp_path / "ws"
    if what == "step file":
        ws.mkdir()
        path = os.path.join(str(ws), "0_insts.pkl")
        write = make_flow  # construction writes the settings' step file
    elif what == "workbook of a step":
        flow = make_flow()
        path = os.path.join(str(ws), "2_freqbins.xlsx")
        stats = pd.DataFrame({Glosset["Bins"]: ["[1,2)", "[2,3]"], "woe": [0.5, -0.5]}, index=[1, 2])
        write = lambda: flow.write_bins_stat(path, {"modelData": {"train": {"x": stats}}})
    else:
        ws.mkdir()
        path = os.path.join(str(ws), "table.xlsx")
        write = lambda: Report.bfy_df_like_excel_one(pd.DataFrame({"a": [1.0, 2.0]}), path)
    with open(path, "wb") as f:
        f.write(b"earlier")
    before = sorted(os.listdir(ws))
    full_disk()
    with pd.option_context("io.excel.xlsx.writer", engine or "auto"), pytest.raises(Exception) as err:
        write()
    # The disk's error, or the one xlsxwriter makes of it (FileCreateError, raised while handling it).
    disk = err.value if isinstance(err.value, OSError) else err.value.__context__
    assert isinstance(disk, OSError) and disk.errno == errno.ENOSPC
    assert Glosset["4650"] % (repr(path),) in err.value.__notes__
    # The earlier file stays, and no temporary file is left.
    assert open(path, "rb").read() == b"earlier" and sorted(os.listdir(ws)) == before


@pytest.mark.parametrize("engine", ["openpyxl", "xlsxwriter"])
@pytest.mark.parametrize("room", [3000, 20000])  # full in the first part of the archive, or further on
def test_a_workbook_abandoned_on_a_full_disk_is_closed(monkeypatch, tmp_path, full_disk, engine, room):
    # The archive a failed save left open would try to finish itself when collected, on a disk still
    # full: "Exception ignored in: ZipFile.__del__ ... OSError" after the error.
    ignored = []
    monkeypatch.setattr(sys, "unraisablehook", ignored.append)
    path = str(tmp_path / "table.xlsx")
    full_disk(room)
    with pd.option_context("io.excel.xlsx.writer", engine), pytest.raises(Exception) as err:
        Report.bfy_df_like_excel_one(pd.DataFrame({"a": np.arange(2000.0)}), path)
    assert Glosset["4650"] % (repr(path),) in err.value.__notes__
    del err
    gc.collect()
    assert [(hook.object, hook.exc_value) for hook in ignored] == []
    assert os.listdir(tmp_path) == []
