/*
 * Ranks row positions by score and keeps one end of that ranking; a stable sort of the positions
 * keeps tied rows in row order.
 */
#include "core/rowcut.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quorvex::core {

std::vector<std::size_t> cut_by_score(const double* score, std::size_t n, long long count) {
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [score](std::size_t a, std::size_t b) {
        const bool a_nan = std::isnan(score[a]), b_nan = std::isnan(score[b]);
        if (a_nan || b_nan) return !a_nan && b_nan;
        return score[a] > score[b];
    });
    const std::size_t keep = std::min<std::size_t>(n, static_cast<std::size_t>(count < 0 ? -count : count));
    if (count >= 0) {
        order.resize(keep);
    } else {
        // With n = 5 and count = -2, keep is 2 and the first 3 positions are dropped, leaving the
        // last two of the order.
        order.erase(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n - keep));
    }
    return order;
}

}  // namespace quorvex::core
