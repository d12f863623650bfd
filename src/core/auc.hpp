// Area under the ROC curve of a score, weighted, ties counted half.
#pragma once

#include <cstddef>

namespace quorvex::core {

struct AucResult {
    // NaN when a class has no weight (or no row is left).
    double statistic = 0.0;
    // Position of the first row whose target is neither 0 nor 1 (nor
    // missing), or of the first negative weight; -1 when all rows are fine.
    long long bad_target = -1;
    long long bad_weight = -1;
};

// The probability that an event (target 1) scores higher than a non-event
// (target 0), each pair weighted by the product of the rows' weights and a tie
// counted half: the weighted Mann-Whitney statistic, equal to the trapezoidal
// area under the weighted ROC curve. Rows with a missing target, score or
// weight are left out; `weight` null means weight 1 everywhere.
AucResult auc_statistic(const double* target, const double* score, const double* weight, std::size_t n);

}  // namespace quorvex::core
