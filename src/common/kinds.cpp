/*
 * Classifies Python values for argument checks and shows large ints in messages. is_mapping and
 * is_real_number test against standard abstract base classes fetched once. double_of,
 * power_of_ten_text and shown_value let an int too large for a double act as an infinity in range
 * checks and appear as its approximate power of ten.
 */
#include "common/kinds.hpp"

#include <cmath>

#include <pybind11/gil_safe_call_once.h>

#include "common/arrays.hpp"

namespace quorvex {

// The class, imported once; the import may release the GIL, which the
// once-only store allows for (a plain function-local static could deadlock).
bool is_mapping(py::handle value) {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::object> mapping;
    return py::isinstance(value, mapping
                                     .call_once_and_store_result(
                                         [] { return service("collections.abc", "Mapping"); })
                                     .get_stored());
}

bool is_real_number(py::handle value) {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::object> real;
    return py::isinstance(
        value, real.call_once_and_store_result([] { return service("numbers", "Real"); }).get_stored());
}

bool is_whole_number(py::handle value) {
    // bool is a subclass of int, so it is excluded before the int tests.
    return !PyBool_Check(value.ptr()) && (PyLong_Check(value.ptr()) || py::isinstance(value, numpy().attr("integer")));
}

double double_of(py::handle value) {
    const double v = PyFloat_AsDouble(value.ptr());
    // A result of -1.0 with no error pending is a genuine -1.0; only the pair signals failure.
    if (v != -1.0 || !PyErr_Occurred()) return v;
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
    PyErr_Clear();
    // Overflow loses the value, so the sign is found by comparing the int itself with zero.
    const bool negative = py::reinterpret_borrow<py::object>(value) < py::int_(0);
    return negative ? -HUGE_VAL : HUGE_VAL;
}

std::string power_of_ten_text(py::handle whole) {
    const py::int_ w = py::reinterpret_borrow<py::object>(whole);
    const bool negative = w < py::int_(0);
    const double bits = py::int_(w.attr("bit_length")()).cast<double>();
    // bit_length times log10(2) estimates the decimal exponent: an int of 1330 bits gives 1330 ×
    // 0.30103 ≈ 400.4, written 10**400.
    const long long power = std::llround(bits * std::log10(2.0));
    return (negative ? "-10**" : "10**") + std::to_string(power);
}

py::str shown_value(py::handle value) {
    if (is_whole_number(value) && std::isinf(double_of(value))) return py::str("about " + power_of_ten_text(value));
    return py::repr(value);
}

bool is_whole_valued(py::handle value) {
    if (is_whole_number(value)) return true;
    if (PyBool_Check(value.ptr()) || !is_real_number(value)) return false;
    const double v = py::float_(py::reinterpret_borrow<py::object>(value)).cast<double>();
    // 3.5 fails the floor test; NaN and the infinities fail isfinite.
    return std::isfinite(v) && v == std::floor(v);
}

bool is_names(py::handle value) {
    return !py::isinstance<py::str>(value) && !py::isinstance<py::bytes>(value) && has_attr(value, "__iter__") &&
           !is_mapping(value);
}

}  // namespace quorvex
