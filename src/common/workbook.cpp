#include "common/workbook.hpp"

#include <exception>
#include <string>

namespace quorvex {

void write_new_workbook(const py::object& path, const std::function<void(const py::object& writer)>& work,
                        OnError on_error, const py::object& engine) {
    std::exception_ptr failure;
    atomic_write(path, [&](const py::str& tmp) {
        py::object writer = pandas().attr("ExcelWriter")(tmp, "engine"_a = engine);
        failure = caught([&] { work(writer); });
        if (!failure) {
            writer.attr("close")();
            return;
        }
        bool keep = on_error == OnError::keep_written;
        const bool closed = quietly(
            [&] {
                keep = keep && py::len(writer.attr("sheets")) > 0;
                writer.attr("close")();
            },
            failure);
        keep = keep && closed;
        // Not kept: the temporary file is dropped and the error travels on.
        if (!keep) std::rethrow_exception(failure);
    });
    if (failure) std::rethrow_exception(failure);
}

void require_workbook_path(const py::object& path, const char* what) {
    py::object os_path = py::module_::import("os").attr("path");
    py::object text = py::module_::import("os").attr("fspath")(path);
    // pandas picks its writer by the ending as written, in small letters.
    py::object ending = os_path.attr("splitext")(text)[py::int_(1)];
    if (!ending.equal(py::str(".xlsx")) && !ending.equal(py::str(".xlsm")))
        raise(PyExc_ValueError, msgf("4788", what, ".xlsx or .xlsm", py::repr(path)));
    py::object folder = os_path.attr("dirname")(text);
    if (py::len(folder) > 0 && !py::bool_(os_path.attr("isdir")(folder)))
        raise(PyExc_FileNotFoundError, msgf("4789", what, py::repr(text), py::repr(folder)));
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
