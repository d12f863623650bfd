// write_feature_select: one row per variable with the filter indicators, why
// it stays in or was removed and its description, by information value; then
// each intermediate table of the variable filter on a sheet of its own.
#include "Report/sheet_writers.hpp"

namespace quorvex::report {

namespace {

// A mapping, or (when `series_too`) a Series indexed by variable.
void require_mapping(const char* what, const py::object& value, bool series_too) {
    // Only filtered_cols and used_cols are called with series_too true. indices and
    // filters_middle_data must be mappings.
    if (!is_mapping(value) && !(series_too && is_series(value)))
        raise(PyExc_ValueError, msgf("3268", what, py::type::handle_of(value).attr("__name__")));
}

// The selection table: indicators, keep and removal columns side by side,
// aligned on the variable name.
py::object selection_table(const py::object& indices, const py::object& filtered_cols, const py::object& used_cols) {
    // Each indicator is wrapped in a Series indexed by variable, so concat on axis 1 yields one
    // row per variable named by any part, with NaN where a part lacks that variable.
    py::object pd = pandas();
    py::list parts;
    // An empty indices is skipped because pandas' concat raises on an empty dict.
    if (py::len(indices) > 0) {
        py::dict columns;
        for (py::handle item : indices.attr("items")())
            columns[item[py::int_(0)]] = pd.attr("Series")(item[py::int_(1)]);
        parts.append(pd.attr("concat")(columns, "axis"_a = 1));
    }
    // The reason columns are named by their message text, and that name becomes the column header.
    parts.append(pd.attr("Series")(used_cols, "dtype"_a = "object").attr("rename")(msg("Variable in model")));
    parts.append(pd.attr("Series")(filtered_cols, "dtype"_a = "object").attr("rename")(msg("0109")));
    return pd.attr("concat")(parts, "axis"_a = 1);
}

void write_feature_select(py::object indices, py::object filtered_cols, py::object used_cols,
                          py::object filters_middle_data, py::object var_describe_file_path, py::object writer,
                          py::object sheet_name, py::object filePath) {
    // All argument checks come before any table is built or any workbook is opened.
    require_workbook(writer, filePath);
    require_sheet_name(sheet_name);
    require_mapping("indices", indices, false);
    require_mapping("filtered_cols", filtered_cols, true);
    require_mapping("used_cols", used_cols, true);
    require_mapping("filters_middle_data", filters_middle_data, false);

    py::object table = selection_table(indices, filtered_cols, used_cols);
    // Only the joined table of merge_desc's pair is used; the description frame is ignored.
    table = merge_desc(table, var_describe_file_path, py::none(), py::bool_(true))[0];
    table = table.attr("rename_axis")(msg("Vars"));
    table = noted(
        [&] {
            // Sorting descending on "iv" puts missing values last, and the stable sort keeps tied
            // variables in their concat order. A table without an "iv" column raises here, inside
            // noted.
            return table.attr("sort_values")("iv", "ascending"_a = false, "na_position"_a = "last",
                                             "kind"_a = "stable");
        },
        [] { return msg("3269"); });

    // Every sheet is written through the one writer that in_workbook passes in as open.
    in_workbook(writer, filePath, [&](const py::object& open) -> py::object {
        py::list homogeneity;
        homogeneity.append("homogeneity");
        service("bfy_df_like_excel_one")(table, open, sheet_name, "percent_cols"_a = homogeneity, "row_num"_a = 2,
                                         "col_num"_a = 2);
        // Only the middle table whose key equals this message text gets percent formatting, on all
        // its columns except PSI_MAX and MAX_LOC.
        const py::object psi = msg("0062");
        for (py::handle item : filters_middle_data.attr("items")()) {
            py::object key = item[py::int_(0)], middle = item[py::int_(1)];
            // Keys are the filter's table names: each sheet gets a name Excel
            // accepts and that no other sheet of the workbook has.
            py::str sheet = free_sheet_name(open.attr("sheets"), key);
            // equal is Python equality, so a key counts as the PSI table only when it matches the
            // message text exactly.
            if (key.equal(psi)) {
                py::list percent;
                for (py::handle c : middle.attr("columns"))
                    if (!py::str("PSI_MAX").equal(c) && !py::str("MAX_LOC").equal(c)) percent.append(c);
                service("bfy_df_like_excel_one")(middle, open, sheet, "row_num"_a = 2, "col_num"_a = 2,
                                                 "percent_cols"_a = percent);
            } else {
                service("bfy_df_like_excel_one")(middle, open, sheet, "row_num"_a = 2, "col_num"_a = 2);
            }
        }
        return py::none();
    });
}

}  // namespace

void register_write_feature_select(py::module_& m) {
    m.def("write_feature_select", &write_feature_select, "indices"_a, "filtered_cols"_a, "used_cols"_a,
          "filters_middle_data"_a, "var_describe_file_path"_a = py::none(), "writer"_a = py::none(),
          "sheet_name"_a = load_defaults().feature_select_sheet, "filePath"_a = py::none(),
          "write_feature_select(indices, filtered_cols, used_cols, filters_middle_data,\n"
          "                     var_describe_file_path=None, writer=None, sheet_name=..., filePath=None)\n\n"
          "Writes the variable-selection table: one row per variable named by an indicator of\n"
          "`indices` (name -> values by variable), `used_cols` (why it stays in) or `filtered_cols`\n"
          "(why it was removed), with its descriptions when a workbook is given, sorted by the\n"
          "indicator 'iv' (largest first, variables without one last) and 'homogeneity' shown as\n"
          "percentages. Then each table of `filters_middle_data` gets a sheet named by its key (made\n"
          "valid and unique in the workbook); the PSI table shows its shares as percentages.\n"
          "`writer` is an open pandas ExcelWriter, left open; without one, a new workbook is written\n"
          "at `filePath`, replacing an earlier file only when every sheet was written.");
}

}  // namespace quorvex::report
