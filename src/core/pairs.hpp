// Rows condensed to their distinct (value, target) pairs: a model whose fit
// depends on the rows only through the weighted sums of each pair (a decision
// tree, a logistic regression) finds the same optimum on the pairs, weighted
// by their summed row weights, as on the rows themselves.
#pragma once

#include <cstddef>
#include <vector>

#include "core/tally.hpp"

namespace quorvex::core {

struct PairTally {
    std::vector<double> x;  // ascending, then by target
    std::vector<double> y;
    std::vector<double> w;  // summed weights (row counts when no weights are given)
};

// The pairs of the rows (x[i], y[i]), each with the sum of its rows' weights
// (1 per row when w is null) added in row order. Equal values (0.0 and -0.0
// too) form one value, shown by the value of the pair's first row; a row
// whose weight is missing (NaN) counts nowhere. Neither x nor y may hold NaN.
// Returns false, leaving `out` empty, when y holds more than `max_classes`
// distinct targets. One pass of hashing over the rows while their pairs are
// few; a stable radix sort of the rows by class and value once they are many.
bool pair_tally(const double* x, const double* y, const double* w, std::size_t n, std::size_t max_classes,
                PairTally& out);

// The two ways pair_tally counts, each on its own (the same result).
bool pair_tally(const double* x, const double* y, const double* w, std::size_t n, std::size_t max_classes,
                PairTally& out, TallyWay way);

}  // namespace quorvex::core
