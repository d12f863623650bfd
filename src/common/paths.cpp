#include "common/paths.hpp"

namespace quorvex {

namespace {

bool names_a_path(const py::handle& value) {
    return PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) ||
           has_attr(py::type::handle_of(value), "__fspath__");
}

py::str checked_path(const py::object& value, const char* what, const char* refusal) {
    if (!names_a_path(value)) raise(PyExc_TypeError, msgf(refusal, what, py::repr(value)));
    // os.fsdecode reads a path object's __fspath__, whose result it refuses
    // unless it is a str or bytes.
    return noted([&] { return py::str(py::module_::import("os").attr("fsdecode")(value)); },
                 [&] { return msgf(refusal, what, py::repr(value)); });
}

}  // namespace

py::str path_text(const py::object& value, const char* what) { return checked_path(value, what, "4947"); }

py::object path_text_or_none(const py::object& value, const char* what) {
    if (value.is_none()) return value;
    return checked_path(value, what, "4948");
}

}  // namespace quorvex
