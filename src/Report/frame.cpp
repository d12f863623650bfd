// Load-time defaults and the Excel writer frame shared by the table writers.
#include "Report/report.hpp"
#include "common/workbook.hpp"

namespace quorvex::report {

namespace {
// Stays null until read_load_defaults succeeds; the object is allocated once and never freed.
LoadDefaults* defaults = nullptr;  // kept for the life of the process
}

void read_load_defaults() {
    // Repeat calls return immediately, so the messages are read only once.
    if (defaults) return;
    py::dict texts = messages();
    auto take = [&](const char* key) -> py::object {
        py::str k(key);
        // A missing key raises KeyError before defaults is assigned, so defaults stays null and
        // the next call reads everything again.
        if (!texts.contains(k)) raise(PyExc_KeyError, k);
        return texts[k];
    };
    auto* d = new LoadDefaults;
    d->performance_sheet = take("Performance of the model");
    d->y_stat_sheet = take("0113");
    d->feature_select_sheet = take("Selection of variables");
    d->reg_sheet = take("Model Info");
    d->card_sheet = take("Score card");
    d->red_max = take("red_max");
    defaults = d;
}

// Dereferences defaults without a check: read_load_defaults must have succeeded first.
const LoadDefaults& load_defaults() { return *defaults; }

py::list names_of(const py::object& given) {
    py::list out;
    if (given.is_none()) return out;
    // A str is wrapped whole, because iterating it would split it into single characters; None
    // gives an empty list.
    if (PyUnicode_Check(given.ptr())) {
        out.append(given);
        return out;
    }
    // py::list(a list) would hand back the caller's own list.
    for (py::handle name : given) out.append(name);
    return out;
}

void require_sheet_name(const py::object& name) {
    bool valid = PyUnicode_Check(name.ptr());
    if (valid) {
        py::str text = py::reinterpret_borrow<py::str>(name);
        const Py_ssize_t length = PyUnicode_GetLength(text.ptr());
        // A valid name has 1 to 31 code points, none of the characters []:*?/\, and no apostrophe
        // at its start or end; a value that is not a str is always invalid.
        valid = length >= 1 && length <= 31;
        for (const char* bad : {"[", "]", ":", "*", "?", "/", "\\"})
            valid = valid && !text.contains(py::str(bad));
        valid = valid && !py::bool_(text.attr("startswith")("'")) && !py::bool_(text.attr("endswith")("'"));
    }
    if (!valid) raise(PyExc_ValueError, msgf("3083", py::repr(name)));
}

void require_count(const char* name, long long value) {
    // Zero is accepted; only negative values raise.
    if (value < 0) raise(PyExc_ValueError, msgf("3080", name, value));
}

py::object with_excel_writer(const py::object& writer, const std::function<py::object(const py::object&)>& work,
                             const char* what) {
    // Only an exact str opens a new workbook through write_new_workbook, and the work's result is
    // handed back; a str subclass or a path object goes to the ExcelWriter check.
    if (PyUnicode_CheckExact(writer.ptr())) {
        py::object result;
        write_new_workbook(
            writer, [&](const py::object& opened) { result = work(opened); }, OnError::keep_earlier, py::none(), what);
        return result;
    }
    // Anything that is not a pandas ExcelWriter is a ValueError naming its type.
    if (!py::isinstance(writer, pandas().attr("ExcelWriter")))
        raise(PyExc_ValueError, msgf("3081", py::type::handle_of(writer).attr("__name__")));
    // The caller's writer: text stays text for this call's cells.
    TextCells text_cells(writer);
    return work(writer);
}

}  // namespace quorvex::report
