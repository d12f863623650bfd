/*
 * Feeds each row whose value and weight are both present into one RunningMean, in row order, and
 * returns its quotient.
 */
#include "core/mean.hpp"

#include <cmath>

namespace quorvex::core {

double weighted_mean(const double* y, const double* w, std::size_t n) {
    RunningMean m;
    for (std::size_t i = 0; i < n; ++i) {
        const double wi = w ? w[i] : 1.0;
        if (std::isnan(y[i]) || std::isnan(wi)) continue;
        m.add(y[i], wi);
    }
    // For example, y = {1, NaN, 3} with w null skips row 1, giving (1 + 3) / 2 = 2.
    return m.value();
}

}  // namespace quorvex::core
