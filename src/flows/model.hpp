// The model step of a flow: the estimator's settings and data, and the
// points table of the fitted model.
#pragma once

#include <functional>

#include "common/toolkit.hpp"

namespace quorvex::flows {

// The keyword settings of the stepwise estimator LogisticReg read from the
// flow, in its order (user_save_cols to fea_cnt; y_label and results_save are
// the caller's).
py::dict stepwise_settings(const py::object& flow);

// The variables user_save and user_set name, as the model's WOE table X
// should hold them: one the pre-filter (step 3) removed has no WOE values,
// which is a ValueError naming the setting, the variable and the pre-filter's
// reason (the estimator would only say that X lacks it).
void require_kept_variables(const py::object& flow, const py::object& X);

// The data of a stepwise fit: training table, target and fit weights, and
// the validation table, target and measure weights (X_val None: the
// training set validates).
struct FitData {
    py::object X, y, w, X_val, y_val, w_val;
};

// The fit data with only the rows that hold a weight (weighted_rows): rows
// without a fit weight leave the fit, rows without a measure weight the
// validation. When the training set validates and rows leave it, the
// validation set is given as the training rows that have a measure weight.
// Data without a missing weight come back as they are.
FitData weighted_fit_data(FitData d);

// The points table of a fitted model (make_card, and the reject flow's own):
// per variable of clf.coef_, in its order, its bins (the "Bins" column of its
// statistics in `bins_stat`) and their points, -B x woe x coefficient plus
// (A - B x intercept) / the number of variables, rounded half to even (B =
// pdo / ln 2, A = base_points + B x ln(rate / (1 - rate))). The settings and
// the coefficients are checked first; then the new, empty table is handed to
// `started` (when given) and filled one variable after another, so that
// whoever holds it after an error holds the tables finished before it.
py::dict points_tables(const py::object& base_points, const py::object& base_event_rate, const py::object& pdo,
                       const py::object& clf, const py::object& bins_stat,
                       const std::function<void(const py::dict&)>& started = nullptr);

}  // namespace quorvex::flows
