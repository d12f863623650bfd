/*
 * Delegates the row checks and ordering to sort_scores and the area to sorted_auc; failing checks
 * leave the statistic at 0.
 */
#include "core/auc.hpp"

#include "core/scored.hpp"

namespace quorvex::core {

AucResult auc_statistic(const double* target, const double* score, const double* weight, std::size_t n) {
    SortedScores s = sort_scores(target, score, weight, n);
    AucResult r;
    r.bad_target = s.bad_target;
    r.bad_weight = s.bad_weight;
    if (s.ok()) r.statistic = sorted_auc(s);
    return r;
}

}  // namespace quorvex::core
