/*
 * Sorts the rows once through sort_scores and copies its bad-row positions. The statistic is taken
 * only when the sorted scores report ok and both classes are present; otherwise it stays 0.
 */
#include "core/ks.hpp"

#include "core/scored.hpp"

namespace quorvex::core {

KsResult ks_statistic(const double* target, const double* score, const double* weight, std::size_t n) {
    SortedScores s = sort_scores(target, score, weight, n);
    KsResult r;
    r.bad_target = s.bad_target;
    r.bad_weight = s.bad_weight;
    if (s.ok() && s.two_classes()) r.statistic = sorted_ks(s);
    return r;
}

}  // namespace quorvex::core
