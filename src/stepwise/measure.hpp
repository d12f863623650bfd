// The validation measure of a stepwise search: its settings, the rows it
// looks at, the value a scorer gives on them, and its text.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "common/toolkit.hpp"

namespace quorvex::stepwise {

// The number of validation rows a measure looks at: nullopt for every row
// (None, or 1 when `one_is_all`), round-half-even(rows * frac) for
// |frac| < 1, frac itself as a count otherwise (1 one row unless
// `one_is_all`). TypeError when a count is not a whole number object, or when
// frac is not a number.
std::optional<long long> measure_count(py::handle frac, std::size_t rows, bool one_is_all = true);

// The scorer's value, rounded half-even to 4 decimals, on rows judged by
// their predictions `preds`: the `count` rows they rank first (as
// core::cut_by_score cuts them, in that order), or every row in row order
// when count is nullopt. y and w (null: no weights) hold the rows' target and
// weights. The rows go to the scorer as pandas Series on their labels in
// `index` (one label per prediction): the targets named `y_name`, the
// predictions named `prediction_name` (None for an unnamed Series, as
// statsmodels' predict gives them), the weights unnamed (None without
// weights) as sample_weight, with scorer_args.
double score_predictions(py::handle scorer, py::handle index, std::vector<double> preds, const double* y,
                         const double* w, std::optional<long long> count, const py::dict& scorer_args,
                         py::handle y_name, py::handle prediction_name);

// The measure settings a search relies on: "aic", "bic" or a name of
// `scorers` (a KeyError listing them otherwise), and for a scorer a
// measure_frac that measure_count accepts.
void check_measure(py::handle measure, py::handle measure_frac, py::handle scorers, bool one_is_all);

// "<measure> = <value>", the value as Python writes a float; for "aic" and
// "bic" the criterion itself (the measure negated back).
py::str measure_text(py::handle measure, double perf);

// True for the measures read from the fitted model ("aic", "bic").
bool is_criterion(py::handle measure);

}  // namespace quorvex::stepwise
