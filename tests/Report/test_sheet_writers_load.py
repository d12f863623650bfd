import subprocess
import sys
import textwrap

import numpy as np
import pandas as pd

from quorvex import Glosset, Performance, Report, Tool


def run(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True)


def test_services_bound_at_load():
    assert Report.np is np and Report.pd is pd
    assert Report.trans_y is Tool.trans_y and Report.perf_summary is Performance.perf_summary
    assert Report.Glosset is Glosset.Glosset


def test_no_load_without_performance():
    done = run("""
        import sys
        sys.modules["quorvex.Performance"] = None
        try:
            import quorvex.Report
        except ImportError:
            print("not loaded")
    """)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "not loaded"


def test_default_sheet_names_are_the_texts_present_at_load(tmp_path):
    done = run(f"""
        import openpyxl, pandas as pd
        from quorvex.Glosset import Glosset
        Glosset["Model Info"], Glosset["0113"] = "Modell", "Ziel"
        from quorvex import Report
        Glosset["Model Info"], Glosset["0113"] = "later", "later too"

        class Reg:
            perf = pd.DataFrame([[1]])
            coef = pd.DataFrame({{"coef": [1.0]}}, index=["const"])
            step_proc = pd.DataFrame({{"Round": [1]}})
            del_reasons = pd.Series(dtype=object, name="r")

        Report.write_reg(Reg(), filePath=r"{tmp_path / 'reg.xlsx'}")
        Report.write_y_stat({{"u": {{"d": pd.DataFrame({{"y": [0, 1]}})}}}}, filePath=r"{tmp_path / 'y.xlsx'}")
        print(openpyxl.load_workbook(r"{tmp_path / 'reg.xlsx'}").sheetnames,
              openpyxl.load_workbook(r"{tmp_path / 'y.xlsx'}").sheetnames)
    """)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "['Modell'] ['Ziel']"
