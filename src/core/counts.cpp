#include "core/counts.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <type_traits>

namespace quorvex::core {

namespace {

template <class T>
WeightedCounts<T> count(const T* x, const double* w, std::size_t n) {
    WeightedCounts<T> out;
    std::vector<std::size_t> order;
    order.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double wi = w ? w[i] : 1.0;
        out.total += wi;
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(x[i])) {
                out.has_missing = true;
                out.missing_sum += wi;
                continue;
            }
        }
        order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t i = order[k];
        const double wi = w ? w[i] : 1.0;
        if (out.values.empty() || !(out.values.back() == x[i])) {
            out.values.push_back(x[i]);
            out.sums.push_back(wi);
        } else {
            out.sums.back() += wi;
        }
    }
    return out;
}

}  // namespace

WeightedCounts<double> weighted_counts(const double* x, const double* w, std::size_t n) { return count(x, w, n); }

WeightedCounts<std::int64_t> weighted_counts(const std::int64_t* x, const double* w, std::size_t n) {
    return count(x, w, n);
}

}  // namespace quorvex::core
