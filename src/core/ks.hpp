// Kolmogorov-Smirnov statistic of a score between events and non-events.
#pragma once

#include <cstddef>

namespace quorvex::core {

struct KsResult {
    double statistic = 0.0;
    // Position of the first row whose target is neither 0 nor 1 (nor
    // missing), or of the first negative weight; -1 when all rows are fine.
    long long bad_target = -1;
    long long bad_weight = -1;
};

// The largest distance between the weighted distribution functions of the
// score among events (target 1) and non-events (target 0), taken after each
// group of equal scores. Rows with a missing target, score or weight are left
// out; `weight` null means weight 1 everywhere. When one class has no weight
// the statistic is 0 (the score separates nothing).
KsResult ks_statistic(const double* target, const double* score, const double* weight, std::size_t n);

}  // namespace quorvex::core
