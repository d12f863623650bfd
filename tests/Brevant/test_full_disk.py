"""A disk that fills up while a step file or a workbook is written: the file system's error, which
names no path of its own, carries a note naming the file, and the file there stays as it was."""
import builtins
import errno
import io
import os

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


@pytest.fixture
def full_disk(monkeypatch):
    """Arms a full disk: from then on, opening a hidden temporary file for writing ('.<name>.tmp-...',
    where writes go before they are moved in place) gives a file on a full disk; every other file
    opens as usual."""
    real_open = builtins.open

    def open_on_full_disk(file, mode="r", *args, **kwargs):
        name = os.path.basename(os.fspath(file)) if isinstance(file, (str, os.PathLike)) else ""
        if "w" in mode and name.startswith(".") and ".tmp-" in name:
            return io.BufferedWriter(FullDisk())
        return real_open(file, mode, *args, **kwargs)

    return lambda: monkeypatch.setattr(builtins, "open", open_on_full_disk)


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
