// Points tables and scoring: the points of a model variable's bins, the row of
// each bin text in a points table, and the gathering of points onto the rows
// of a data set together with their row totals.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvex::core {

// The scale of a points table: `factor` points per unit of log-odds
// (pdo / ln 2), `offset` the score at the base odds
// (base_points + factor * ln(rate / (1 - rate))), and `base` the offset less
// the model's constant in points (offset - factor * intercept).
struct PointsScale {
    double factor = 0;
    double offset = 0;
    double base = 0;
};
PointsScale points_scale(double base_points, double base_event_rate, double pdo, double intercept);

// The points of a variable's bins: (-factor * woe) * coef + share, evaluated in
// that order, each rounded to a whole number with halves going to the even
// one (302.5 -> 302, 303.5 -> 304, -0.3 -> -0.0).
void bin_points(std::span<const double> woe, double coef, double factor, double share, std::span<double> out);

// For every row, the first row whose text is equal to its own.
std::vector<std::int64_t> first_rows(const std::vector<std::string>& texts);

// The least value that is not NaN; NaN when there is none.
double least(std::span<const double> values);

// out[i] = points[code[i] + 1]: slot 0 serves every negative code. When
// `total` is given, out[i] is added to total[i] unless it is NaN.
void add_points(std::span<const std::int64_t> code, std::span<const double> points, double* out, double* total);

// out[i] = value for n rows, added to total[i] as add_points adds.
void fill_points(double value, std::size_t n, double* out, double* total);

}  // namespace quorvex::core
