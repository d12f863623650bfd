"""A tour of the modules one by one on the home-equity loans of examples/data/hmeq.csv
(the second example; `make demo` runs the modelling flow of demo.py)."""
import pathlib
import tempfile

import openpyxl
import pandas as pd

from quorvex import Bins, Category, Report
from quorvex.Cutter import cut_by_bins, freq_cut_data
from quorvex.Glosset import Glosset

DATA = pathlib.Path(__file__).resolve().parent / "data" / "hmeq.csv"


def category_tour(data):
    """JOB coded by its event rate, a code interval back to jobs, the bin of each row."""
    codes, encoder = Category.cate_to_num(data["JOB"], y=data["BAD"], unorder_combine_thv=0.05)
    print("\nJOB codes by event rate (rare jobs merged into '**'):", encoder.to_dict())
    low, high = Category.numInterval_to_cateBin(encoder, ["[1,3)", "[3,%d]" % encoder.max()])
    bins = [low, high, "{None}"]
    print("two JOB bins:", bins)
    print(Category.cate_to_cateBin(data["JOB"], bins).map(str).value_counts().to_string())


def main():
    data = pd.read_csv(DATA)
    print(f"hmeq: {data.shape[0]} rows x {data.shape[1]} columns")
    print(f"message mapping: {len(Glosset)} entries")
    cut_columns(data)
    category_tour(data)
    report_tour(data)
    equal_frequency(data)
    bin_statistics(data)
    shape_suggestion(data)
    optimal_bins(data)


def optimal_bins(data):
    """Bins of highest summed IV under a 5 % share floor, with and without a shape rule."""
    print()
    for name, kw in [("DEBTINC", {"distr_min": 0.05}), ("CLAGE", {"distr_min": 0.05, "mono": "L-"}),
                     ("NINQ", {"spec_distr_min": 0.1, "spec_comb_policy": "A"})]:
        found = Bins._x1Bin(data[name], data["BAD"], **kw)
        print(f"optimal bins of {name} ({', '.join(f'{k}={v}' for k, v in kw.items())}):")
        print("  ", found.bins)


def cut_columns(data):
    """Label a few columns with given bins; the outer bins widen to the data."""
    given = {
        "LOAN": ["[5000,10000)", "[10000,20000)", "[20000,40000]"],
        "DEBTINC": ["[10.0,30.0)", "[30.0,40.0)", "[40.0,60.0]", "{-999}"],
        "CLAGE": ["[300.0,180.0)", "[180.0,90.0)", "[90.0,30.0]"],
    }
    for name, bins in given.items():
        labels, changed, new_bins = cut_by_bins(data[name], bins)
        print(f"\n{name}: bins {'widened/extended' if changed else 'unchanged'} -> {new_bins}")
        counts = labels.value_counts(sort=False).reindex(new_bins, fill_value=0)
        for label, count in counts.items():
            print(f"  {label:<24} {count:>5}")


def report_tour(data):
    """Styled tables of loan counts by job, one alone and two side by side in a grid."""
    by_job = data.groupby("JOB", dropna=False)["BAD"].agg(Loans="size", Bad="sum")
    by_job["Bad rate"] = by_job["Bad"] / by_job["Loans"]
    by_reason = data.groupby("REASON", dropna=False)["BAD"].agg(Loans="size", Bad="mean")
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "hmeq_counts.xlsx"
        with pd.ExcelWriter(path, engine="openpyxl") as writer:
            end = Report.bfy_df_like_excel_one(
                by_job, writer, sheet_name="Jobs", title=["Loans by job"], percent_cols=["Bad rate"]
            )
            grid = [[{"df": by_job, "title": ["By job"], "percent_cols": ["Bad rate"]},
                     {"df": by_reason, "title": ["By reason"], "percent_cols": ["Bad"]}]]
            grid_end = Report.bfy_df_like_excel(grid, writer, sheet_name="Grid", default_decimal=2)
        sheet = openpyxl.load_workbook(path)["Jobs"]
        print(f"report: table by job ends at {end}, grid ends at {grid_end}; "
              f"column B is {sheet.column_dimensions['B'].width:.1f} wide")


def equal_frequency(data):
    """Equal-frequency bins: about 10 % of the loans each, at least 5 %, missing values apart."""
    for name in ["MORTDUE", "YOJ"]:
        labels, bins = freq_cut_data(data[name], 10, 0.05)
        counts = labels.value_counts(sort=False).reindex(bins, fill_value=0)
        print(f"\n{name}: equal-frequency bins")
        for label, count in counts.items():
            print(f"  {label:<24} {count:>5}  {count / len(data):6.1%}")


def bin_statistics(data):
    """Equal-frequency bins of a table, their statistics with WOE and IV, then WOE values."""
    X, y = data[["LOAN", "DEBTINC", "JOB"]], data["BAD"]
    bins = Bins.FreqBin(X, y, freqBin_cnt=5, unorder_cate_vars={"JOB": 0.05})
    stats = Bins.get_bins_stats(X, y, bins)
    for name, stat in stats.items():
        print(f"\n{name}:")
        print(stat.assign(Bins=stat["Bins"].map(Bins.repList)).to_string())
    print("\nIV per variable:")
    print(Bins.bins_stats_to_IV(stats).to_string())
    woe = Bins.trans_woe_value(X, stats, sync_bins=False)
    print("\nWOE values of the first rows:")
    print(woe.head().to_string())


def shape_suggestion(data):
    """Shape of each variable's event rate, fitted on the first loans and judged on the later ones too."""
    X, y = data[["LOAN", "DEBTINC", "CLAGE", "JOB"]], data["BAD"]
    X_dats = {"train": X.iloc[:4000], "oot": X.iloc[4000:]}
    y_dats = {"train": y.iloc[:4000], "oot": y.iloc[4000:]}
    print("\nsuggested shapes:")
    suggests = Bins.MonoSuggest(X_dats, y_dats, unorder_cate_vars=["JOB"])
    for name, suggest in suggests.items():
        print(f"  {name:<8} {suggest}")
    bins = Bins.FreqBin(X_dats["train"], y_dats["train"], freqBin_cnt=5, unorder_cate_vars={"JOB": 0.05})
    stats = {k: Bins.get_bins_stats(X_dats[k], y_dats[k], bins) for k in X_dats}
    rates = Bins.MonoSuggest_EventProba(suggests, stats)
    print("\nevent rates of the CLAGE bins per data set:")
    print(rates["CLAGE"].to_string())


if __name__ == "__main__":
    main()
