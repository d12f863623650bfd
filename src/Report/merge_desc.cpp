// merge_desc: the user's variable-description workbook joined beside the
// variables of a table, by a column of variable names or by the index.
#include "Report/sheet_writers.hpp"

namespace quorvex::report {

py::tuple merge_desc(py::object df, py::object var_describe_file_path, py::object col, py::object index) {
    // Without a path, df is returned as given: it is neither type-checked nor copied, and nothing
    // is read.
    if (var_describe_file_path.is_none()) return py::make_tuple(df, py::none());
    // The path is converted before df is checked, so a bad path raises its TypeError even when df
    // is no frame.
    const py::str path = path_text(var_describe_file_path, "var_describe_file_path");
    if (!is_frame(df)) raise(PyExc_ValueError, msgf("3267", "df", py::type::handle_of(df).attr("__name__")));
    // index_col=0 makes the workbook's first column the index, which both joins match against.
    py::object desc = noted([&] { return pandas().attr("read_excel")(path, "index_col"_a = 0); },
                            [&] { return msgf("4057", py::repr(var_describe_file_path)); });
    // col takes precedence over index, and a left join keeps every row of df; for example, rows a
    // and b against a workbook listing only a give b empty description cells. With col None and
    // index false, the workbook is still read but df comes back unjoined.
    if (!col.is_none())
        df = df.attr("merge")(desc, "left_on"_a = col, "right_index"_a = true, "how"_a = "left");
    else if (py::bool_(index))
        df = df.attr("merge")(desc, "left_index"_a = true, "right_index"_a = true, "how"_a = "left");
    return py::make_tuple(df, desc);
}

void register_merge_desc(py::module_& m) {
    m.def("merge_desc", &merge_desc, "df"_a, "var_describe_file_path"_a = py::none(), "col"_a = py::none(),
          "index"_a = true,
          "merge_desc(df, var_describe_file_path=None, col=None, index=True) -> (df, desc)\n\n"
          "Joins the variable-description workbook (first sheet; its first column holds the variable\n"
          "names and becomes the index, the other columns are descriptions) beside the variables of\n"
          "`df`: by the variable names in column `col` when given, else by the index when `index` is\n"
          "true. Every row of `df` is kept in its order; a variable missing from the workbook gets\n"
          "empty description cells. Returns the joined table (a new frame) and the description table;\n"
          "without a path, `df` itself and None, reading nothing. A workbook that cannot be read keeps\n"
          "the reader's error, with a note naming it; a path that is no str, bytes or os.PathLike\n"
          "object (a number would be read as a file descriptor) is a TypeError naming it.");
}

}  // namespace quorvex::report
