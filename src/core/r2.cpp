#include "core/r2.hpp"

#include <cmath>
#include <limits>

namespace quorvex::core {

R2Result r2_statistic(const double* target, const double* prediction, const double* weight, std::size_t n) {
    R2Result r;
    double total = 0.0, weighted_sum = 0.0;
    std::size_t rows = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double y = target[i], p = prediction[i], w = weight ? weight[i] : 1.0;
        if (std::isnan(y) || std::isnan(p) || std::isnan(w)) continue;
        if (w < 0.0) {
            r.bad_weight = static_cast<long long>(i);
            return r;
        }
        total += w;
        weighted_sum += w * y;
        ++rows;
    }
    if (rows < 2 || !(total > 0.0)) {
        r.statistic = std::numeric_limits<double>::quiet_NaN();
        return r;
    }
    const double mean = weighted_sum / total;
    double residual = 0.0, spread = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double y = target[i], p = prediction[i], w = weight ? weight[i] : 1.0;
        if (std::isnan(y) || std::isnan(p) || std::isnan(w)) continue;
        residual += w * (y - p) * (y - p);
        spread += w * (y - mean) * (y - mean);
    }
    if (spread == 0.0) {
        r.statistic = residual == 0.0 ? 1.0 : 0.0;
    } else {
        r.statistic = 1.0 - residual / spread;
    }
    return r;
}

}  // namespace quorvex::core
