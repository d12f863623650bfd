// Arguments of the binning calls whose rules the flows' settings share: the
// number of equal-frequency bins, the categories of ordered variables, the
// share minimums of special-value bins and the row weights.
#pragma once

#include <optional>
#include <string>

#include "common/toolkit.hpp"

namespace quorvex {

// What is wrong with a count of equal-frequency bins (freqBin_cnt), if
// anything. The binning calls take any real number of 1 or more that a float
// holds (a bin then aims at 1 / count of the rows); a flow's setting
// (`setting` true) takes a whole number of 1 or more only, a float without a
// fraction (20.0) counting as that whole number.
// A bool is no number; NaN, an infinity and an int too large for a float are
// wrong values.
enum class CountFault { none, kind, value };
CountFault freq_bin_count_fault(const py::object& freqBin_cnt, bool setting);

// An argument that maps each variable to a setting of its own (spec_value,
// order_cate_vars, cust_bins, ...) is a mapping, read entry by entry, or
// None where `none_allowed`: a TypeError naming the argument otherwise,
// before any work.
void require_variable_mapping(py::handle per_variable, const char* name, bool none_allowed = false);

// Every variable of order_cate_vars maps to its categories in order, a
// collection that is neither a text nor a mapping, or to None (their sorted
// order): a text would be read letter by letter as categories. Otherwise an
// error of `type` naming `name` (an argument, or a setting with its section),
// the variable and its value. A value that is no mapping is left to the
// caller.
void check_category_orders(const py::object& order_cate_vars, const std::string& name, PyObject* type);

// Every variable of unorder_cate_vars maps to the share below which its
// categories merge into the wildcard, a real number (never a bool), or to
// None (no merging): a text would fail the comparison of every share.
// Otherwise an error of `type` naming `name`, the variable and its value.
// A value that is no mapping is left to the caller.
void check_merge_shares(const py::object& unorder_cate_vars, const std::string& name, PyObject* type);

// A share minimum of special-value bins (spec_distr_min and its default):
// None, a real number (never a bool, nor NaN), or a mapping of special-value
// labels to such numbers or None. A share below 0 merges nothing, one above
// 1 merges once under a policy that merges once; only a policy that repeats
// its merges cannot end above 1 (require_reachable_shares). The first value
// that breaks the rule, with its label (None for a value given alone) and
// whether its kind or its value is wrong; nullopt when none does.
struct ShareFault {
    CountFault fault;
    py::object label;
    py::object value;
};
std::optional<ShareFault> spec_share_fault(py::handle given);

// spec_share_fault as an error naming `what` (the argument, or the entry of
// one variable): a TypeError for a kind, a ValueError for a value.
void require_spec_shares(py::handle given, const std::string& what);

// The setting of one special-value group: its entry of `given` (a mapping of
// labels), else `given` itself when it is one value for every group, else
// the same from `fallback`; nullopt when none applies. `from_fallback` tells
// which of the two gave it.
struct GroupSetting {
    py::object value;
    bool from_fallback;
};
std::optional<GroupSetting> group_setting(py::handle label, py::handle given, py::handle fallback);

// A share minimum that a policy repeating its merges (A, B, S) must reach:
// bins are merged into the special-value bin until it holds that share, and
// no bin holds more than every row. A share above 1 under such a policy is a
// ValueError naming the setting that gave it (`shares_name`, or
// `default_name` for the fallback), the label (`label` None: every group)
// and the policy.
void require_reachable_share(py::handle label, py::handle shares, py::handle default_shares, py::handle policies,
                             py::handle default_policies, const std::string& shares_name,
                             const std::string& default_name);

// The same for every group of one variable before its groups are known:
// every label the share minimums or the policies name, then any other label.
void require_reachable_shares(py::handle shares, py::handle default_shares, py::handle policies,
                              py::handle default_policies, const std::string& shares_name,
                              const std::string& default_name);

// The row weights a binning call is given, judged once before any variable
// by the one rule of counted weights (kCallWeights): None; one column of
// weights, named `what` (weight, weight_dats, w_dats); or, for a call over
// several data sets, a mapping data name -> column (or None), each named
// what[name]. Returns whether some row of a column has no weight.
bool require_call_weights(py::handle weights, std::string_view what);

// The weights of a call that only takes them per data set (the shape
// suggestion): None or a mapping data name -> column, else a TypeError
// naming `what` and what it takes.
void require_weight_mapping(py::handle weights, std::string_view what);

// The tables or targets of a call over several data sets (the shape
// suggestion): a mapping data name -> `holds`, else a TypeError naming
// `what`, what it must hold and the kind given.
void require_data_mapping(py::handle dats, std::string_view what, std::string_view holds);

// The training set's weights among the weights of a call over several data
// sets: a mapping data name -> column gives its entry under train_name (None
// there counts each row once); a mapping that lacks the training set is a
// KeyError naming `what`, the training set and the data sets it holds, as
// weights for the others alone are no weights of the training set. None, or
// one column given for all, comes back as it is.
py::object training_weights(py::handle weights, py::handle train_name, std::string_view what);

// The target of the training set, which every binning that judges bins by
// their events needs: None, given for the whole argument or (`several`: the
// data sets come as a mapping) under train_name, is a TypeError naming
// `what` (y_dats, or y_dats[name]) and what it takes. A mapping that lacks
// the training set is left to the look-up that names it.
void require_training_target(py::handle y_dats, py::handle train_name, bool several, std::string_view what);

}  // namespace quorvex
