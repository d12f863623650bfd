// auto_fit_by_worksheet: column widths of an openpyxl worksheet from the text
// of its stored values. openpyxl sheets get no automatic widths, so the styled
// table writer refits the whole sheet after every block it writes.
#include <algorithm>
#include <map>
#include <string>

#include "Report/report.hpp"
#include "core/numtext.hpp"

namespace quorvex::report {

namespace {

constexpr double kMaxWidth = 50.0;

// Characters (code points) of str(value); -1 when the text cannot be made.
Py_ssize_t text_length(const py::handle& value) {
    PyObject* v = value.ptr();
    if (PyFloat_CheckExact(v)) return static_cast<Py_ssize_t>(core::number_text(PyFloat_AS_DOUBLE(v)).size());
    if (PyUnicode_Check(v)) return PyUnicode_GetLength(v);
    PyObject* text = PyObject_Str(v);
    if (!text) {
        PyErr_Clear();
        return -1;
    }
    Py_ssize_t n = PyUnicode_GetLength(text);
    Py_DECREF(text);
    if (n < 0) PyErr_Clear();
    return n;
}

std::string column_letter(long long column) {  // 1 -> "A", 27 -> "AA"
    std::string letters;
    for (; column > 0; column = (column - 1) / 26) letters.insert(letters.begin(), char('A' + (column - 1) % 26));
    return letters;
}

}  // namespace

void auto_fit_worksheet(const py::handle& worksheet) {
    py::object ws = py::reinterpret_borrow<py::object>(worksheet);
    std::map<long long, Py_ssize_t> longest;  // column -> longest text
    long long last_column = 0;
    auto measure = [&](const py::handle& cell) {
        const long long column = cell.attr("column").cast<long long>();
        last_column = std::max(last_column, column);
        Py_ssize_t& best = longest[column];
        py::object value = cell.attr("value");
        if (!value.is_none()) best = std::max(best, text_length(value));
    };
    // The cells already present, read without creating new ones (walking the
    // sheet's rows would add an empty cell at every gap).
    if (py::hasattr(ws, "_cells")) {
        for (py::handle cell : ws.attr("_cells").attr("values")()) measure(cell);
    } else {
        for (py::handle row : ws.attr("iter_rows")())
            for (py::handle cell : row) measure(cell);
    }
    if (last_column == 0) return;
    py::object dimensions = ws.attr("column_dimensions");
    for (long long column = 1; column <= last_column; ++column) {
        auto it = longest.find(column);
        const double length = it == longest.end() ? 0.0 : static_cast<double>(it->second);
        const double width = std::min((length + 2) * 1.2, kMaxWidth);
        dimensions[py::str(column_letter(column))].attr("width") = width;
    }
}

void register_auto_fit(py::module_& m) {
    m.def("auto_fit_by_worksheet", [](py::object worksheet) { auto_fit_worksheet(worksheet); },
          "Set every column width of an openpyxl worksheet from the longest text of its values:\n"
          "(length + 2) * 1.2, at most 50. Columns without values become 2.4 wide.",
          "worksheet"_a);
}

}  // namespace quorvex::report
