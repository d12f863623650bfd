/*
 * Counts a double or int64 column by weight. One pass adds every weight to total and, for doubles,
 * records NaN rows and their weight. Tally then supplies the distinct values and their sums,
 * through tally_present when a NaN was seen and tally otherwise. For int64 columns, has_missing
 * stays false.
 */
#include "core/counts.hpp"

#include "core/tally.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <type_traits>

namespace quorvex::core {

namespace {

template <class T>
WeightedCounts<T> count(const T* x, const double* w, std::size_t n) {
    WeightedCounts<T> out;
    for (std::size_t i = 0; i < n; ++i) {
        // A null w makes every row weigh 1.
        const double wi = w ? w[i] : 1.0;
        out.total += wi;
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(x[i])) {
                out.has_missing = true;
                out.missing_sum += wi;
            }
        }
    }
    // Each value's weights are added in row order.
    Tally<T> t;
    if constexpr (std::is_floating_point_v<T>) {
        t = out.has_missing ? tally_present(x, w, n) : tally(x, w, n);
    } else {
        t = tally(x, w, n);
    }
    out.values = std::move(t.values);
    out.sums = std::move(t.sums);
    return out;
}

}  // namespace

WeightedCounts<double> weighted_counts(const double* x, const double* w, std::size_t n) { return count(x, w, n); }

WeightedCounts<std::int64_t> weighted_counts(const std::int64_t* x, const double* w, std::size_t n) {
    return count(x, w, n);
}

}  // namespace quorvex::core
