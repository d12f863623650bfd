/*
 * Drives the flow module's binning services and turns their results into workbook sheets, looking
 * each service up by module name at call time. widen_bins recuts each non-categorical variable's
 * bins on every data set in turn, replacing entries of the mapping it was given, so a later data
 * set is cut against bins already widened by earlier ones. bins_stat_of gathers statistics per
 * data use and data name. bins_stat_sheets stacks each data set's statistics through
 * stacked_bins_table and gives each table a unique sheet name.
 */
#include "flows/bins.hpp"

#include "common/workbook.hpp"
#include "flows/instructions.hpp"
#include "flows/services.hpp"
#include "flows/slices.hpp"

namespace quorvex::flows {

PositionalArgs& PositionalArgs::value(const py::object& v) {
    items_.append(v);
    return *this;
}

PositionalArgs& PositionalArgs::settings(std::initializer_list<const char*> keys) {
    // Each key is read and checked through setting as it is appended, so a bad setting raises
    // here, with the earlier items already appended.
    for (const char* key : keys) items_.append(setting(flow_, key));
    return *this;
}

py::object prefiltered_out(const py::object& flow) {
    py::object removed = flow.attr("fore_filtered_cols");
    // None and an empty mapping both give None, so callers need to test for None alone.
    if (removed.is_none() || py::len(removed) == 0) return py::none();
    return py::list(removed.attr("keys")());
}

py::object widen_bins(const char* module, const py::object& flow, py::object bins, const py::object& data_sets) {
    // Nothing to widen: an empty mapping comes back as it is.
    if (py::len(bins) == 0) return bins;
    // The variable list is taken once, before any bins are replaced, so every data set reads the
    // same columns.
    py::list variables(bins.attr("keys")());
    for (const auto& [use, names] : items_of(data_sets)) {
        for (py::handle data : names) {
            // Item 0 of what _get_Xyw returns is the table of variables.
            py::object X = flow.attr("_get_Xyw")(use, data, variables)[py::int_(0)];
            for (py::handle col : X.attr("columns")) {
                noted(
                    [&] {
                        // Categorical columns keep their bins as given, and cut_by_bins is never
                        // called for them.
                        if (flow.attr("order_cate_vars").contains(col) || flow.attr("unorder_cate_vars").contains(col))
                            return;
                        py::object cut = service(module, "cut_by_bins")(X[col], bins[col]);
                        // Item 2 of cut_by_bins's result replaces the column's bins, and the next
                        // data set is cut against these.
                        bins[col] = cut[py::int_(2)];
                    },
                    [&] { return msgf("1007", col); });
            }
        }
    }
    return bins;
}

py::dict bins_stat_of(const char* module, const py::object& flow, const py::object& bins,
                      const py::object& dat_uses, const py::object& dat_names) {
    py::dict result;
    for (const auto& [use, tables] : items_of(flow.attr("datas"))) {
        // None for the uses or the names means no restriction.
        if (!dat_uses.is_none() && !dat_uses.contains(use)) continue;
        py::dict stats;
        for (py::handle data : tables) {
            if (!dat_names.is_none() && !dat_names.contains(data)) continue;
            py::object slice = flow.attr("_get_Xyw")(use, data);
            stats[data] = service(module, "get_bins_stats")(slice[py::int_(0)], slice[py::int_(1)], bins,
                                                          slice[py::int_(2)], "y_label"_a = flow.attr("y_label"));
        }
        // A use whose data sets are all filtered out still gets an empty dict, which yields no
        // sheet later.
        result[use] = stats;
    }
    return result;
}

py::object stacked_bins_table(const char* module, const py::object& bins_stats) {
    // Passing keys to concat puts the variable names in an outer index level above each table's
    // own row index; set_names labels the two levels before reset_index turns them into columns.
    py::object table = pandas().attr("concat")(py::list(bins_stats.attr("values")()),
                                               "keys"_a = py::list(bins_stats.attr("keys")()));
    table.attr("index") = table.attr("index").attr("set_names")(py::make_tuple(msg("Vars"), msg("SN")));
    table = table.attr("reset_index")();
    py::object bins_col = msg("Bins");
    // Each entry of the Bins column is shown through the module's repList.
    table[bins_col] = table[bins_col].attr("map")(service(module, "repList"));
    return table;
}

std::vector<std::pair<py::str, py::object>> bins_stat_sheets(const char* module, const py::object& bins_stat) {
    py::list names;
    std::vector<std::pair<py::str, py::object>> sheets;
    for (const auto& [use, by_name] : items_of(bins_stat)) {
        for (const auto& [data, bins_stats] : items_of(by_name)) {
            // A data set without a table would get no sheet: a workbook that
            // leaves it out must not pass for a complete one.
            if (py::len(bins_stats) == 0) raise(PyExc_ValueError, msgf("4031", py::repr(data), use));
            // Data "train" under use "dev" asks for the sheet "train(dev)".
            py::str wanted = py::str(data) + py::str("(") + py::str(use) + py::str(")");
            py::str sheet = free_sheet_name(names, wanted);
            // The granted name is remembered, so later data sets cannot take it.
            names.append(sheet);
            sheets.emplace_back(sheet, stacked_bins_table(module, bins_stats));
        }
    }
    // A workbook needs a sheet; none to write is no reason to keep an older one
    // in place as if it were current.
    if (sheets.empty()) raise(PyExc_ValueError, msg("4032"));
    return sheets;
}

}  // namespace quorvex::flows
