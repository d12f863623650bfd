// Column widths of an openpyxl worksheet from the text of its stored values
// (openpyxl sheets get no automatic widths): every column of the used range
// is (longest text + 2) * 1.2 wide, at most 50, an empty column 2.4.
//
// The longest text of each column is remembered per worksheet, so the styled
// table writer reads only the block it has just written and still leaves the
// widths a refit of the whole sheet would give: the columns of earlier blocks
// keep their longest texts, a column widened by an earlier table stays wide.
#include <algorithm>
#include <string>

#include <pybind11/gil_safe_call_once.h>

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
        drop_error_unless_interrupt();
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

// Worksheet -> {column: longest text}, every column of the used range listed.
// The worksheets are held weakly: a closed workbook takes its entries along.
py::object remembered() {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::object> storage;
    return storage
        .call_once_and_store_result([] { return service("weakref", "WeakKeyDictionary")(); })
        .get_stored();
}

// Longest texts of the columns first..last of the cells given (an iterable
// of cells); columns without a value stay at 0.
void measure(py::dict& longest, const py::handle& cells) {
    for (py::handle cell : cells) {
        const py::object column = cell.attr("column");
        py::object value = cell.attr("value");
        Py_ssize_t n = value.is_none() ? 0 : std::max<Py_ssize_t>(0, text_length(value));
        if (longest.contains(column)) n = std::max(n, longest[column].cast<Py_ssize_t>());
        longest[column] = n;
    }
}

// Sets the width of every column from 1 to the last one listed.
void apply_widths(const py::handle& worksheet, const py::dict& longest) {
    long long last_column = 0;
    for (auto item : longest) last_column = std::max(last_column, item.first.cast<long long>());
    py::object dimensions = worksheet.attr("column_dimensions");
    for (long long column = 1; column <= last_column; ++column) {
        py::int_ key(column);
        const double length = longest.contains(key) ? longest[key].cast<double>() : 0.0;
        dimensions[py::str(column_letter(column))].attr("width") = std::min((length + 2) * 1.2, kMaxWidth);
    }
}

}  // namespace

void auto_fit_worksheet(const py::handle& worksheet) {
    py::object ws = py::reinterpret_borrow<py::object>(worksheet);
    // openpyxl lists its stored cells only through the store itself: walking
    // the rows would add an empty cell at every gap of the sheet.
    py::dict longest;
    if (has_attr(ws, "_cells")) {
        measure(longest, ws.attr("_cells").attr("values")());
    } else {
        for (py::handle row : ws.attr("iter_rows")()) measure(longest, row);
    }
    if (longest.empty()) return;
    remembered()[ws] = longest;
    apply_widths(ws, longest);
}

void fit_after_block(const py::handle& worksheet, bool sheet_was_new, long long first_row, long long last_row,
                     long long first_col, long long last_col) {
    py::object memory = remembered();
    const bool known = py::bool_(memory.attr("__contains__")(worksheet));
    if (!known && !sheet_was_new) {
        // Cells written before the first table: the whole sheet is read once.
        auto_fit_worksheet(worksheet);
        return;
    }
    if (first_row > last_row || first_col > last_col) return;
    py::dict longest;
    if (known) {
        py::object held = memory[worksheet];
        longest = py::reinterpret_borrow<py::dict>(held);
    } else {
        memory[worksheet] = longest;
    }
    for (py::handle row : worksheet.attr("iter_rows")("min_row"_a = first_row, "max_row"_a = last_row,
                                                      "min_col"_a = first_col, "max_col"_a = last_col))
        measure(longest, row);
    apply_widths(worksheet, longest);
}

void register_auto_fit(py::module_& m) {
    m.def("auto_fit_by_worksheet", [](py::object worksheet) { auto_fit_worksheet(worksheet); },
          "Set every column width of an openpyxl worksheet from the longest text of its values:\n"
          "(length + 2) * 1.2, at most 50. Columns without values become 2.4 wide.",
          "worksheet"_a);
}

}  // namespace quorvex::report
