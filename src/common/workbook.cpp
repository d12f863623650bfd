#include "common/workbook.hpp"

#include <algorithm>
#include <string>

namespace quorvex {

namespace {

constexpr py::ssize_t kMaxSheetName = 31;

py::str cut(const py::str& text, py::ssize_t length) {
    return py::str(text[py::slice(0, std::min(length, static_cast<py::ssize_t>(py::len(text))), 1)]);
}

// No apostrophe at either end.
py::str without_end_quotes(py::str text) {
    if (py::bool_(text.attr("startswith")("'"))) text = py::str("_") + py::str(text[py::slice(1, py::len(text), 1)]);
    if (py::bool_(text.attr("endswith")("'")))
        text = py::str(text[py::slice(0, static_cast<py::ssize_t>(py::len(text)) - 1, 1)]) + py::str("_");
    return text;
}

}  // namespace

void write_new_workbook(const py::object& path, const std::function<void(const py::object& writer)>& work) {
    atomic_write(path, [&](const py::str& tmp) {
        py::object writer = pandas().attr("ExcelWriter")(tmp);
        try {
            work(writer);
        } catch (...) {
            try {
                writer.attr("close")();
            } catch (py::error_already_set&) {
            }
            throw;
        }
        writer.attr("close")();
    });
}

py::str SheetNames::add(const py::object& wanted) {
    static py::object* table = new py::object(py::str("").attr("maketrans")("[]:*?/\\", "_______"));
    py::str text = py::str(py::str(wanted).attr("translate")(*table));
    if (py::len(text) == 0) text = py::str("_");
    py::str name = without_end_quotes(cut(text, kMaxSheetName));
    for (int k = 2; taken_.contains(name.attr("casefold")()); ++k) {
        py::str suffix("~" + std::to_string(k));
        name = without_end_quotes(cut(text, kMaxSheetName - static_cast<py::ssize_t>(py::len(suffix)))) + suffix;
    }
    taken_.add(name.attr("casefold")());
    return name;
}

}  // namespace quorvex
