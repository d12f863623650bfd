// The weighted value counts of a numeric column as pandas objects: the
// (counts, shares) pair value_counts_weight returns, built from a core tally.
#pragma once

#include "common/toolkit.hpp"
#include "core/tally.hpp"

namespace quorvex {

// (counts, shares): counts a Series of the weighted counts on an Index of
// the distinct values named `name` (missing values last, as NaN, for a float
// tally that saw them), shares the counts over the tally's total.
py::tuple tally_series(core::Tally<double>& t, py::handle name);
py::tuple tally_series(core::Tally<std::int64_t>& t, py::handle name);

}  // namespace quorvex
