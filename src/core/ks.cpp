#include "core/ks.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace quorvex::core {

KsResult ks_statistic(const double* target, const double* score, const double* weight, std::size_t n) {
    KsResult r;
    std::vector<std::size_t> rows;
    rows.reserve(n);
    double all_event = 0.0, all_unevent = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double y = target[i], s = score[i], w = weight ? weight[i] : 1.0;
        if (std::isnan(y) || std::isnan(s) || std::isnan(w)) continue;
        if (y != 0.0 && y != 1.0) {
            r.bad_target = static_cast<long long>(i);
            return r;
        }
        if (w < 0.0) {
            r.bad_weight = static_cast<long long>(i);
            return r;
        }
        (y == 1.0 ? all_event : all_unevent) += w;
        rows.push_back(i);
    }
    if (all_event <= 0.0 || all_unevent <= 0.0) return r;
    std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) { return score[a] < score[b]; });
    double event = 0.0, unevent = 0.0, best = 0.0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        std::size_t i = rows[k];
        double w = weight ? weight[i] : 1.0;
        (target[i] == 1.0 ? event : unevent) += w;
        bool group_ends = k + 1 == rows.size() || score[rows[k + 1]] != score[i];
        if (group_ends) best = std::max(best, std::fabs(event / all_event - unevent / all_unevent));
    }
    r.statistic = best;
    return r;
}

}  // namespace quorvex::core
