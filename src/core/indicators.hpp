// The indicators of the variable filter that are computed from rows or from
// bin shares: the weighted share of missing values of a column, the
// population stability index of two bin distributions and the coefficient of
// variation of a few values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvex::core {

// The share that replaces a bin share of 0 (or a bin one side lacks) in PSI.
inline constexpr double psi_zero_share = 1e-6;

// Σ w over the rows whose value is missing (NaN) / Σ w over all rows. A row
// with a missing weight counts on neither side; w null weighs every row 1.
// NaN when no row counts or the weights sum to 0.
double missing_share(const double* values, const double* w, std::size_t n);

// The same with the missing rows flagged (non-zero) in `missing`.
double flagged_share(const std::uint8_t* missing, const double* w, std::size_t n);

// Σ (a - e) ln(a / e) over n bins, e the expected (reference) share and a the
// actual one; a share that is 0 or NaN (a bin the side lacks) counts as
// psi_zero_share.
double psi(const double* expected, const double* actual, std::size_t n);

// Population standard deviation (ddof 0) / mean of the values that are not
// NaN; NaN when fewer than two values count.
double coefficient_of_variation(const double* values, std::size_t n);

}  // namespace quorvex::core
