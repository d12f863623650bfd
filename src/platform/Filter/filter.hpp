// The areas of the Filter module and what its two modes share: the data sets
// an indicator looks at, the weighted shares of missing values, threshold
// checks and the assembly of removal reasons.
#pragma once

#include <string>
#include <vector>

#include "common/toolkit.hpp"

namespace quorvex::filter {

void register_filters(py::module_& m);
void register_user_rules(py::module_& m);

// One data set of a flow: its data use and data name.
struct DataSet {
    py::object use, name;
    // "name(use)", as removal reasons and tables show it.
    py::str label() const;
};

// The data sets that filter_data_names gives `filter`: each name under every
// data use of `stats` (a DataSetMap of bin statistics) that holds it. A name
// that no use holds is a ValueError, the message `unknown_key` formatted with
// the filter and the name. Empty when the setting has no entry (or an empty
// one) for the filter: the caller's default applies.
std::vector<DataSet> named_data_sets(const py::object& flow, const py::object& filter, const py::object& stats,
                                     const char* unknown_key);

// The training set: train_data_name under "modelData"; for the
// reject-inference flow (is_rej) its synthetic set, the flow's SYN_DATA_NAME
// under its REJ_DATA.
DataSet training_of(const py::object& flow, bool is_rej);

// The training set checked against `stats`, with the same error as
// named_data_sets.
DataSet training_set(const py::object& flow, const py::object& filter, const py::object& stats,
                     const char* unknown_key, bool is_rej);

// The weighted share of missing raw values of each variable in one data set
// (weighted by the flow's sample weight column); NaN for a variable the data
// set lacks.
std::vector<double> missing_shares(const py::object& flow, const DataSet& set, const py::list& variables);

// A filter's threshold as a number; anything but an int or a float is a
// ValueError, the message `wrong_key` formatted with the filter and the value.
double threshold_of(const py::object& filter, const py::object& threshold, const char* wrong_key);

// variable -> its reason lines joined by "\n", for the variables with at
// least one line, in variable order.
py::dict removal_texts(const py::list& variables, const std::vector<std::vector<std::string>>& reasons);

// The object Filters returns: col_indices, filtered_cols, filters_middle_data.
py::object filter_result(const py::dict& col_indices, const py::dict& filtered_cols, const py::dict& middle);

// A float Series of `values` indexed by `variables` (an object index), named `name`.
py::object indicator_series(const std::vector<double>& values, const py::list& variables, const char* name);

// The settings each mode reads, judged as the mode judges them before any
// work: every pre-filter of fore_filters one of the three with a number as
// threshold; every filter of `filters` one of the five with a number as
// threshold, and every key of filter_data_names one of the five. None passes
// (no filter); the first refusal is a ValueError naming the setting.
void check_pre_filter_settings(const py::object& fore_filters);
void check_model_filter_settings(const py::object& filters, const py::object& filter_data_names);

// The two modes of Filters; is_rej: the flow is the reject-inference flow,
// whose training set is its synthetic set.
py::object pre_filters(const py::object& flow, bool is_rej);
py::object model_filters(const py::object& flow, bool is_rej);

}  // namespace quorvex::filter
