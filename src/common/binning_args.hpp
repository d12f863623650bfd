// Arguments of the binning calls whose rules the flows' settings share: the
// number of equal-frequency bins and the categories of ordered variables.
#pragma once

#include <string>

#include "common/toolkit.hpp"

namespace quorvex {

// What is wrong with a count of equal-frequency bins (freqBin_cnt), if
// anything. The binning calls take 0 (left to the division, whose
// ZeroDivisionError says what it is) or any real number of 1 or more; a
// flow's setting (`setting` true) takes a whole number of 1 or more only, a
// float without a fraction (20.0) counting as that whole number. A bool is no
// number; NaN is a wrong value.
enum class CountFault { none, kind, value };
CountFault freq_bin_count_fault(const py::object& freqBin_cnt, bool setting);

// Every variable of order_cate_vars maps to its categories in order, a
// collection that is neither a text nor a mapping, or to None (their sorted
// order): a text would be read letter by letter as categories. Otherwise an
// error of `type` naming `name` (an argument, or a setting with its section),
// the variable and its value. A value that is no mapping is left to the
// caller.
void check_category_orders(const py::object& order_cate_vars, const std::string& name, PyObject* type);

}  // namespace quorvex
