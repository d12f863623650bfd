#include "core/scored.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/pairs.hpp"

namespace quorvex::core {

SortedScores sort_scores(const double* target, const double* score, const double* weight, std::size_t n) {
    SortedScores s;
    s.rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double y = target[i], v = score[i], w = weight ? weight[i] : 1.0;
        if (std::isnan(y) || std::isnan(v) || std::isnan(w)) continue;
        if (y != 0.0 && y != 1.0) {
            s.bad_target = static_cast<long long>(i);
            s.rows.clear();
            return s;
        }
        if (w < 0.0) {
            s.bad_weight = static_cast<long long>(i);
            s.rows.clear();
            return s;
        }
        const bool event = y == 1.0;
        (event ? s.events : s.unevents) += w;
        s.rows.push_back({v, w, event});
    }
    std::sort(s.rows.begin(), s.rows.end(), [](const ScoredRow& a, const ScoredRow& b) { return a.score < b.score; });
    return s;
}

double sorted_auc(const SortedScores& s, bool events_low) {
    if (!s.two_classes()) return std::numeric_limits<double>::quiet_NaN();
    // Walking away from the side where events should lie, each event
    // outranks the non-events of every earlier group and ties with those of
    // its own.
    double unevent_before = 0.0, area = 0.0;
    for_each_tie_group(s.rows, events_low, [&](double event, double unevent) {
        area += event * (unevent_before + 0.5 * unevent);
        unevent_before += unevent;
    });
    return area / (s.events * s.unevents);
}

double score_auc(const double* target, const double* score, const double* weight, std::size_t n) {
    std::vector<double> y, x, w;
    bool missing = false;
    for (std::size_t i = 0; i < n && !missing; ++i) missing = std::isnan(target[i]) || std::isnan(score[i]);
    if (missing) {
        for (std::size_t i = 0; i < n; ++i) {
            if (std::isnan(target[i]) || std::isnan(score[i])) continue;
            y.push_back(target[i]);
            x.push_back(score[i]);
            if (weight) w.push_back(weight[i]);
        }
        target = y.data();
        score = x.data();
        if (weight) weight = w.data();
        n = y.size();
    }
    PairTally pairs;
    pair_tally(score, target, weight, n, 2, pairs);
    double events = 0.0, unevents = 0.0;
    for (std::size_t k = 0; k < pairs.x.size(); ++k) (pairs.y[k] == 1.0 ? events : unevents) += pairs.w[k];
    if (!(events > 0.0 && unevents > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    // The pairs run by ascending score, then target: a score's groups are side by side.
    double unevent_before = 0.0, area = 0.0;
    for (std::size_t k = 0; k < pairs.x.size();) {
        const double v = pairs.x[k];
        double event = 0.0, unevent = 0.0;
        for (; k < pairs.x.size() && pairs.x[k] == v; ++k) (pairs.y[k] == 1.0 ? event : unevent) += pairs.w[k];
        area += event * (unevent_before + 0.5 * unevent);
        unevent_before += unevent;
    }
    return area / (events * unevents);
}

double sorted_ks(const SortedScores& s) {
    if (!s.two_classes()) return std::numeric_limits<double>::quiet_NaN();
    double event = 0.0, unevent = 0.0, best = 0.0;
    for_each_tie_group(s.rows, false, [&](double e, double u) {
        event += e;
        unevent += u;
        best = std::max(best, std::fabs(event / s.events - unevent / s.unevents));
    });
    return best;
}

}  // namespace quorvex::core
