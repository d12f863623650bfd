// What loading Report binds for its sheet writers, and the workbook frame and
// sheet naming they share.
#include <string>

#include "Report/sheet_writers.hpp"

namespace quorvex::report {

void bind_services(py::module_& m) {
    m.attr("np") = py::module_::import("numpy");
    m.attr("pd") = py::module_::import("pandas");
    m.attr("trans_y") = py::module_::import("quorvex.Tool").attr("trans_y");
    bind_from(m, "quorvex.Performance", {"perf_summary", "_perf_summary"});
    m.attr("Glosset") = py::module_::import("quorvex.Glosset").attr("Glosset");
}

void require_workbook(const py::object& writer, const py::object& filePath) {
    py::object path = path_text_or_none(filePath, "filePath");
    if (writer.is_none() && filePath.is_none()) raise(PyExc_ValueError, msg("3266"));
    // A workbook to be made at a path: its ending judged before the tables are.
    if (PyUnicode_CheckExact(writer.ptr()))
        require_writer_for_ending(writer, "writer");
    else if (writer.is_none())
        require_writer_for_ending(path, "filePath");
}

py::object workbook_target(const py::object& writer, const py::object& filePath) {
    require_workbook(writer, filePath);
    if (!writer.is_none()) return writer;
    return path_text(filePath, "filePath");
}

py::object in_workbook(const py::object& writer, const py::object& filePath,
                       const std::function<py::object(const py::object&)>& work) {
    return with_excel_writer(workbook_target(writer, filePath), work, writer.is_none() ? "filePath" : "writer");
}

py::dict table_entry(const py::object& df) {
    py::dict entry;
    entry["df"] = df;
    return entry;
}

}  // namespace quorvex::report
