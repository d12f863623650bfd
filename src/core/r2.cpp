/*
 * Computes the weighted coefficient of determination in two passes over the rows: the first finds
 * the weighted mean of the target, and the second sums the squared residuals and the squared
 * spread about that mean.
 */
#include "core/r2.hpp"

#include <cmath>
#include <limits>

namespace quorvex::core {

double r2_statistic(const double* target, const double* prediction, const double* weight, std::size_t n) {
    double total = 0.0, weighted_sum = 0.0;
    std::size_t rows = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double y = target[i], p = prediction[i], w = weight ? weight[i] : 1.0;
        if (std::isnan(y) || std::isnan(p) || std::isnan(w)) continue;
        total += w;
        weighted_sum += w * y;
        ++rows;
    }
    if (rows < 2 || !(total > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    const double mean = weighted_sum / total;
    double residual = 0.0, spread = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double y = target[i], p = prediction[i], w = weight ? weight[i] : 1.0;
        // Skipping exactly the rows the first pass skipped keeps the mean and both sums over one
        // set of rows.
        if (std::isnan(y) || std::isnan(p) || std::isnan(w)) continue;
        residual += w * (y - p) * (y - p);
        spread += w * (y - mean) * (y - mean);
    }
    if (spread == 0.0) return residual == 0.0 ? 1.0 : 0.0;
    return 1.0 - residual / spread;
}

}  // namespace quorvex::core
