// Shared pieces of the report sheet writers: the services bound when the
// module loads, the workbook frame every sheet writer uses, sheet names for
// tables named by the caller, and the description join.
#pragma once

#include <functional>

#include "Report/report.hpp"
#include "common/kinds.hpp"
#include "common/paths.hpp"
#include "common/workbook.hpp"

namespace quorvex::report {

// Binds, in this order, numpy as `np`, pandas as `pd`, Tool's `trans_y`,
// Performance's `perf_summary` and `_perf_summary`, and `Glosset` as
// attributes of the module; a missing module or name stops the module from
// loading.
void bind_services(py::module_& m);

// The module's attribute `name`, looked up now (user code may replace it).
inline constexpr ServicesOf service{"quorvex.Report"};

// ValueError unless a workbook was named: an open writer or a file path; a
// filePath that is no path (a number, which would be read as a file
// descriptor) is a TypeError naming it, whether or not a writer is given; the
// path of a workbook to be made whose ending pandas has no writer for is a
// ValueError naming the argument and the path (require_writer_for_ending).
void require_workbook(const py::object& writer, const py::object& filePath);

// The workbook target of a sheet writer: the given writer, else the path
// `filePath` as a text (bytes and pathlib paths included).
py::object workbook_target(const py::object& writer, const py::object& filePath);

// Runs work(open writer) on the writer given, which stays open, or on a new
// workbook at `filePath`, written through a temporary file that replaces the
// target only when everything was written and saved, and closed on every exit.
py::object in_workbook(const py::object& writer, const py::object& filePath,
                       const std::function<py::object(const py::object&)>& work);

// A grid entry that sets only "df", leaving every option to the grid.
py::dict table_entry(const py::object& df);

// merge_desc(df, var_describe_file_path, col, index): the description join.
py::tuple merge_desc(py::object df, py::object var_describe_file_path, py::object col, py::object index);

void register_merge_desc(py::module_& m);
void register_write_reg(py::module_& m);
void register_write_y_stat(py::module_& m);
void register_write_feature_select(py::module_& m);
void register_write_card(py::module_& m);
void register_write_performance(py::module_& m);

}  // namespace quorvex::report
