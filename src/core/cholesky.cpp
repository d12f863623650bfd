/*
 * Computes the lower factor column by column. Each pivot is the diagonal entry of A minus the
 * squares of the row's earlier factor entries, and the entries below it are their reduced values
 * divided by the pivot's root.
 */
#include "core/cholesky.hpp"

#include <algorithm>
#include <cmath>

namespace quorvex::core {

bool cholesky(const double* A, std::size_t p, double* L, double& smallest) {
    std::fill(L, L + p * p, 0.0);
    // With p 0 the loop never runs, so the call returns true with smallest 1.
    smallest = 1.0;
    for (std::size_t j = 0; j < p; ++j) {
        double d = A[j * p + j];
        for (std::size_t m = 0; m < j; ++m) d -= L[j * p + m] * L[j * p + m];
        const double diag = A[j * p + j];
        if (!(d > 0) || !std::isfinite(d) || !(diag > 0)) {
            smallest = 0.0;
            return false;
        }
        // For example, a diagonal entry 4 whose pivot is reduced to 1 gives a ratio of 0.25.
        smallest = std::min(smallest, d / diag);
        const double root = std::sqrt(d);
        L[j * p + j] = root;
        for (std::size_t i = j + 1; i < p; ++i) {
            double s = A[i * p + j];
            for (std::size_t m = 0; m < j; ++m) s -= L[i * p + m] * L[j * p + m];
            L[i * p + j] = s / root;
        }
    }
    return true;
}

}  // namespace quorvex::core
