// Precision reduction of numeric columns before they are binned.
#pragma once

#include "common/toolkit.hpp"

namespace quorvex::cutter {

// The column rounded to the coarsest precision (from its own number of
// decimals down, at most 4) at which its ordinary values are concentrated;
// special and missing values untouched. `data` itself when it holds no
// ordinary value.
py::object auto_round_one(py::object data, py::object spec_value, bool trunc_int);

void register_precision(py::module_& m);

}  // namespace quorvex::cutter
