#include "core/match.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvex::core {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The first value of the column equal to v (v a zero): its sign is the one
// the extremes keep, since a scan that only replaces an extreme by a strictly
// smaller or larger value keeps the first of equal values.
double first_equal(const double* x, std::size_t n, double v) {
    for (std::size_t i = 0; i < n; ++i)
        if (x[i] == v) return x[i];
    return v;
}

// Four independent lanes, free of branches: NaN never compares below or
// above, a special number is turned into NaN first, and which of equal zeros
// a lane keeps is settled after.
template <bool Specials>
ColumnScan scan_lanes(const double* x, std::size_t n, const std::vector<double>& special_numbers) {
    constexpr std::size_t kLanes = 4;
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    double lo[kLanes], hi[kLanes];
    std::size_t miss[kLanes] = {}, free[kLanes] = {};
    std::fill(lo, lo + kLanes, kInf);
    std::fill(hi, hi + kLanes, -kInf);
    auto step = [&](std::size_t l, double v) {
        double u = v;
        if constexpr (Specials) {
            bool special = false;
            for (double s : special_numbers) special |= v == s;
            u = special ? kNaN : v;
            free[l] += u == u;
        }
        miss[l] += v != v;
        lo[l] = u < lo[l] ? u : lo[l];
        hi[l] = u > hi[l] ? u : hi[l];
    };
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (std::size_t l = 0; l < kLanes; ++l) step(l, x[i + l]);
    for (; i < n; ++i) step(0, x[i]);
    ColumnScan scan;
    std::size_t found = 0;
    for (std::size_t l = 0; l < kLanes; ++l) {
        scan.missing += miss[l];
        found += free[l];
        lo[0] = lo[l] < lo[0] ? lo[l] : lo[0];
        hi[0] = hi[l] > hi[0] ? hi[l] : hi[0];
    }
    if constexpr (!Specials) found = n - scan.missing;
    if (found > 0) {
        // A zero extreme is never a special number (a special 0 takes both zeros).
        scan.free.found = true;
        scan.free.min = lo[0] == 0 ? first_equal(x, n, lo[0]) : lo[0];
        scan.free.max = hi[0] == 0 ? first_equal(x, n, hi[0]) : hi[0];
    }
    return scan;
}

}  // namespace

ColumnScan scan_column(const double* x, std::size_t n, const std::vector<double>& special_numbers) {
    if (special_numbers.empty()) return scan_lanes<false>(x, n, special_numbers);
    return scan_lanes<true>(x, n, special_numbers);
}

BinMatcher::BinMatcher(const std::vector<std::pair<SpecialValues, std::int64_t>>& specials,
                       std::int64_t missing_code, const std::vector<std::pair<Interval, std::int64_t>>& intervals,
                       bool ascending)
    : missing_code_(missing_code) {
    for (const auto& [sv, code] : specials)
        for (double v : sv.numbers)
            if (!std::isnan(v)) points_.push_back(v);
    for (const auto& [iv, code] : intervals) {
        if (!std::isnan(iv.first)) points_.push_back(iv.first);
        if (!std::isnan(iv.second)) points_.push_back(iv.second);
    }
    std::sort(points_.begin(), points_.end());
    points_.erase(std::unique(points_.begin(), points_.end()), points_.end());  // -0.0 and 0.0 are one point
    count_ = points_.size();

    // A bound stands for its point slot; a slot compares with it as any value
    // of the slot compares with the bound.
    auto slot_of_point = [&](double v) {
        const auto j = static_cast<std::size_t>(std::lower_bound(points_.begin(), points_.end(), v) - points_.begin());
        return static_cast<double>(2 * j + 1);
    };
    std::vector<std::pair<Interval, std::int64_t>> ranked;
    for (const auto& [iv, code] : intervals) {
        if (std::isnan(iv.first) || std::isnan(iv.second)) continue;  // takes no value
        Interval r = iv;
        r.first = slot_of_point(iv.first);
        r.second = slot_of_point(iv.second);
        ranked.emplace_back(r, code);
    }

    const std::size_t slots = 2 * count_ + 1;
    for (std::size_t s = 0; s < slots; ++s) {
        std::int64_t code = kNoBin;
        if (s % 2 == 1) {
            const double v = points_[s / 2];
            for (const auto& [sv, c] : specials) {
                if (std::find(sv.numbers.begin(), sv.numbers.end(), v) != sv.numbers.end()) {
                    code = c;
                    break;
                }
            }
        }
        if (code == kNoBin) {
            for (const auto& [r, c] : ranked) {
                if (interval_takes(r, ascending, static_cast<double>(s))) {
                    code = c;
                    break;
                }
            }
        }
        slot_code_.push_back(code);
    }

    // Padding: +inf up to 2^depth - 1 numbers, and one more so that the
    // equality test after the search never reads past the end. A value equal
    // to a padding +inf lies beyond every number: gap m.
    std::size_t cap = 1;
    while (cap < count_ + 1) {
        cap *= 2;
        ++depth_;
    }
    points_.resize(cap, kInf);
    slot_code_.resize(2 * cap + 1, slot_code_.back());
}

std::int64_t BinMatcher::code_of(double x) const {
    if (std::isnan(x)) return missing_code_;
    const auto lt = static_cast<std::size_t>(std::lower_bound(points_.begin(), points_.begin() + count_, x) -
                                             points_.begin());
    const std::size_t slot = 2 * lt + (lt < count_ && points_[lt] == x ? 1 : 0);
    return slot_code_[slot];
}

namespace {

// The search of fixed depth over the padded numbers: after it, `lo` is the
// count of numbers below v (NaN: 0, and its code is replaced anyway).
template <int Depth>
std::size_t assign_rows(const double* x, std::size_t n, const double* p, const std::int64_t* table,
                        std::int64_t missing_code, std::int64_t* codes) {
    bool unmatched = false;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = x[i];
        std::size_t lo = 0;
        for (int d = Depth - 1; d >= 0; --d) {
            const std::size_t step = std::size_t{1} << d;
            lo += step & (std::size_t{0} - static_cast<std::size_t>(p[lo + step - 1] < v));
        }
        const std::int64_t code = v != v ? missing_code : table[2 * lo + static_cast<std::size_t>(p[lo] == v)];
        codes[i] = code;
        unmatched |= code == kNoBin;
    }
    if (!unmatched) return n;
    return static_cast<std::size_t>(std::find(codes, codes + n, kNoBin) - codes);
}

}  // namespace

std::size_t BinMatcher::assign(const double* x, std::size_t n, std::int64_t* codes) const {
    const double* p = points_.data();
    const std::int64_t* t = slot_code_.data();
    switch (depth_) {
        case 0: return assign_rows<0>(x, n, p, t, missing_code_, codes);
        case 1: return assign_rows<1>(x, n, p, t, missing_code_, codes);
        case 2: return assign_rows<2>(x, n, p, t, missing_code_, codes);
        case 3: return assign_rows<3>(x, n, p, t, missing_code_, codes);
        case 4: return assign_rows<4>(x, n, p, t, missing_code_, codes);
        case 5: return assign_rows<5>(x, n, p, t, missing_code_, codes);
        case 6: return assign_rows<6>(x, n, p, t, missing_code_, codes);
        case 7: return assign_rows<7>(x, n, p, t, missing_code_, codes);
        default: break;
    }
    std::size_t gap = n;
    for (std::size_t i = 0; i < n; ++i) {
        codes[i] = code_of(x[i]);
        if (codes[i] == kNoBin && gap == n) gap = i;
    }
    return gap;
}

}  // namespace quorvex::core
