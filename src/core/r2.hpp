// Coefficient of determination of a prediction, weighted.
#pragma once

#include <cstddef>

namespace quorvex::core {

struct R2Result {
    double statistic = 0.0;
    // Position of the first negative weight; -1 when there is none.
    long long bad_weight = -1;
};

// 1 - sum w (y - p)^2 / sum w (y - mean_w(y))^2 over the rows whose target,
// prediction and weight are present (`weight` null: 1 everywhere). Fewer than
// two rows, or no weight, give NaN; a target without spread gives 1.0 for an
// exact prediction and 0.0 otherwise (as scikit-learn's r2_score).
R2Result r2_statistic(const double* target, const double* prediction, const double* weight, std::size_t n);

}  // namespace quorvex::core
