// Weighted counting of the distinct values of a column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvex::core {

// The distinct values of a column in ascending order, each with the sum of
// the weights of its rows; missing values (NaN) form one group of their own,
// reported apart and placed last by callers.
template <class T>
struct WeightedCounts {
    std::vector<T> values;
    std::vector<double> sums;
    bool has_missing = false;
    double missing_sum = 0;
    double total = 0;  // sum of every weight, missing rows included
};

// w may be null (every row weighs 1).
WeightedCounts<double> weighted_counts(const double* x, const double* w, std::size_t n);
WeightedCounts<std::int64_t> weighted_counts(const std::int64_t* x, const double* w, std::size_t n);

}  // namespace quorvex::core
