// Weight of the values on each side of a point (the turning point of a
// quadratic fit).
#pragma once

#include <cstddef>

namespace quorvex::core {

struct Sides {
    double below = 0.0;
    double above = 0.0;
};

// Sum of w over the values below and above `point` (a count of rows when w is
// null). A value equal to the point, a missing value or a missing weight
// counts on neither side; a NaN point leaves both sides empty.
Sides side_weights(const double* x, const double* w, std::size_t n, double point);

// The share of `total` on the thinner side: below / total when it is less
// than above / total, else above / total.
inline double thinner_share(const Sides& s, double total) {
    const double below = s.below / total, above = s.above / total;
    return below < above ? below : above;
}

}  // namespace quorvex::core
