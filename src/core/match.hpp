// Matching a column of values to the bins of a bin list, straight to integer
// codes. Special-value members take their values first (in their order), then
// interval members (in their order): the first member that takes a value wins.
//
// Every member decides by comparing a value with a few numbers (interval
// bounds, special numbers), so the outcome is the same for all values that
// compare alike with all of those numbers. The matcher sorts the numbers once,
// settles the winning member for each point and each open gap between them,
// and then finds a value's code by a binary search among the numbers: no
// member is looked at per row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/labels.hpp"

namespace quorvex::core {

// The code of a value no member takes.
constexpr std::int64_t kNoBin = -1;

// Least and greatest value of a column; `found` false when there is none.
struct Extremes {
    bool found = false;
    double min = 0;
    double max = 0;
};

// What one pass over a column tells before matching: how many values are
// missing, and the extremes of the values that are neither missing nor one of
// the special numbers (the values left for the intervals).
struct ColumnScan {
    std::size_t missing = 0;
    Extremes free;
};
ColumnScan scan_column(const double* x, std::size_t n, const std::vector<double>& special_numbers);

class BinMatcher {
  public:
    // `specials` and `intervals` in precedence order, each with the code it
    // gives; `missing_code` is the code of a missing value (kNoBin: none).
    // Interval bounds are compared as in a list of the given direction.
    BinMatcher(const std::vector<std::pair<SpecialValues, std::int64_t>>& specials, std::int64_t missing_code,
               const std::vector<std::pair<Interval, std::int64_t>>& intervals, bool ascending);

    std::int64_t code_of(double x) const;

    // codes[i] = code_of(x[i]); returns the position of the first value no
    // member takes (n when every value has a bin).
    std::size_t assign(const double* x, std::size_t n, std::int64_t* codes) const;

  private:
    // The distinct numbers, ascending, padded with +inf to 2^depth_ - 1
    // entries plus one, so that a branch-free search of fixed depth finds the
    // count of numbers below a value.
    std::vector<double> points_;
    std::size_t count_ = 0;  // distinct numbers before the padding
    int depth_ = 0;
    // Code of each slot: gap 0, point 0, gap 1, ..., point m-1, gap m; the
    // slots of the padding repeat the code of gap m.
    std::vector<std::int64_t> slot_code_;
    std::int64_t missing_code_;
};

}  // namespace quorvex::core
