/*
 * Scores tuning trials and keeps the lowest losses: tuning_loss gives each trial's loss,
 * admit_candidate decides its place in the kept list, and loss_order ranks losses with NaN last.
 */
#include "core/candidates.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quorvex::core {

double tuning_loss(bool ks, double train, double val, double variance_level, double base_auc) {
    const double gap = std::fabs(train - val);
    // Example for ks: train 0.5, val 0.4 and variance_level 1 give gap 0.1, score 0.3 and loss
    // 0.7.
    const double score = ks ? val * variance_level - gap : (val - base_auc) * variance_level - gap;
    return 1.0 - score;
}

Admit admit_candidate(double m, const std::vector<double>& kept, std::size_t capacity) {
    if (kept.size() < capacity) return Admit::Append;
    if (kept.empty()) return Admit::Reject;
    const double worst = kept.back();
    if (std::isnan(worst)) return Admit::ReplaceLast;
    if (std::isnan(m)) return Admit::Reject;
    return m > worst ? Admit::Reject : Admit::ReplaceLast;
}

std::vector<std::size_t> loss_order(const std::vector<double>& losses) {
    std::vector<std::size_t> order(losses.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const bool na = std::isnan(losses[a]), nb = std::isnan(losses[b]);
        // A NaN sorts after every number and two NaNs compare equal, so they keep their order.
        if (na || nb) return !na && nb;
        return losses[a] < losses[b];
    });
    return order;
}

}  // namespace quorvex::core
