// Colour stops of a percentile colour scale: the smallest value takes one end
// colour, the largest the other and the distinct quartiles between them the
// inner colours, so that a skewed column still spreads over the whole palette.
#pragma once

#include <cstddef>
#include <vector>

namespace quorvex::core {

struct ColourStop {
    double position;     // 0 .. 1
    const char* colour;  // "#rrggbb", lower case
};

struct ColourScale {
    std::vector<ColourStop> stops;  // empty when no finite value was given
    double low = 0.0;               // smallest finite value
    double high = 0.0;              // largest finite value
};

// Percentile of sorted, non-empty data by the Weibull plotting position
// (h = q * (m + 1), clamped to the first and last value).
double weibull_percentile(const std::vector<double>& sorted, double q);

// Stops for the values (missing and infinite values are left out). red_high:
// larger values redder; otherwise larger values greener. A constant set of
// values takes the colour of the high end of the direction throughout.
ColourScale colour_scale(const double* values, std::size_t count, bool red_high);

}  // namespace quorvex::core
