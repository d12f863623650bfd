// Weighted means summed left to right in row order: the event rate of a part
// of a data set, recomputed from scratch or kept up to date row by row.
#pragma once

#include <cstddef>

namespace quorvex::core {

// Running Σ y·w and Σ w over rows added one at a time; value() is their
// quotient (NaN while Σ w is 0). Adding rows in a part's order gives exactly
// what weighted_mean gives over that part.
struct RunningMean {
    double sum_yw = 0.0;
    double sum_w = 0.0;

    void add(double y, double w) {
        sum_yw += y * w;
        sum_w += w;
    }
    double value() const { return sum_yw / sum_w; }
};

// Σ y·w / Σ w over the rows whose value and weight are both present (not
// NaN), summed in row order; w null weighs every row 1 (the plain mean).
// NaN when no row counts or the weights sum to 0.
double weighted_mean(const double* y, const double* w, std::size_t n);

}  // namespace quorvex::core
