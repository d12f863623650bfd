"""Infinite values in a training column go through the flow's binning steps as the values beyond the
finite range that the outer bins hold: the variable keeps the bins it has with those values at the
finite extreme, and only its outer bound reaches the infinity."""
import numpy as np
import pandas as pd
import pytest

from flow_kit import write_hmeq_folders

from quorvex import Brevant


def flow_on(root, hmeq, capsys, value, settings):
    """Steps 1 to 6 on the hmeq folders whose training set holds `value` in five DEBTINC rows (a
    number, or "max" / "min": the training set's finite extreme)."""
    root.mkdir()
    write_hmeq_folders(root, hmeq)
    path = root / "model" / "train.csv"
    train = pd.read_csv(path)
    rows = train["DEBTINC"].dropna().index[:5]
    others = train["DEBTINC"].drop(rows)
    train.loc[rows, "DEBTINC"] = {"max": others.max(), "min": others.min()}.get(value, value)
    train.to_csv(path, index=False)
    flow = Brevant.ZireDuve(str(root / "card.ini"), **settings)
    flow.start(end_step=6)
    capsys.readouterr()
    return flow, rows


@pytest.mark.parametrize("sign, settings", [
    (1, {}),
    (-1, {"mono_suggest": True, "default_mono": "A"}),
], ids=["+inf, no suggestion", "-inf, suggested shape"])
def test_infinite_values_keep_the_bins_of_the_finite_extreme(tmp_path, hmeq, capsys, sign, settings):
    flow, rows = flow_on(tmp_path / "inf", hmeq, capsys, sign * np.inf, settings)
    reference, _ = flow_on(tmp_path / "ref", hmeq, capsys, "max" if sign > 0 else "min", settings)
    assert flow.datas["modelData"]["train"]["DEBTINC"].isin([sign * np.inf]).sum() == 5
    if settings:
        assert flow.mono_suggests["DEBTINC"] == reference.mono_suggests["DEBTINC"]

    bins, expected = flow.train_optbins["DEBTINC"], reference.train_optbins["DEBTINC"]
    intervals = [b for b in bins if b.startswith("[")]
    assert len(intervals) > 3
    # The same bins; the outer one of the infinities reaches them.
    outer = -1 if sign > 0 else 0
    assert intervals[outer].endswith(",inf]") if sign > 0 else intervals[outer].startswith("[-inf,")
    same = [b for b in bins if b != intervals[outer]]
    assert same == [b for b in expected if b != [e for e in expected if e.startswith("[")][outer]]

    # Its rows take the WOE of the outer bin, as the rows at the extreme do in the reference.
    woe, ref_woe = flow.woes["modelData"]["train"]["DEBTINC"], reference.woes["modelData"]["train"]["DEBTINC"]
    assert woe.loc[rows].nunique() == 1
    pd.testing.assert_series_equal(woe, ref_woe)
