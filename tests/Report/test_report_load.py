import subprocess
import sys
import textwrap

import pytest


def run(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True)


def test_default_colour_direction_is_read_once_at_load(tmp_path):
    done = run(f"""
        import openpyxl, pandas as pd
        from quorvex.Glosset import Glosset
        Glosset["red_max"] = False
        from quorvex.Report import bfy_df_like_excel, bfy_df_like_excel_one
        Glosset["red_max"] = True  # too late: the defaults were read at load
        df = pd.DataFrame({{"v": [1.0, 2.0]}})
        bfy_df_like_excel_one(df, r"{tmp_path / 'one.xlsx'}")
        bfy_df_like_excel([[{{"df": df}}]], r"{tmp_path / 'grid.xlsx'}")
        for name in ("one", "grid"):
            ws = openpyxl.load_workbook(r"{tmp_path}/" + name + ".xlsx").active
            print(ws["B2"].fill.fgColor.rgb[-6:].lower(), ws["B3"].fill.fgColor.rgb[-6:].lower())
    """)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["f8696b 63be7b"] * 2


@pytest.mark.parametrize("key", ["Performance of the model", "0113", "Selection of variables", "Model Info",
                                 "Score card", "red_max"])
def test_module_does_not_load_without_its_load_time_texts(key):
    done = run(f"""
        from quorvex.Glosset import Glosset
        del Glosset[{key!r}]
        try:
            import quorvex.Report
        except ImportError as e:
            print(type(e.__cause__).__name__, e.__cause__)
    """)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == f"KeyError {key!r}"


def test_default_sheet_names_are_valid_and_distinct():
    from quorvex.Glosset import Glosset

    names = [Glosset[k] for k in ("Performance of the model", "0113", "Selection of variables", "Model Info",
                                  "Score card")]
    assert len({n.lower() for n in names} | {"vif"}) == 6
    for name in names:
        assert 0 < len(name) <= 31 and not set(name) & set("[]:*?/\\\\") and name.strip("'") == name
