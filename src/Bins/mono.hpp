// Monotonicity suggestion: the two shape fits of one variable, the
// suggestion for one variable judged over several data sets, and the table
// drivers (single-process and pool).
#pragma once

#include "common/toolkit.hpp"

namespace quorvex::bins {

// Logistic regression of y on the values of x_ava (rows shuffled first; y and
// w taken at x_ava's row labels). Returns (coefficient, fitted model), or
// (0, None) when x_ava holds fewer than two distinct values.
py::tuple get_gradient(const py::object& x_ava, const py::object& y, const py::object& w);

// Binomial GLM (logit link) of y on a constant, x_ava squared ("x2") and
// x_ava ("x"), w as frequency weights. Returns (a, -b / (2a), fitted result),
// or (0, None, None) when x_ava holds fewer than two distinct values.
py::tuple u_style_map(const py::object& x_ava, const py::object& y, const py::object& w);

// The suggestion of one variable (the pool's worker as well).
py::object x1_mono_suggest(const py::object& x_dats, const py::object& y_dats, const py::object& w_dats,
                           const py::object& train_name, const py::object& spec_value, const py::object& is_cate,
                           const py::object& is_order, const py::object& no_wild_treat,
                           const py::object& order_list, const py::object& y_label, const py::object& q_info);

// Settings every variable of a table is judged with.
struct SuggestSettings {
    py::object X_dats, y_dats, w_dats, train_name, spec_value, default_spec_value, order_cate_vars,
        unorder_cate_vars, no_wild_treat, default_no_wild_treat, y_label;
};

// The training table of X_dats (a KeyError without note naming the data sets
// when it is missing); a data set that is no DataFrame is a TypeError, a
// variable it holds in two columns a ValueError, both naming the data set.
// The training set's target is given (require_training_target) and a weight
// mapping holds the training set (training_weights).
py::object training_table(const SuggestSettings& s);

// The arguments mapping each variable to its own setting are mappings
// (no_wild_treat may be None), judged before any work; unorder_cate_vars
// is only asked whether it holds a variable, so any collection serves.
void require_suggest_mappings(const SuggestSettings& s);

// The first ten arguments of the worker for one variable: its column in every
// data set, its kind, its special values, treatment and order.
py::tuple worker_args(const SuggestSettings& s, const py::object& column);

void register_mono(py::module_& m);
void register_mono_mp(py::module_& m);

}  // namespace quorvex::bins
