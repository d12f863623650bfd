#include "core/auc.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace quorvex::core {

AucResult auc_statistic(const double* target, const double* score, const double* weight, std::size_t n) {
    AucResult r;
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
    if (!(all_event > 0.0) || !(all_unevent > 0.0)) {
        r.statistic = std::numeric_limits<double>::quiet_NaN();
        return r;
    }
    std::sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) { return score[a] < score[b]; });
    // Walk the groups of equal scores from the lowest: each event outranks the
    // non-events of every earlier group and ties with those of its own.
    double unevent_below = 0.0, area = 0.0;
    for (std::size_t k = 0; k < rows.size();) {
        double event = 0.0, unevent = 0.0;
        std::size_t end = k;
        for (; end < rows.size() && score[rows[end]] == score[rows[k]]; ++end) {
            std::size_t i = rows[end];
            double w = weight ? weight[i] : 1.0;
            (target[i] == 1.0 ? event : unevent) += w;
        }
        area += event * (unevent_below + 0.5 * unevent);
        unevent_below += unevent;
        k = end;
    }
    r.statistic = area / (all_event * all_unevent);
    return r;
}

}  // namespace quorvex::core
