// The rows of a score kept by a "top or bottom n" cut.
#pragma once

#include <cstddef>
#include <vector>

namespace quorvex::core {

// Positions of the rows ordered by descending score with a stable sort
// (equal scores keep their row order, missing scores come last), then cut:
// count >= 0 keeps the first `count` of that order, count < 0 the last
// |count| (still in descending order). A count beyond n keeps every row.
std::vector<std::size_t> cut_by_score(const double* score, std::size_t n, long long count);

}  // namespace quorvex::core
