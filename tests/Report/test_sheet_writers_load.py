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


def test_texts_of_one_table_are_distinct():
    g = Glosset.Glosset
    # the sheets index, join or stack tables by these names, so a clash would merge two columns
    groups = [
        [g[k] for k in ("Quantity", "Cumulative quantity", "Distribution", "Cumulative distribution",
                        "Event rate")] + ["ODDS", " "],
        [g[k] for k in ("Total amount", "Event", "Unevent")],
        [g["Interval"], g["Cumulative"]],
        [g[k] for k in ("Base points", "Base ODDS", "Base event rate")] + ["PDO"],
        [g["Standardized coefficients"], g["Max difference"], "Standardized Coefficients"],
        [g[k] for k in ("Vars", "Bins", "Points")],
        [g[k] for k in ("Vars", "Variable in model", "0109")] + ["iv", "homogeneity"],
        [g["Sample Size"], g["Sample Size (Weight)"]],
        [g["Sample"], "KS", "AUC", g["Lift"] + " 1"],
        [g["No."]] + [g[str(k)] for k in range(3240, 3258)],
    ]
    for names in groups:
        assert len(set(names)) == len(names), names
