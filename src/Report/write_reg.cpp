// write_reg: a fitted stepwise estimator's model information, coefficients
// (with the variable descriptions), search rounds and removal reasons on one
// sheet.
#include "Report/sheet_writers.hpp"

namespace quorvex::report {

namespace {

// The removal reasons as the sheet shows them: each variable's reasons as
// text, one per line (a reason list of the estimator becomes its lines).
py::object reasons_text(const py::object& del_reasons) {
    // A list or tuple of reasons is turned into strings joined by newlines, so ["corr", "vif"]
    // becomes "corr\nvif". Any other value is kept as it is.
    py::list texts;
    for (py::handle reasons : del_reasons) {
        if (py::isinstance<py::list>(reasons) || py::isinstance<py::tuple>(reasons)) {
            py::list lines;
            for (py::handle r : reasons) lines.append(py::str(r));
            texts.append(py::str("\n").attr("join")(lines));
        } else {
            texts.append(reasons);
        }
    }
    // The new Series keeps the input's index and name, so it lines up with del_reasons row for
    // row.
    return pandas().attr("Series")(texts, "index"_a = del_reasons.attr("index"), "name"_a = del_reasons.attr("name"),
                                   "dtype"_a = "object");
}

void write_reg(py::object reg, py::object var_describe_file_path, py::object writer, py::object sheet_name,
               py::object filePath) {
    // The workbook, sheet name and description path are checked before anything is read from reg.
    require_workbook(writer, filePath);
    require_sheet_name(sheet_name);
    // Read only once the workbook is open: judged before.
    path_text_or_none(var_describe_file_path, "var_describe_file_path");
    in_workbook(writer, filePath, [&](const py::object& open) -> py::object {
        // perf is written bare, without header or index, so the sheet shows only its cells.
        py::object perf = reg.attr("perf");
        perf.attr("to_excel")(open, "sheet_name"_a = sheet_name, "header"_a = false, "index"_a = false,
                              "startrow"_a = 2, "startcol"_a = 2);
        // The estimator keeps the joined and renamed tables.
        if (!var_describe_file_path.is_none())
            reg.attr("coef") = merge_desc(reg.attr("coef"), var_describe_file_path, py::none(), py::bool_(true))[0];
        py::object vars = msg("Vars");
        // These renames are also assigned back to reg, so both tables keep their index named by
        // the "Vars" text.
        reg.attr("coef") = reg.attr("coef").attr("rename_axis")(vars);
        reg.attr("del_reasons") = reg.attr("del_reasons").attr("rename_axis")(vars);

        py::list grid;
        // One entry per grid row stacks coef, step_proc and the reason text vertically, in that
        // order.
        for (py::object table : {py::object(reg.attr("coef")), py::object(reg.attr("step_proc")),
                                 reasons_text(reg.attr("del_reasons"))}) {
            py::list row;
            row.append(table_entry(table));
            grid.append(row);
        }
        // The grid starts two rows past the end of perf. For example, a perf of 5 rows puts coef
        // at row 2 + 5 + 2 = 9.
        const long long perf_rows = perf.attr("shape")[py::int_(0)].cast<long long>();
        service("bfy_df_like_excel")(grid, open, sheet_name, "row_num"_a = 2 + perf_rows + 2, "col_num"_a = 2);
        return py::none();
    });
}

}  // namespace

void register_write_reg(py::module_& m) {
    // Every argument except reg has a default; sheet_name comes from load_defaults() when the
    // module registers the function.
    m.def("write_reg", &write_reg, "reg"_a, "var_describe_file_path"_a = py::none(), "writer"_a = py::none(),
          "sheet_name"_a = load_defaults().reg_sheet, "filePath"_a = py::none(),
          "write_reg(reg, var_describe_file_path=None, writer=None, sheet_name=..., filePath=None)\n\n"
          "Writes a fitted estimator's model information (`perf`, cells only, from row 2, column 2),\n"
          "then, two empty rows below it, its coefficients `coef` (with the descriptions of the\n"
          "variable-description workbook beside them when a path is given), its search rounds\n"
          "`step_proc` and its removal reasons `del_reasons` (each variable's reasons one per line),\n"
          "each two rows below the one before.\n"
          "The estimator keeps the joined coefficient table, and the index of `coef` and of\n"
          "`del_reasons` is named by the text of 'Vars'. `writer` is an open pandas ExcelWriter,\n"
          "left open; without one, a new workbook is written at `filePath`, replacing an earlier file\n"
          "only when the whole sheet was written.");
}

}  // namespace quorvex::report
