// A binary target coded 1 (event) / 0 (non-event) by the labels of y_label.
#pragma once

#include "common/toolkit.hpp"

namespace quorvex {

// True when y_label is None or its "unevent" and "event" entries equal 0 and
// 1 (so 0.0 / 1.0 and False / True count as the default too). "event" is read
// only when "unevent" is 0; a missing entry raises the mapping's lookup error.
bool default_y_label(py::handle y_label);

// The target as float64: 1.0 event, 0.0 non-event, NaN where it is missing.
// A column of numbers under the default labels is taken as it is (values
// other than 0 and 1 are the caller's to reject); any other column, or other
// labels, is coded by `trans_y(value, y_label=y_label)`, called once per
// distinct present value.
ArrayF64 recode_target(py::handle y, py::handle y_label, py::handle trans_y);

// The target as a Series for a model to fit: y itself under the default
// labels; otherwise a new Series on y's index, bearing y's name, of the codes
// of trans_y (called once per distinct present value), int64 when no value is
// missing and float64 with NaN where one is. y is never changed.
py::object recoded_series(const py::object& y, const py::object& y_label, const py::object& trans_y);

}  // namespace quorvex
