/*
 * Implements the per-bin arithmetic behind WOE and IV. zero_guard feeds woe and iv_term.
 * count_bins dispatches to one of four count_rows instantiations, so the totals and target choices
 * are fixed at compile time. factorize numbers keys into dense codes, and gather maps per-bin
 * tables back onto rows through those codes.
 */
#include "core/binstats.hpp"

#include <cmath>
#include <limits>
#include <unordered_map>

namespace quorvex::core {

namespace {
// Only an exact zero, of either sign since -0.0 == 0.0, is replaced; a tiny nonzero count passes
// unchanged.
double zero_guard(double v) { return v == 0.0 ? woe_zero_count : v; }
}  // namespace

double woe(double bin_event, double all_event, double bin_unevent, double all_unevent) {
    double event_share = zero_guard(bin_event) / zero_guard(all_event);
    double unevent_share = zero_guard(bin_unevent) / zero_guard(all_unevent);
    return std::log(event_share / unevent_share);
}

double iv_term(double bin_event, double all_event, double bin_unevent, double all_unevent) {
    double be = zero_guard(bin_event), ae = zero_guard(all_event);
    double bu = zero_guard(bin_unevent), au = zero_guard(all_unevent);
    // Example: bin_event 0, all_event 10, bin_unevent 5, all_unevent 10 give shares 0.0001 and
    // 0.5, woe ln(0.0002) ≈ -8.517 and term ≈ 4.258; woe guards again, which leaves these nonzero
    // values as they are.
    return (be / ae - bu / au) * woe(be, ae, bu, au);
}

double round_half_even(double v, int decimals) {
    double scale = std::pow(10.0, decimals);
    // nearbyint rounds half to even under the default rounding mode: 0.125 with 2 decimals becomes
    // 12.5, then 12, then 0.12; a negative decimals rounds to tens or above.
    return std::nearbyint(v * scale) / scale;
}

namespace {

template <bool Totals, bool Target>
void count_rows(const std::int64_t* codes, const double* weight, const double* target, std::size_t n, BinSums& s) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t c = codes[i];
        // rows and first are counted before the weight test, so a row with a missing weight still
        // counts as a row of its bin.
        if (c >= 0 && s.rows[c]++ == 0) s.first[c] = i;
        const double w = weight[i];
        if (std::isnan(w)) continue;
        if constexpr (Totals) s.total_weight += w;
        if constexpr (!Target) {
            if (c >= 0) s.count[c] += w;
        } else {
            const double y = target[i];
            // wy is NaN when the target is missing, so total_event skips such a row while
            // total_weight above still holds its weight.
            const double wy = w * y;
            if constexpr (Totals) {
                if (!std::isnan(wy)) s.total_event += wy;
            }
            // A row without a bin or target is dropped only here, after the totals have taken it
            // in.
            if (std::isnan(y) || c < 0) continue;
            s.count[c] += w;
            s.event[c] += wy;
        }
    }
}

}  // namespace

BinSums count_bins(const std::int64_t* codes, const double* weight, const double* target, std::size_t n,
                   std::size_t n_bins, bool totals) {
    BinSums s;
    s.count.assign(n_bins, 0.0);
    s.event.assign(n_bins, 0.0);
    s.rows.assign(n_bins, 0);
    s.first.assign(n_bins, n);
    if (totals) {
        if (target) {
            count_rows<true, true>(codes, weight, target, n, s);
        } else {
            count_rows<true, false>(codes, weight, target, n, s);
        }
    } else if (target) {
        count_rows<false, true>(codes, weight, target, n, s);
    } else {
        count_rows<false, false>(codes, weight, target, n, s);
    }
    return s;
}

std::vector<std::size_t> factorize(const std::uintptr_t* keys, std::size_t n, std::int64_t* codes) {
    // Bin labels are few: a linear scan over the distinct keys seen so far
    // beats hashing until there are many of them.
    constexpr std::size_t scan_limit = 32;
    std::vector<std::size_t> first;
    std::vector<std::uintptr_t> distinct;
    std::unordered_map<std::uintptr_t, std::int64_t> seen;
    for (std::size_t i = 0; i < n; ++i) {
        std::uintptr_t k = keys[i];
        std::int64_t code = -1;
        // Up to 32 distinct keys are looked up by scan; from the 33rd on, the map is used.
        if (distinct.size() <= scan_limit) {
            for (std::size_t d = 0; d < distinct.size(); ++d) {
                if (distinct[d] == k) {
                    code = static_cast<std::int64_t>(d);
                    break;
                }
            }
        } else if (auto it = seen.find(k); it != seen.end()) {
            code = it->second;
        }
        if (code < 0) {
            code = static_cast<std::int64_t>(distinct.size());
            distinct.push_back(k);
            first.push_back(i);
            if (distinct.size() > scan_limit) {
                // When the 33rd key arrives the map is empty and takes all distinct keys at once;
                // after that each new key goes in alone.
                if (seen.empty())
                    for (std::size_t d = 0; d < distinct.size(); ++d) seen.emplace(distinct[d], d);
                else
                    seen.emplace(k, code);
            }
        }
        codes[i] = code;
    }
    return first;
}

void gather(const std::int64_t* codes, std::size_t n, const double* table, double* out) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = 0; i < n; ++i) out[i] = codes[i] < 0 ? nan : table[codes[i]];
}

void gather(const std::int64_t* codes, std::size_t n, const std::int64_t* table, std::int64_t* out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = codes[i] < 0 ? -1 : table[codes[i]];
}

}  // namespace quorvex::core
