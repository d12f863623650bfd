// What kind of Python value an argument is, as the abstract base classes of
// the standard library define it.
#pragma once

#include "common/toolkit.hpp"

namespace quorvex {

// isinstance(value, collections.abc.Mapping)
bool is_mapping(py::handle value);

// isinstance(value, numbers.Real): Python and numpy ints, floats and bools.
bool is_real_number(py::handle value);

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
