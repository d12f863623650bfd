// write_performance: KS, AUC and lifts of every data set in a summary table,
// and below it the score-band tables of every data set, from perf_summary.
#include <string>

#include "Report/sheet_writers.hpp"

namespace quorvex::report {

namespace {

// 1-based positions (the band label being 1) of the shaded and the percent
// columns of a sheet band table.
constexpr long long kScaleColumns[] = {9, 10, 14};
constexpr long long kPercentColumns[] = {8, 9, 10, 11, 12, 13, 14, 15};

// The two-level labels of a sheet band table, for the data set `name`.
py::object band_header(const py::object& name) {
    const py::object quantity = msg("Quantity"), cum_quantity = msg("Cumulative quantity"),
                     distribution = msg("Distribution"), cum_distribution = msg("Cumulative distribution"),
                     rate = msg("Event rate"), odds = py::str("ODDS");
    const py::object all = msg("Total amount"), event = msg("Event"), unevent = msg("Unevent"),
                     interval = msg("Interval"), cumulative = msg("Cumulative");
    py::list labels;
    labels.append(py::make_tuple(name, msg("Label")));
    for (const py::object& upper : {quantity, cum_quantity, distribution, cum_distribution})
        for (const py::object& lower : {all, event, unevent}) labels.append(py::make_tuple(upper, lower));
    for (const py::object& upper : {rate, odds})
        for (const py::object& lower : {interval, cumulative}) labels.append(py::make_tuple(upper, lower));
    labels.append(py::make_tuple(py::str(" "), msg("Lift")));
    return pandas().attr("MultiIndex").attr("from_tuples")(labels);
}

// One band table laid out (a new frame) for the sheet: the band label as its
// first column, the bands numbered from 1 as the index, two-level labels.
py::dict band_entry(const py::object& name, const py::object& table) {
    const py::ssize_t n_cols = py::len(table.attr("columns"));
    py::list positions;
    for (py::ssize_t c = 1; c <= n_cols; ++c) positions.append(c);
    py::object sheet_table = table.attr("set_axis")(positions, "axis"_a = 1).attr("reset_index")("names"_a = 0);
    const py::ssize_t n_rows = py::len(sheet_table);
    sheet_table.attr("index") = pandas().attr("Index")(numpy().attr("arange")(1, n_rows + 1), "name"_a = msg("No."));
    // A table of other than 17 columns fails here with pandas' length error.
    py::object header = band_header(name);
    sheet_table.attr("columns") = header;

    py::list scale, percent;
    for (long long c : kScaleColumns) scale.append(header[py::int_(c - 1)]);
    for (long long c : kPercentColumns) percent.append(header[py::int_(c - 1)]);
    py::dict entry;
    entry["df"] = sheet_table;
    entry["color_gradient_cols"] = scale;
    entry["percent_cols"] = percent;
    entry["color_gradient_sep"] = true;
    entry["index"] = true;
    return entry;
}

// "Lift" and the depth as a whole number (2.5 -> "Lift 2").
py::str lift_label(const py::handle& depth) {
    return py::str(msg("Lift")) + py::str(" ") + py::str(py::int_(py::reinterpret_borrow<py::object>(depth)));
}

// The services that measure the sheet: perf_summary, or its form for the
// package's own callers.
constexpr char kSummary[] = "perf_summary";
constexpr char kOwnSummary[] = "_perf_summary";

template <const char* Summary>
py::tuple write_performance(py::object datas, py::object y_label, py::object cut_data_name, py::object wide,
                            py::object thin, py::object thin_head, py::object lift, py::object score_reverse,
                            py::object writer, py::object sheet_name, py::object filePath) {
    require_workbook(writer, filePath);
    require_sheet_name(sheet_name);
    py::object results = service(Summary)(datas, y_label, cut_data_name, wide, thin, thin_head, lift, score_reverse);
    py::tuple five = py::tuple(results);
    if (py::len(five) != 5) raise(PyExc_ValueError, msgf("3273", py::len(five)));
    py::object wide_perfs = five[0], thin_perfs = five[1], lifts = five[2], ks = five[3], auc = five[4];

    py::list grid, summary_rows;
    const py::object sample = msg("Sample");
    for (py::handle key : datas) {
        py::object name = py::reinterpret_borrow<py::object>(key);
        for (const py::object& perfs : {wide_perfs, thin_perfs}) {
            if (perfs.is_none()) continue;
            py::list row;
            row.append(band_entry(name, perfs[name]));
            grid.append(row);
        }
        py::dict summary;
        summary[sample] = name;
        summary["KS"] = ks[name];
        summary["AUC"] = auc[name];
        if (!lift.is_none()) {
            py::object values = lifts[name];
            py::ssize_t i = 0;
            for (py::handle depth : lift) summary[lift_label(depth)] = values[py::int_(i++)];
        }
        summary_rows.append(summary);
    }
    if (summary_rows.empty()) raise(PyExc_KeyError, msg("3274"));
    py::object table = pandas().attr("DataFrame")(summary_rows).attr("set_index")(sample);

    in_workbook(writer, filePath, [&](const py::object& open) -> py::object {
        service("bfy_df_like_excel_one")(table, open, sheet_name, "row_num"_a = 2, "col_num"_a = 3);
        const long long n = static_cast<long long>(py::len(table));
        service("bfy_df_like_excel")(grid, open, "sheet_name"_a = sheet_name, "row_num"_a = 2 + n + 2 + 1,
                                     "col_num"_a = 2);
        return py::none();
    });
    return five;
}

// One signature, with the defaults of the sheet, for both forms.
void define_writer(py::module_& m, const char* name, decltype(&write_performance<kSummary>) write, const char* doc) {
    m.def(name, write, "datas"_a, "y_label"_a = py::none(), "cut_data_name"_a = py::none(), "wide"_a = 0.05,
          "thin"_a = 0.01, "thin_head"_a = 10, "lift"_a = py::none(), "score_reverse"_a = true,
          "writer"_a = py::none(), "sheet_name"_a = load_defaults().performance_sheet, "filePath"_a = py::none(),
          doc);
}

}  // namespace

void register_write_performance(py::module_& m) {
    define_writer(m, "_write_performance", &write_performance<kOwnSummary>,
                  "write_performance as the package's own callers write it: measured by _perf_summary, so a\n"
                  "data set whose weights give no row a weight above 0 is written as it is, not refused.");
    define_writer(
        m, "write_performance", &write_performance<kSummary>,
        "write_performance(datas, y_label=None, cut_data_name=None, wide=0.05, thin=0.01,\n"
        "                  thin_head=10, lift=None, score_reverse=True, writer=None,\n"
        "                  sheet_name=..., filePath=None)\n\n"
        "Measures the scores of every data set of `datas` (name -> (target, score, weight or None))\n"
        "with perf_summary and writes one sheet: a summary of KS, AUC and the lifts asked for\n"
        "('Lift 5' for 5 in `lift`) at row 2, column 3, and below it, from column 2, the wide and\n"
        "the thin band table of every data set, numbered from 1, with the data-set name above the\n"
        "band labels. Returns perf_summary's (wide_perfs, thin_perfs, lifts, ks, auc) unchanged, and\n"
        "raises its errors (a label or length that does not fit, weights that give no row a weight\n"
        "above 0).\n"
        "`writer` is an open pandas ExcelWriter, left open; without one, a new workbook is written\n"
        "at `filePath`, replacing an earlier file only when the whole sheet was written.");
}

}  // namespace quorvex::report
