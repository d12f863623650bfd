// The two shape fits of a variable's event rate, on plain arrays: the
// penalised logistic line of the gradient (logit1) and the unpenalised
// logistic parabola of the U shape (the fitting kernel of glmfit), on rows
// condensed alike (merged by value and target where values repeat, values
// centred and scaled); and what the suggestion reads of their scores: the KS of
// the scores rounded to two decimals, the share on the thinner side of the
// turning point, and the decision between a line and a U.
#pragma once

#include <cstddef>
#include <vector>

#include "core/logit1.hpp"

namespace quorvex::core {

// Whether merging rows by value pays: at most half of the distinct values
// among 2048 rows taken at even steps over the column.
bool values_repeat(const double* x, std::size_t n);

// The gradient fit: the optimum, and how to map it back to the raw values
// and the target's classes.
struct GradientFit {
    LogitFit fit;
    double mean = 0, spread = 0, low = 0, high = 0;
    bool usable = false;

    // The coefficient and the intercept on the raw values.
    double coefficient() const { return fit.slope / spread; }
    double intercept() const { return fit.intercept - fit.slope * mean / spread; }
};

// The line of logistic regression with an intercept and the squared-norm
// penalty 1/(2c) on the coefficient, over the rows x, y, w (null: 1 each);
// the larger of the two targets is the event. whole_classes: the targets must
// be whole numbers. Not usable when the rows do not suit it (values, targets
// or weights not finite, weights not positive, other than two targets) or
// the iteration stops short.
GradientFit fit_gradient(const double* x, const double* y, const double* w, std::size_t n, double c,
                         bool whole_classes);

// The parabola fit: the optimum on the centred and scaled values z = (x -
// mean) / spread, log-odds c0 + c1 z + c2 z^2, and its reading on the raw
// values.
struct ParabolaFit {
    double c0 = 0, c1 = 0, c2 = 0;
    double mean = 0, spread = 0;
    bool usable = false;

    // The coefficient of x^2 on the raw values.
    double square() const { return c2 / (spread * spread); }
    // The vertex of the parabola in the log-odds, on the raw values.
    double turning_point() const { return mean - spread * c1 / (2 * c2); }
    // The log-odds of the event at x.
    double log_odds(double x) const {
        const double z = (x - mean) / spread;
        return (c2 * z + c1) * z + c0;
    }
};

// The maximum-likelihood logistic regression of the target on 1, x and x^2
// (no penalty; the fitting kernel of core/glmfit on the condensed rows),
// over rows whose targets are 0 and 1 and whose weights are positive (w
// null: 1 each). Not usable when the rows do not suit it or the kernel finds
// no finite optimum.
ParabolaFit fit_parabola(const double* x, const double* y, const double* w, std::size_t n);

// Both fits on the same rows (prepared once): targets 0 and 1, weights
// positive (null: 1 each), c the line's penalty strength. Either may come
// out not usable, as from its own function.
struct ShapeFits {
    GradientFit line;
    ParabolaFit parabola;
};
ShapeFits fit_shapes(const double* x, const double* y, const double* w, std::size_t n, double c);

// The event probability 1 / (1 + e^-t) rounded to two decimals as numpy
// rounds (rint(p * 100) / 100), given as the whole number rint(p * 100):
// 0 to 100, or -1 when t is NaN.
int score_bucket(double log_odds);

// Weighted events and non-events per score bucket (101 of them).
struct BucketCounts {
    std::vector<double> event = std::vector<double>(101, 0.0), unevent = std::vector<double>(101, 0.0);
    void add(int bucket, double y, double w) {
        if (bucket < 0) return;
        (y == 1.0 ? event : unevent)[static_cast<std::size_t>(bucket)] += w;
    }
};

// Adds the rows x, y (0 or 1), w (null: 1 each; a NaN weight counts nowhere)
// to the buckets of their rounded scores under the line (its coefficient and
// intercept on the raw values, t = x * coefficient + intercept) and under the
// parabola: score_bucket of each, worked out on vectors and checked against
// the exact rounding where a score lies near the middle of two buckets.
void count_scores(const double* x, const double* y, const double* w, std::size_t n, const GradientFit& line,
                  const ParabolaFit& parabola, BucketCounts& by_line, BucketCounts& by_parabola);

// The KS of the scores counted by bucket: the largest distance between the
// weighted distribution functions of the events and the non-events, after
// each bucket from the lowest up; 0 when a class has no weight.
double bucket_ks(const BucketCounts& counts);

// The shape a suggestion settles on from the weighted KS of the line's and
// the parabola's scores, the parabola's square coefficient and the weighted
// smaller side share: a line (rising, falling, or flat when the gradient is
// exactly 0) unless the parabola gains at least 0.02 of KS, a fifth of its
// own KS, its square coefficient reaches 1e-4 and its thinner side holds
// 2 %; then a valley (square > 0) or a hill.
enum class Shape { rising, falling, flat, valley, hill };
Shape decide_shape(double ks_line, double ks_parabola, double side_share, double gradient, double square);

}  // namespace quorvex::core
