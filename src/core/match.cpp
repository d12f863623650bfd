#include "core/match.hpp"

#include <cmath>

namespace quorvex::core {

void take_specials(const double* x, std::size_t n,
                   const std::vector<std::pair<SpecialValues, std::int32_t>>& rules, std::int32_t* member) {
    if (rules.empty()) return;
    for (std::size_t i = 0; i < n; ++i) {
        if (member[i] != kUntaken) continue;
        for (const auto& [sv, target] : rules) {
            if (special_takes(sv, x[i])) {
                member[i] = target;
                break;
            }
        }
    }
}

Extremes untaken_extremes(const double* x, std::size_t n, const std::int32_t* member) {
    Extremes e;
    for (std::size_t i = 0; i < n; ++i) {
        if (member[i] != kUntaken || std::isnan(x[i])) continue;
        if (!e.found) {
            e.found = true;
            e.min = e.max = x[i];
        } else {
            if (x[i] < e.min) e.min = x[i];
            if (x[i] > e.max) e.max = x[i];
        }
    }
    return e;
}

std::size_t take_missing(const double* x, std::size_t n, std::int32_t target, std::int32_t* member) {
    std::size_t taken = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (member[i] == kUntaken && std::isnan(x[i])) {
            member[i] = target;
            ++taken;
        }
    }
    return taken;
}

void take_intervals(const double* x, std::size_t n, const std::vector<std::pair<Interval, std::int32_t>>& rules,
                    bool ascending, std::int32_t* member) {
    if (rules.empty()) return;
    for (std::size_t i = 0; i < n; ++i) {
        if (member[i] != kUntaken) continue;
        const double v = x[i];
        for (const auto& [iv, target] : rules) {
            if (interval_takes(iv, ascending, v)) {
                member[i] = target;
                break;
            }
        }
    }
}

std::size_t first_untaken(const std::int32_t* member, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (member[i] == kUntaken) return i;
    return n;
}

}  // namespace quorvex::core
