// The data sets of a flow as its steps take them: the pairs of a mapping,
// a table without some columns, and the slice (X, target, weights) of one
// data set or of every data set of a use.
#pragma once

#include <utility>
#include <vector>

#include "common/toolkit.hpp"

namespace quorvex::flows {

// (key, value) pairs of a mapping, in its order.
std::vector<std::pair<py::object, py::object>> items_of(const py::object& mapping);

// The table without the columns named in `names` (names it lacks are
// ignored), other columns in their order.
py::object without_columns(const py::object& table, const py::object& names);

// _get_Xyw: (X, y, sample_weight, fit_weight, measure_weight) of one data
// set, or without a data name the same five as mappings by data name over
// every data set of the use (a weight mapping is None until some data set has
// that weight). The synthetic set takes a weight without a column of its own
// from the role's default column. With `line_up` the target and the weights
// are taken at X's rows (those of the WOE table with is_woe); without it they
// are the raw table's columns as they stand. A data set with repeated row
// labels is refused; an error of one data set gets the note "1006" naming it.
py::tuple get_xyw(const char* module, const py::object& flow, const py::object& data_use,
                  const py::object& data_name, const py::object& cols, const py::object& ex_cols,
                  const py::object& varType, const py::object& is_woe, bool line_up);

// The weights of such a slice over every data set as the binning calls take
// them: None stays None; otherwise each data set of X_dats is a key, mapped
// to None where the set has no column of that weight (a weight mapping must
// name the training set, and a set without the column counts each row once).
py::object weights_by_set(const py::object& weights, const py::object& X_dats);

// The first three of a slice: X, y and the sample weight.
std::vector<py::object> first_three(const py::object& slice);

}  // namespace quorvex::flows
