// The Cholesky factor of a small symmetric positive definite matrix.
#pragma once

#include <cstddef>

namespace quorvex::core {

// L (lower, row-major, p x p, every entry written) with A = L L' for the
// symmetric p x p matrix A (row-major; its lower triangle is read).
// `smallest` gets the smallest pivot relative to its diagonal entry of A,
// 1 - R^2 of a column on the ones before it. False, with `smallest` 0, at the
// first pivot that is not positive and finite (or whose diagonal entry is
// not positive).
bool cholesky(const double* A, std::size_t p, double* L, double& smallest);

}  // namespace quorvex::core
