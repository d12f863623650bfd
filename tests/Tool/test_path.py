import pickle

from quorvex.Tool import _Bin_Path


def test_bin_path_record():
    path = [1.0, 4.0]
    start = _Bin_Path([1.0])
    assert (start.sum_iv, start.last_y_mean) == (0, None)
    full = _Bin_Path(path, 0.3, 0.12)
    assert full.path is path and (full.sum_iv, full.last_y_mean) == (0.3, 0.12)
    que = {start, full, _Bin_Path([1.0])}
    assert len(que) == 3  # records are distinct entries of a set
    copy = pickle.loads(pickle.dumps(full))
    assert copy.path == path and copy.sum_iv == 0.3
