/*
 * Builds colour stops from the finite values. They are sorted, and the five-number summary
 * (minimum, Weibull quartiles, maximum) is reduced to its distinct values. That count picks a
 * palette of two to five colours, and the inner colours sit at the distinct inner summary values,
 * placed between the minimum and the maximum.
 */
#include "core/colour_scale.hpp"

#include <algorithm>
#include <cmath>

namespace quorvex::core {

namespace {

constexpr const char* kGreen = "#63be7b";
constexpr const char* kLightGreen = "#b1d47f";
constexpr const char* kYellow = "#ffeb84";
constexpr const char* kOrange = "#fcaa78";
constexpr const char* kRed = "#f8696b";

// Position of v between lo and hi; halves first when the range itself
// overflows, so huge opposite values still give finite positions.
double position(double v, double lo, double hi) {
    double range = hi - lo;
    // For example, lo -1e308 and hi 1e308 give an infinite range, but the halved terms stay
    // finite.
    if (std::isinf(range)) return (v / 2 - lo / 2) / (hi / 2 - lo / 2);
    return (v - lo) / range;
}

}  // namespace

double weibull_percentile(const std::vector<double>& sorted, double q) {
    const std::size_t m = sorted.size();
    // For example, with m 4 and q 0.25, h is 1.25, so the result is sorted[0] + 0.25 * (sorted[1]
    // - sorted[0]).
    const double h = q * static_cast<double>(m + 1);
    if (h < 1.0) return sorted.front();
    // When h is at least m, there is no upper neighbour to interpolate toward.
    if (h >= static_cast<double>(m)) return sorted.back();
    const double whole = std::floor(h);
    const std::size_t k = static_cast<std::size_t>(whole);  // 1-based index of the lower neighbour
    const double lower = sorted[k - 1];
    const double upper = sorted[k];
    return lower + (h - whole) * (upper - lower);
}

ColourScale colour_scale(const double* values, std::size_t count, bool red_high) {
    ColourScale scale;
    std::vector<double> data;
    data.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        if (std::isfinite(values[i])) data.push_back(values[i]);
    // With no finite value, the scale keeps no stops and low and high stay 0.
    if (data.empty()) return scale;
    std::sort(data.begin(), data.end());

    const double five[5] = {data.front(), weibull_percentile(data, 0.25), weibull_percentile(data, 0.5),
                            weibull_percentile(data, 0.75), data.back()};
    std::vector<double> distinct(five, five + 5);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

    scale.low = data.front();
    scale.high = data.back();

    // Colours from the low end to the high end of the direction, by count.
    const char* lo_end = red_high ? kGreen : kRed;
    const char* hi_end = red_high ? kRed : kGreen;
    const char* lo_inner = red_high ? kLightGreen : kOrange;
    const char* hi_inner = red_high ? kOrange : kLightGreen;
    std::vector<const char*> colours;
    switch (distinct.size()) {
        // A single distinct value still gets two stops, at 0 and 1, in the same colour.
        case 1: colours = {hi_end, hi_end}; break;
        case 2: colours = {lo_end, hi_end}; break;
        case 3: colours = {lo_end, kYellow, hi_end}; break;
        case 4: colours = {lo_end, lo_inner, hi_inner, hi_end}; break;
        default: colours = {lo_end, lo_inner, kYellow, hi_inner, hi_end}; break;
    }

    const std::size_t n = colours.size();
    scale.stops.reserve(n);
    scale.stops.push_back({0.0, colours.front()});
    // Only colours 1 to n-2 take interior positions, at distinct[i]. With two colours, only the
    // end stops exist.
    for (std::size_t i = 1; i + 1 < n; ++i)
        scale.stops.push_back({position(distinct[i], scale.low, scale.high), colours[i]});
    scale.stops.push_back({1.0, colours.back()});
    return scale;
}

}  // namespace quorvex::core
