// What kind of Python value an argument is, as the abstract base classes of
// the standard library define it.
#pragma once

#include <string>

#include "common/toolkit.hpp"

namespace quorvex {

// isinstance(value, collections.abc.Mapping)
bool is_mapping(py::handle value);

// isinstance(value, numbers.Real): Python and numpy ints, floats and bools.
bool is_real_number(py::handle value);

// A real number (never a bool) as a double; an int too large for one gives
// the infinity of its sign, so that a range check refuses it where the
// conversion would raise OverflowError.
double double_of(py::handle value);

// An int too large for a double written by its power of ten ("10**400",
// "-10**400"): it may have more digits than Python writes out.
std::string power_of_ten_text(py::handle whole);

// A value as a message shows it: its repr, or for an int too large for a
// double "about " and its power of ten.
py::str shown_value(py::handle value);

// A whole number: a Python int or a numpy integer, never a bool.
bool is_whole_number(py::handle value);

// A whole number, or a real number without a fraction (20.0, numpy's
// float64(3.0)): what a count taken from a user may be. Never a bool, NaN or
// an infinity.
bool is_whole_valued(py::handle value);

// A collection of names: iterable, but neither a text (str or bytes) nor a
// mapping.
bool is_names(py::handle value);

}  // namespace quorvex
