// Matching a column of values to the members of a bin list. Rows are labelled
// with the index of the member that takes them (-1: not taken yet); each step
// only looks at rows no earlier member took, and within a step the first
// member in order wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/labels.hpp"

namespace quorvex::core {

constexpr std::int32_t kUntaken = -1;

// Special-value members, in order: a row still untaken whose value a member's
// literals hold (NaN for a None member) takes that member.
void take_specials(const double* x, std::size_t n,
                   const std::vector<std::pair<SpecialValues, std::int32_t>>& rules, std::int32_t* member);

// Least and greatest value of the untaken rows, NaN skipped; `found` false
// when no such row exists.
struct Extremes {
    bool found = false;
    double min = 0;
    double max = 0;
};
Extremes untaken_extremes(const double* x, std::size_t n, const std::int32_t* member);

// Every untaken NaN row takes `target`; returns how many did.
std::size_t take_missing(const double* x, std::size_t n, std::int32_t target, std::int32_t* member);

// Interval members, in order, compared as in a list of the given direction.
void take_intervals(const double* x, std::size_t n, const std::vector<std::pair<Interval, std::int32_t>>& rules,
                    bool ascending, std::int32_t* member);

// Position of the first untaken row, n when every row is taken.
std::size_t first_untaken(const std::int32_t* member, std::size_t n);

}  // namespace quorvex::core
