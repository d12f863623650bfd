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

// The same for a column of ints among floats held as objects: an Index of
// objects, each group's value a Python int where the tally shows a whole
// number and a float otherwise, NaN last for the missing values.
py::tuple tally_series(core::MixedTally& t, py::handle name);
// The same on the labels `values` (mixed_values(t, true) or its cells replaced
// by equal objects).
py::tuple tally_series(core::MixedTally& t, py::handle name, const py::array& values);

// The groups of `t` as such objects in order, with NaN after them for the
// missing values when `missing_last` and the tally saw some.
py::array mixed_values(const core::MixedTally& t, bool missing_last);

// The tally of a column of numbers held as objects (object_numbers) under
// the weights w (null: 1 per row; a row without a weight counts nowhere).
core::MixedTally tally_objects(const ObjectNumbers& read, const double* w);

}  // namespace quorvex
