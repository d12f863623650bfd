// The data-set slice of the reject flow (_get_Xyw) and the bin helpers it
// shares with the modelling flow: widening bins over every data set
// (_ext_bins), the bin statistics of every data set (gen_bins_stat) and their
// plain workbook (write_bins_stat).
#include "Olvaran/olvaran.hpp"
#include "common/paths.hpp"
#include "common/workbook.hpp"

namespace quorvex::olvaran {

namespace {

py::tuple get_xyw(py::object self, py::object data_use, py::object data_name, py::object cols, py::object ex_cols,
                  py::object varType, py::object is_woe) {
    // The target and the weights as the raw table holds them, also beside a
    // WOE table: the caller keeps the rows in line.
    return flows::get_xyw(kModule, self, data_use, data_name, cols, ex_cols, varType, is_woe, false);
}

py::object ext_bins(py::object self, py::object bins) {
    return flows::widen_bins(kModule, self, bins, self.attr("datas"));
}

py::dict gen_bins_stat(py::object self, py::object bins, py::object dat_uses, py::object dat_names) {
    return flows::bins_stat_of(kModule, self, bins, dat_uses, dat_names);
}

void write_bins_stat(py::object /*self*/, py::object path, py::object bins_stat) {
    path = path_text(path, "path");
    auto sheets = flows::bins_stat_sheets(kModule, bins_stat);
    write_new_workbook(path, [&](const py::object& writer) {
        for (const auto& [sheet, table] : sheets)
            table.attr("to_excel")(writer, "sheet_name"_a = sheet, "index"_a = false);
    });
}

}  // namespace

void register_slice(ClassBuilder& rej) {
    rej.def("_get_Xyw", &get_xyw, "data_use"_a, "data_name"_a = py::none(), "cols"_a = py::none(),
            "ex_cols"_a = py::none(), "varType"_a = py::none(), "is_woe"_a = false,
            "(X, y, sample_weight, fit_weight, measure_weight) of one data set; without a data name the\n"
            "same five as mappings by data name over every data set of the use. The synthetic set takes a\n"
            "weight without a column of its own from the role's default column. The target and the\n"
            "weights are the raw table's columns as they stand, also with is_woe (never re-aligned to the\n"
            "rows of the WOE table).");
    rej.def("_ext_bins", &ext_bins, "bins"_a,
            "Widens the bins of every variable not declared categorical over every data set, so that\n"
            "all values fall in them and missing values have a bin; returns the same mapping.");
}

void register_bins_stat(ClassBuilder& rej) {
    rej.def("gen_bins_stat", &gen_bins_stat, "bins"_a, "dat_uses"_a = py::none(), "dat_names"_a = py::none(),
            "The bin statistics of every data set (or of the chosen data uses and names) under `bins`:\n"
            "data use -> data name -> variable -> statistics table.");
    rej.def("write_bins_stat", &write_bins_stat, "path"_a, "bins_stat"_a,
            "Writes bin statistics (data use -> data name -> variable -> table) to a workbook with one\n"
            "plain sheet per data set, named 'name(use)'. A data set whose statistics hold no variable,\n"
            "or statistics of no data set, are a ValueError, and an earlier workbook stays as it was; a\n"
            "path that is no str, bytes or os.PathLike object is a TypeError naming it.");
}

}  // namespace quorvex::olvaran
