/*
 * Sums weights strictly below and above the point; a NaN value or point fails both comparisons,
 * and NaN weights are skipped.
 */
#include "core/sides.hpp"

#include <cmath>

namespace quorvex::core {

Sides side_weights(const double* x, const double* w, std::size_t n, double point) {
    Sides s;
    for (std::size_t i = 0; i < n; ++i) {
        double weight = w ? w[i] : 1.0;
        if (std::isnan(weight)) continue;
        if (x[i] < point) s.below += weight;
        else if (x[i] > point) s.above += weight;
    }
    return s;
}

}  // namespace quorvex::core
