// The maintenance of a run without start(): re-binning chosen variables
// (redo_bins, with its comparison workbooks) and reloading data sets
// (dat_update). Here: what both share and the comparison sheets.
#include "Brevant/maintenance.hpp"

#include "common/workbook.hpp"

namespace quorvex::brevant {

bool holds(const py::object& self, const char* attr) {
    return py::dict(self.attr("__dict__")).contains(py::str(attr));
}

bool file_exists(const py::str& path) {
    return py::bool_(py::module_::import("os").attr("path").attr("exists")(path));
}

bool synthetic(const py::handle& use, const py::handle& data_name) {
    return use.equal(service("REJECT_MODEL_DATA")) && data_name.equal(service("SYN_DATA_NAME"));
}

py::dict visited_data_sets(const py::object& datas) {
    py::dict out;
    for (const auto& [use, tables] : items_of(datas)) {
        py::list names;
        for (py::handle data : tables)
            if (!synthetic(use, data)) names.append(data);
        out[use] = names;
    }
    return out;
}

namespace {

// The statistics of the variables one below another: indexed by variable
// (names in ascending order) and bin number, bins in their own order.
py::object compare_table(const py::object& stats) {
    return service("pd")
        .attr("concat")(py::list(stats.attr("values")()), "keys"_a = py::list(stats.attr("keys")()))
        .attr("sort_index")();
}

}  // namespace

void write_compare_sheet(const py::object& writer, const CompareSheet& sheet, const py::object& old_row) {
    py::str wanted = py::str(sheet.data_name) + py::str("(") + py::str(sheet.use) + py::str(")");
    py::str sheet_name = free_sheet_name(writer.attr("sheets"), wanted);
    py::object distribution = msg("Distribution"), event_rate = msg("Event rate");
    auto write = [&](const py::object& stats, py::dict at) {
        at["sheet_name"] = sheet_name;
        at["percent_cols"] = py::list(py::make_tuple(distribution, event_rate));
        at["color_gradient_cols"] = py::list(py::make_tuple(distribution, event_rate, "woe", "IV"));
        service("bfy_df_like_excel_one")(compare_table(stats), writer, **at);
    };
    write(sheet.new_stats, py::dict("row_num"_a = 2, "col_num"_a = 2));
    if (py::len(sheet.old_stats) == 0) return;
    py::dict old_at("col_num"_a = 16);
    if (!old_row.is_none()) old_at["row_num"] = old_row;
    write(sheet.old_stats, old_at);
}

void register_maintenance(ClassBuilder& flow) {
    register_redo_bins(flow);
    register_dat_update(flow);
}

void write_together(const Files& workbooks, const Files& step_files) {
    Files all = workbooks;
    for (std::size_t k = 0; k < step_files.paths.size(); ++k) all.add(step_files.paths[k], step_files.writers[k]);
    atomic_write_all(all.paths, [&](std::size_t k, const py::str& tmp) { all.writers[k](tmp); },
                     workbooks.paths.size());
}

}  // namespace quorvex::brevant
