// Distinct values of a column by hashing: one pass over the rows, then a sort
// of the distinct values only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvex::core {

// The distinct values of x in ascending order, each with the sum of its rows'
// weights (1 per row when w is null) added in row order. Equal values (0.0
// and -0.0 too) form one group, shown by the value of its first row. x must
// hold no NaN.
template <class T>
struct Tally {
    std::vector<T> values;
    std::vector<double> sums;
};

Tally<double> tally(const double* x, const double* w, std::size_t n);
Tally<std::int64_t> tally(const std::int64_t* x, const double* w, std::size_t n);

// The same over the rows of x that are not NaN (the others are passed over).
Tally<double> tally_present(const double* x, const double* w, std::size_t n);

}  // namespace quorvex::core
