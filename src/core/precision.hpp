// Precision reduction of a numeric column: numpy's rounding, value by value,
// and the search for the coarsest precision at which a column's values are
// concentrated enough to be binned.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "core/tally.hpp"

namespace quorvex::core {

// std::nearbyint in the default rounding mode (to nearest, ties to even),
// without the library call: below 2**52 adding and taking away 2**52 leaves
// the nearest whole number, ties to even; from 2**52 on (and for the
// infinities and NaN) the value is already its own. The sign is the value's,
// as nearbyint keeps it (-0.3 gives -0.0).
// Written without a branch, so that loops of it run on vectors.
inline double round_even(double v) {
    constexpr double kBig = 0x1p52;
    const double a = std::fabs(v);
    const double r = std::copysign((a + kBig) - kBig, v);
    return a < kBig ? r : v;
}

// numpy.around(v, decimals) on a float64: v * 10**d, rint (half to even),
// / 10**d; for negative d the division and the product swap places.
double np_around(double v, int decimals);

// One value at precision p: np_around(v, p) for p >= 0; for p < 0 the value
// times the float 10.0**p, rounded half to even to a whole number, times the
// whole number 10**-p (10212 -> 10210.0 at -1, 10200.0 at -2). A finite value
// whose rounding overflows keeps its value (kept_if_overflowed).
double round_at(double v, int p);

// A finite value whose rounding overflowed to an infinity keeps its value:
// a value that large has no decimal places to lose (1e308 at 3 places).
// Written without a branch, as round_even.
inline double kept_if_overflowed(double v, double rounded) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    return std::fabs(rounded) == inf && std::fabs(v) != inf ? v : rounded;
}

// round_at at one precision, its powers of ten worked out once.
class RoundAt {
public:
    explicit RoundAt(int p);
    // Defined here, and always inlined, so that loops over many values take
    // it in place. (A column is rounded faster by apply.)
    [[gnu::always_inline]] double operator()(double v) const {
        if (p_ == 0) return round_even(v);
        if (p_ > 0) return kept_if_overflowed(v, round_even(v * scale_) / scale_);
        return kept_if_overflowed(v, round_even(v * scale_) * whole_);
    }

    // out[i] = (*this)(in[i]) for n values (in and out may be the same), on
    // vectors. `most`, when the caller knows it, is the largest magnitude
    // among the values (NaN aside): values too small for their rounding to
    // overflow are then rounded without looking for one that could.
    void apply(const double* in, double* out, std::size_t n,
               double most = std::numeric_limits<double>::infinity()) const;

private:
    int p_;
    double scale_, whole_;
};

// The largest number of decimal places among `values` (decimal_places of
// labels.hpp: the places of each value's shortest text). The count stops at
// the first value with more than `enough` places, whose places it gives.
int max_decimal_places(const double* values, std::size_t n, int enough = 1 << 30);

// The precision search over the ordinary values of a column, starting from
// precision `p`: above `max_places` the values are first rounded to that many
// decimals. A precision passes when (without `trunc_int`) it is units, when
// at most 500 distinct values remain, or when the 10 most frequent values
// hold more than 5 % of the rows; otherwise the values are rounded again one
// place coarser. Gives the precision that passed.
int settle_precision(std::vector<double> values, int p, bool trunc_int, int max_places = 4);

// settle_precision, plus the distinct values of `values` each rounded at the
// precision found (round_at straight from the given value, as a caller
// rounding the column would) with their row counts, as tally gives them for
// the rounded values in row order. `counts` holds them, and `counted` is
// true, whenever the values are rounded at all (without `trunc_int`, from a
// starting precision, after the cap, above 0); otherwise the caller counts
// the values itself.
struct SettledPrecision {
    int places = 0;
    bool counted = false;
    Tally<double> counts;
};
SettledPrecision settle_precision_counted(std::vector<double> values, int p, bool trunc_int, int max_places = 4);

}  // namespace quorvex::core
