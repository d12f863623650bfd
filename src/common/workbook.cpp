#include "common/workbook.hpp"

#include <string>

namespace quorvex {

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

py::str free_sheet_name(const py::object& taken, const py::object& wanted) {
    py::object text = py::str(wanted);
    for (const char* bad : {"[", "]", ":", "*", "?", "/", "\\"}) text = text.attr("replace")(bad, "_");
    text = text.attr("strip")("'");
    if (py::len(text) == 0) text = py::str("_");
    py::set folded;
    for (py::handle name : taken) folded.add(py::str(name).attr("casefold")());
    py::str name = py::str(text[py::slice(0, 31, 1)]).attr("rstrip")("'");
    for (long long k = 1; folded.contains(name.attr("casefold")()); ++k) {
        std::string suffix = std::to_string(k);
        suffix.insert(suffix.begin(), '~');
        const py::ssize_t keep = 31 - static_cast<py::ssize_t>(suffix.size());
        name = py::str(text[py::slice(0, keep, 1)].attr("rstrip")("'")) + py::str(suffix);
    }
    return name;
}

}  // namespace quorvex
