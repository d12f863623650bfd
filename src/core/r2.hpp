// Coefficient of determination of a prediction, weighted.
#pragma once

#include <cstddef>

namespace quorvex::core {

// 1 - sum w (y - p)^2 / sum w (y - mean_w(y))^2 over the rows whose target,
// prediction and weight are present (`weight` null: 1 everywhere). Fewer than
// two rows, or no weight, give NaN; a target without spread gives 1.0 for an
// exact prediction and 0.0 otherwise (as scikit-learn's r2_score). Every
// present weight must be at least 0 (the callers check).
double r2_statistic(const double* target, const double* prediction, const double* weight, std::size_t n);

}  // namespace quorvex::core
