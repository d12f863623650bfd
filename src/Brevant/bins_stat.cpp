// The bin helpers of the binning steps: widening training bins over every
// data set (_ext_bins, or over chosen ones), the bin statistics of every data set (gen_bins_stat)
// and their workbook, one styled sheet per data set (write_bins_stat).
#include <utility>
#include <vector>

#include "Brevant/brevant.hpp"
#include "common/workbook.hpp"

namespace quorvex::brevant {

std::vector<std::pair<py::object, py::object>> items_of(const py::object& mapping) {
    std::vector<std::pair<py::object, py::object>> out;
    for (py::handle item : mapping.attr("items")())
        out.emplace_back(py::reinterpret_borrow<py::object>(item[py::int_(0)]),
                         py::reinterpret_borrow<py::object>(item[py::int_(1)]));
    return out;
}

py::object widen_bins(const py::object& self, py::object bins, const py::object& data_sets) {
    // Nothing to widen: an empty mapping comes back as it is.
    if (py::len(bins) == 0) return bins;
    py::list variables(bins.attr("keys")());
    for (const auto& [use, names] : items_of(data_sets)) {
        for (py::handle data : names) {
            py::object X = self.attr("_get_Xyw")(use, data, variables)[py::int_(0)];
            for (py::handle col : X.attr("columns")) {
                noted(
                    [&] {
                        if (self.attr("order_cate_vars").contains(col) || self.attr("unorder_cate_vars").contains(col))
                            return;
                        py::object cut = name("cut_by_bins")(X[col], bins[col]);
                        bins[col] = cut[py::int_(2)];
                    },
                    [&] { return msgf("1007", col); });
            }
        }
    }
    return bins;
}

namespace {

py::object ext_bins(py::object self, py::object bins) { return widen_bins(self, bins, self.attr("datas")); }

py::dict gen_bins_stat(py::object self, py::object bins, py::object dat_uses, py::object dat_names) {
    py::dict result;
    for (const auto& [use, tables] : items_of(self.attr("datas"))) {
        if (!dat_uses.is_none() && !dat_uses.contains(use)) continue;
        py::dict stats;
        for (py::handle data : tables) {
            if (!dat_names.is_none() && !dat_names.contains(data)) continue;
            py::object slice = self.attr("_get_Xyw")(use, data);
            stats[data] = name("get_bins_stats")(slice[py::int_(0)], slice[py::int_(1)], bins, slice[py::int_(2)],
                                                 "y_label"_a = self.attr("y_label"));
        }
        result[use] = stats;
    }
    return result;
}

}  // namespace

py::object stacked_bins_table(const py::object& bins_stats) {
    py::object pd = name("pd");
    py::object table = pd.attr("concat")(py::list(bins_stats.attr("values")()),
                                         "keys"_a = py::list(bins_stats.attr("keys")()));
    table.attr("index") = table.attr("index").attr("set_names")(py::make_tuple(msg("Vars"), msg("SN")));
    table = table.attr("reset_index")();
    py::object bins_col = msg("Bins");
    table[bins_col] = table[bins_col].attr("map")(name("repList"));
    return table;
}

namespace {

void write_bins_stat(py::object /*self*/, py::object path, py::object bins_stat) {
    // Sheets are named "name(use)", made valid and unique in the workbook.
    py::list names;
    std::vector<std::pair<py::str, py::object>> sheets;
    for (const auto& [use, by_name] : items_of(bins_stat)) {
        for (const auto& [data, bins_stats] : items_of(by_name)) {
            if (py::len(bins_stats) == 0) continue;  // no statistics, no sheet
            py::str wanted = py::str(data) + py::str("(") + py::str(use) + py::str(")");
            py::str sheet = free_sheet_name(names, wanted);
            names.append(sheet);
            sheets.emplace_back(sheet, stacked_bins_table(bins_stats));
        }
    }
    if (sheets.empty()) return;  // a workbook needs a sheet: nothing is written

    py::object distribution = msg("Distribution"), event_rate = msg("Event rate");
    write_new_workbook(path, [&](const py::object& writer) {
        for (const auto& [sheet, table] : sheets)
            name("bfy_df_like_excel_one")(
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
             "styled sheet per data set, named 'name(use)'.");
}

}  // namespace quorvex::brevant
