// The logistic regression of a binary target on one variable, with an
// intercept and a squared-norm penalty on the slope only:
//
//   minimise  sum_k w_k * (log(1 + exp(a*x_k + b)) - y_k * (a*x_k + b)) + a^2 / (2*C)
//
// A two-parameter, strictly convex problem: Newton's method with a
// backtracking line search reaches its optimum to the last few digits in a
// handful of passes over the data, when the values are centred and scaled
// (the caller does that, scaling C to match). On many rows it starts from the
// optimum on a sample of them, which leaves two or three passes over all.
#pragma once

#include <cstddef>

namespace quorvex::core {

struct LogitFit {
    double slope = 0.0;
    double intercept = 0.0;
    int iterations = 0;      // Newton steps taken on all the rows
    bool converged = false;  // false: the step limit was reached, or the data do not fit the problem
};

// The rows of one target: their values and weights (1 each when null).
struct LogitRows {
    const double* x = nullptr;
    const double* w = nullptr;
    std::size_t n = 0;
};

// The fit on the rows split by target: `zeros` the rows whose target is 0,
// `ones` those whose target is 1. A pass over the rows then reads their
// values (and weights) only. C > 0: the inverse penalty strength. Both
// targets must carry weight for the optimum to be finite; otherwise
// `converged` stays false. Weights must be positive.
LogitFit logit_fit(const LogitRows& zeros, const LogitRows& ones, double C, int max_iterations = 100);

// The same on rows in any order: x the values, y the targets, each 0 or 1.
LogitFit logit_fit(const double* x, const double* y, const double* w, std::size_t n, double C,
                   int max_iterations = 100);

}  // namespace quorvex::core
