// The bin helpers of the binning steps: widening training bins over every
// data set (_ext_bins, or over chosen ones), the bin statistics of every data set (gen_bins_stat)
// and their workbook, one styled sheet per data set (write_bins_stat). The
// work is the flows' shared code (flows/bins), run on Brevant's names.
#include <utility>
#include <vector>

#include "Brevant/brevant.hpp"
#include "common/paths.hpp"
#include "common/workbook.hpp"
#include "flows/flows.hpp"

namespace quorvex::brevant {

namespace {
constexpr const char* kModule = "quorvex.Brevant";
}

py::object widen_bins(const py::object& self, py::object bins, const py::object& data_sets) {
    return flows::widen_bins(kModule, self, bins, data_sets);
}

namespace {

py::object ext_bins(py::object self, py::object bins) { return widen_bins(self, bins, self.attr("datas")); }

py::dict gen_bins_stat(py::object self, py::object bins, py::object dat_uses, py::object dat_names) {
    return flows::bins_stat_of(kModule, self, bins, dat_uses, dat_names);
}

}  // namespace

py::object stacked_bins_table(const py::object& bins_stats) { return flows::stacked_bins_table(kModule, bins_stats); }

namespace {

void write_bins_stat(py::object /*self*/, py::object path, py::object bins_stat) {
    path = path_text(path, "path");
    // Sheets are named "name(use)", made valid and unique in the workbook.
    auto sheets = flows::bins_stat_sheets(kModule, bins_stat);

    py::object distribution = msg("Distribution"), event_rate = msg("Event rate");
    write_new_workbook(path, [&](const py::object& writer) {
        for (const auto& [sheet, table] : sheets)
            service("bfy_df_like_excel_one")(
                table, writer, "sheet_name"_a = sheet, "row_num"_a = 2, "col_num"_a = 2, "index"_a = false,
                "percent_cols"_a = py::list(py::make_tuple(distribution, event_rate)),
                "color_gradient_cols"_a = py::list(py::make_tuple(distribution, event_rate, "woe", "IV")));
    });
}

}  // namespace

void register_widening(ClassBuilder& flow) {
    flow.def("_ext_bins", &ext_bins, "bins"_a,
             "Widens the bins of every variable not declared categorical over every data set, so that\n"
             "all values fall in them and missing values have a bin; returns the same mapping.");
}

void register_bins_stat(ClassBuilder& flow) {
    flow.def("gen_bins_stat", &gen_bins_stat, "bins"_a, "dat_uses"_a = py::none(), "dat_names"_a = py::none(),
             "The bin statistics of every data set (or of the chosen data uses and names) under `bins`:\n"
             "data use -> data name -> variable -> statistics table.");
    flow.def("write_bins_stat", &write_bins_stat, "path"_a, "bins_stat"_a,
             "Writes bin statistics (data use -> data name -> variable -> table) to a workbook with one\n"
             "styled sheet per data set, named 'name(use)'. A data set whose statistics hold no variable,\n"
             "or statistics of no data set, are a ValueError, and an earlier workbook stays as it was; a\n"
             "path that is no str, bytes or os.PathLike object is a TypeError naming it.");
}

}  // namespace quorvex::brevant
