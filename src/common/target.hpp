// A binary target coded 1 (event) / 0 (non-event) by the labels of y_label.
#pragma once

#include "common/toolkit.hpp"

namespace quorvex {

// True when y_label is None or its "unevent" and "event" entries equal 0 and
// 1 (so 0.0 / 1.0 and False / True count as the default too).
bool default_y_label(py::handle y_label);

// The target as float64: 1.0 event, 0.0 non-event, NaN where it is missing.
// A column of numbers under the default labels is taken as it is (values
// other than 0 and 1 are the caller's to reject); any other column, or other
// labels, is coded by `trans_y(value, y_label=y_label)`, called once per
// distinct present value.
ArrayF64 recode_target(py::handle y, py::handle y_label, py::handle trans_y);

}  // namespace quorvex
