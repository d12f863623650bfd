/*
 * Computes the filter's row and bin indicators. One weighted loop serves both missing-share
 * functions, which differ only in the test that marks a row missing. psi floors each share before
 * taking a logarithm. The coefficient of variation makes two passes over the values that are not
 * NaN, one for the mean and one for the squared deviations.
 */
#include "core/indicators.hpp"

#include <cmath>
#include <limits>

namespace quorvex::core {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Adds the weight of every counted row to `all` and the weight of the missing ones to `missing` in
// one pass. For example, weights 1, 2, NaN, 3 with the second row missing give 2 / 6 = 1/3.
template <class IsMissing>
double share(IsMissing is_missing, const double* w, std::size_t n) {
    double missing = 0.0, all = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double wi = w ? w[i] : 1.0;
        if (std::isnan(wi)) continue;
        all += wi;
        if (is_missing(i)) missing += wi;
    }
    return all == 0.0 ? kNaN : missing / all;
}

// Keeps ln(a / e) finite: a bin present on only one side adds a large but finite term instead of
// an infinite one.
double floored(double s) { return std::isnan(s) || s == 0.0 ? psi_zero_share : s; }

}  // namespace

double missing_share(const double* values, const double* w, std::size_t n) {
    return share([values](std::size_t i) { return std::isnan(values[i]); }, w, n);
}

double flagged_share(const std::uint8_t* missing, const double* w, std::size_t n) {
    return share([missing](std::size_t i) { return missing[i] != 0; }, w, n);
}

double psi(const double* expected, const double* actual, std::size_t n) {
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double e = floored(expected[k]), a = floored(actual[k]);
        sum += (a - e) * std::log(a / e);
    }
    return sum;
}

double coefficient_of_variation(const double* values, std::size_t n) {
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t k = 0; k < n; ++k)
        if (!std::isnan(values[k])) {
            sum += values[k];
            ++count;
        }
    if (count < 2) return kNaN;
    const double mean = sum / static_cast<double>(count);
    double squares = 0.0;
    for (std::size_t k = 0; k < n; ++k)
        if (!std::isnan(values[k])) squares += (values[k] - mean) * (values[k] - mean);
    // The result takes the sign of the mean, so negative values give a negative coefficient.
    return std::sqrt(squares / static_cast<double>(count)) / mean;
}

}  // namespace quorvex::core
