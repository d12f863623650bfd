import pandas as pd
import pytest

from quorvex import Brevant


def construction_settings(work_space, **changes):
    """Every setting construction reads, with a model-data folder only."""
    settings = dict(
        no_cores=1, work_space=str(work_space), y="y", sample_weight_col=None, fit_weight_col=None,
        measure_weight_col=None, y_stat_group_cols=None, exclude_cols=None, model_data_file_path=None,
        performance_data_file_path=None, psi_data_file_path=None, oot_data_file_path=None,
        reject_data_file_path=None, train_data_name="train", y_label=None, order_cate_vars={},
        unorder_cate_vars={},
    )
    settings.update(changes)
    return settings


@pytest.fixture
def make_flow(tmp_path):
    """A flow built from keyword settings in tmp_path/ws, with the banner swallowed."""

    def make(**changes):
        return Brevant.ZireDuve(**construction_settings(tmp_path / "ws", **changes))

    return make


@pytest.fixture
def loader(monkeypatch):
    """Records the folders handed to the data loader; each gives one small table per folder."""
    calls = []

    def load(folder):
        calls.append(folder)
        return {"a": pd.DataFrame({"x": [1.0, 2.0], "y": [0, 1]})}

    monkeypatch.setattr(Brevant, "load_all_files", load)
    return calls
