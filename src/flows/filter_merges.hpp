// The results of the variable filter folded together with the pre-filter's
// and the model's: one table of indicators and one of reasons per variable.
#pragma once

#include "common/toolkit.hpp"

namespace quorvex::flows {

// Folds the pre-filter's indicators into the filter's: a variable only the
// pre-filter evaluated gets its value, appended at the end of the filter's
// Series of that indicator (the Series itself grows); the filter's values
// stay. Every Series is looked up first: a missing one changes nothing.
void merge_indicators(const py::object& col_indices, const py::object& fore_indices);

// Folds the pre-filter's removal reasons in, first: a new variable gets its
// text, a variable the filter removed too gets the pre-filter's text, "\n",
// then the filter's.
void merge_reasons(const py::object& filtered_cols, const py::object& fore_filtered);

// The model's verdict in the flow's filter results: unless user_set fixes
// the variables, each of `left_out` gets the removal reason "2022" as its
// last line; each of `in_model` without a keep reason gets "2023".
void model_reasons(const py::object& flow, const py::object& left_out, const py::object& in_model);

}  // namespace quorvex::flows
