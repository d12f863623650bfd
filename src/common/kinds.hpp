// What kind of Python value an argument is, as the abstract base classes of
// the standard library define it.
#pragma once

#include "common/toolkit.hpp"

namespace quorvex {

// isinstance(value, collections.abc.Mapping)
bool is_mapping(py::handle value);

// isinstance(value, numbers.Real): Python and numpy ints, floats and bools.
bool is_real_number(py::handle value);

}  // namespace quorvex
