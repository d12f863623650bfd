"""A flow whose variable names and category labels read like formulas: every workbook it writes (the
bin statistics, the suggestions, the stepwise record and the report) holds them as text cells."""
import contextlib
import glob
import io
import os

import openpyxl
import pandas as pd
import pytest

from quorvex import Brevant
from quorvex.Glosset import Glosset

NAMES = {"LOAN": "=1+1", "MORTDUE": "@SUM(A1)", "VALUE": "+1", "YOJ": "-1", "CLAGE": '=HYPERLINK("http://x","y")'}
LABELS = {"Other": "=1+1", "Office": "@SUM(A1)", "Sales": "+1", "Mgr": "-1", "Self": '=HYPERLINK("http://x")'}


@pytest.fixture(scope="module", params=["openpyxl", "xlsxwriter"])
def run(request, tmp_path_factory, hmeq):
    """The flow run through its report; the workbooks opened without an engine use the one of the
    parameter (the report itself is always written by openpyxl)."""
    root = tmp_path_factory.mktemp("texts")
    rows = hmeq.sample(frac=1.0, random_state=7).reset_index(drop=True).rename(columns=NAMES)
    rows["JOB"] = rows["JOB"].replace(LABELS)
    (root / "model").mkdir()
    rows.iloc[:1200].to_csv(root / "model" / "train.csv", index=False)
    rows.iloc[1200:1700].to_csv(root / "model" / "test.csv", index=False)
    (root / "card.ini").write_text(
        "[PROJECT INST]\nwork_space = %s/ws\nno_cores = 1\nmodel_name = m\n"
        "[DATA INST]\nmodel_data_file_path = %s/model\ntrain_data_name = train\ny = BAD\n"
        "[CATE DATA INST]\nunorder_cate_vars = {'REASON': None, 'JOB': None}\n"
        "[BINS INST]\nfreqBin_cnt = 5\nmono_suggest = on\n" % (root, root))
    with pd.option_context("io.excel.xlsx.writer", request.param), contextlib.redirect_stdout(io.StringIO()):
        flow = Brevant.ZireDuve(str(root / "card.ini"))
        flow.start()
    return flow


def test_every_workbook_holds_the_names_as_text(run):
    books = sorted(os.path.basename(p) for p in glob.glob(os.path.join(run.work_space, "*.xlsx")))
    assert books == ["2_freqbins.xlsx", "4_mono_suggest.xlsx", "5_optbins.xlsx", "8_reg_mstep.xlsx", "m_Report.xlsx"]
    for name in books:
        book = openpyxl.load_workbook(os.path.join(run.work_space, name))
        written = [(c.value, c.data_type) for ws in book for row in ws.iter_rows() for c in row
                   if c.value is not None]
        # No formula, error code or link anywhere: the package builds none.
        assert [c for c in written if c[1] not in ("s", "n")] == [], name
        assert not any(c.hyperlink for ws in book for row in ws.iter_rows() for c in row), name
        assert set(NAMES.values()) <= {value for value, kind in written if kind == "s"}, name


def test_the_points_table_names_the_model_variables_as_written(run):
    sheet = openpyxl.load_workbook(os.path.join(run.work_space, "m_Report.xlsx"))[Glosset["Score card"]]
    texts = {c.value for row in sheet.iter_rows() for c in row if c.data_type == "s"}
    assert set(NAMES.values()) & set(run.clf.in_vars) and set(run.clf.in_vars) <= texts
