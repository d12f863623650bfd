// The stratified train/test placement: rows grouped into strata by an integer
// key, large strata split by a random sample of the test share, the rows of
// small strata placed one at a time so that the weighted event rates of the
// two parts stay level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace quorvex::core {

// Rows grouped by key: the rows of stratum s are order[start[s]] up to
// order[start[s + 1]] - 1, strata in ascending key order, rows of a stratum
// in row order (a stable sort).
struct Strata {
    std::vector<std::size_t> order;
    std::vector<std::size_t> start;  // one more entry than there are strata

    std::size_t count() const { return start.empty() ? 0 : start.size() - 1; }
    std::size_t size(std::size_t s) const { return start[s + 1] - start[s]; }
};

// Keys must lie in [0, key_count).
Strata stratify(const std::int64_t* key, std::size_t n, std::size_t key_count);

// A stratum of more rows than this is sampled; smaller ones are placed row by
// row: the smallest whole number not below 1 / test_size.
double small_stratum_limit(double test_size);

// Test rows of a sampled stratum of n rows: test_size · n rounded to the
// nearest whole number, halves to even.
std::size_t sample_size(double test_size, std::size_t n);

struct Placement {
    std::vector<std::size_t> train;  // row positions in part order
    std::vector<std::size_t> test;
};

// Callbacks of the placement, called in visiting order:
// sample(n, k): k distinct positions out of 0 .. n - 1, in the order drawn;
// tie(): a whole number from 0 to 9, drawn when the two rates are equal.
using SampleDraw = std::function<std::vector<std::size_t>(std::size_t n, std::size_t k)>;
using TieDraw = std::function<long long()>;

// Visits the strata in order. A large stratum sends its sampled rows, in the
// order drawn, to test and its other rows, in row order, to train. A row of a
// small stratum goes to the part that holds no row yet (train first);
// otherwise, with r_train and r_test the weighted event rates of the parts as
// they stand: to train when r_train > r_test and the row is a non-event, or
// r_train < r_test and it is an event, or the rates are equal and tie() is
// below (1 - test_size) · 10; else to test.
// y: 0 or 1 per row; w: weights, or null for 1 per row.
Placement place_rows(const Strata& strata, const std::uint8_t* y, const double* w, double test_size,
                     const SampleDraw& sample, const TieDraw& tie);

}  // namespace quorvex::core
