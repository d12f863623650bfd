// Weighted counting per bin, weight of evidence and information value, and
// the small array passes the bin-statistics and WOE code needs: numbering
// distinct keys, gathering per-bin values back onto rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvex::core {

// The substitute for a zero count in WOE and IV.
inline constexpr double woe_zero_count = 0.001;

// ln((bin_event / all_event) / (bin_unevent / all_unevent)), each argument
// equal to zero (either sign) replaced by 0.001 first. Negative quotients and
// NaN inputs give NaN; nothing is checked.
double woe(double bin_event, double all_event, double bin_unevent, double all_unevent);

// (event share - non-event share) * woe, with the same zero substitution.
double iv_term(double bin_event, double all_event, double bin_unevent, double all_unevent);

// numpy.around(v, decimals): scale, round half to even, scale back.
double round_half_even(double v, int decimals);

// Weighted sums per bin. `codes[i]` is the bin of row i (0 .. n_bins-1, or a
// negative number for a row that belongs to no bin).
struct BinSums {
    std::vector<double> count;  // sum of weights of the counted rows
    std::vector<double> event;  // sum of weight * target of the counted rows
    std::vector<std::size_t> rows;   // rows of each bin, whatever their weight and target
    std::vector<std::size_t> first;  // first row of each bin (n for a bin without rows)
    double total_weight = 0;    // sum of all non-missing weights (every row)
    double total_event = 0;     // sum of all non-missing weight * target (every row)
};

// Without a target (`target` null) a row counts when its weight is not
// missing; with one, when neither its weight nor its target is missing.
// The totals are left at 0 unless `totals` (they are the same for every
// column of a data set: callers that count many columns take them once).
BinSums count_bins(const std::int64_t* codes, const double* weight, const double* target, std::size_t n,
                   std::size_t n_bins, bool totals = true);

// Numbers the distinct keys in order of first appearance: codes[i] = number
// of keys[i]; returns the first position of each distinct key.
std::vector<std::size_t> factorize(const std::uintptr_t* keys, std::size_t n, std::int64_t* codes);

// out[i] = table[codes[i]] (NaN for a negative code).
void gather(const std::int64_t* codes, std::size_t n, const double* table, double* out);

// out[i] = table[codes[i]] for integer tables (-1 for a negative code).
void gather(const std::int64_t* codes, std::size_t n, const std::int64_t* table, std::int64_t* out);

}  // namespace quorvex::core
