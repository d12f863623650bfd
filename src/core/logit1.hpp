// The logistic regression of a binary target on one variable, with an
// intercept and a squared-norm penalty on the slope only:
//
//   minimise  sum_k w_k * (log(1 + exp(a*x_k + b)) - y_k * (a*x_k + b)) + a^2 / (2*C)
//
// A two-parameter, strictly convex problem: Newton's method with a
// backtracking line search reaches its optimum to the last few digits in a
// handful of passes over the data, when the values are centred and scaled
// (the caller does that, scaling C to match).
#pragma once

#include <cstddef>

namespace quorvex::core {

struct LogitFit {
    double slope = 0.0;
    double intercept = 0.0;
    int iterations = 0;      // Newton steps taken
    bool converged = false;  // false: the step limit was reached, or the data do not fit the problem
};

// x: the values; y: the targets, each 0 or 1; w: positive weights (1 each when
// null); C > 0: the inverse penalty strength. Both targets must carry weight
// for the optimum to be finite; otherwise `converged` stays false.
LogitFit logit_fit(const double* x, const double* y, const double* w, std::size_t n, double C,
                   int max_iterations = 100);

}  // namespace quorvex::core
