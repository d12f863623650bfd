/*
 * Builds a points table's scale and bin points, maps each text to its first equal row, and writes
 * per-row points for a column. add_points and fill_points add into `total`, which keeps what it
 * held before, so repeated calls build up row totals.
 */
#include "core/scoring.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace quorvex::core {

PointsScale points_scale(double base_points, double base_event_rate, double pdo, double intercept) {
    PointsScale s;
    s.factor = pdo / std::log(2.0);
    s.offset = base_points + s.factor * std::log(base_event_rate / (1 - base_event_rate));
    s.base = s.offset - s.factor * intercept;
    return s;
}

void bin_points(std::span<const double> woe, double coef, double factor, double share, std::span<double> out) {
    // nearbyint rounds in the default mode, to nearest with ties to even.
    for (std::size_t i = 0; i < woe.size(); ++i) out[i] = std::nearbyint((-factor * woe[i]) * coef + share);
}

std::vector<std::int64_t> first_rows(const std::vector<std::string>& texts) {
    std::unordered_map<std::string_view, std::int64_t> first;
    std::vector<std::int64_t> out(texts.size());
    for (std::size_t r = 0; r < texts.size(); ++r)
        out[r] = first.try_emplace(texts[r], static_cast<std::int64_t>(r)).first->second;
    return out;
}

double least(std::span<const double> values) {
    double lo = std::numeric_limits<double>::quiet_NaN();
    for (double v : values)
        if (!(v >= lo) && v == v) lo = v;  // the first number, then anything smaller
    return lo;
}

void add_points(std::span<const std::int64_t> code, std::span<const double> points, double* out, double* total) {
    // Offset by one so any negative code reads points[0]; code 2 reads points[3].
    const double* slot = points.data() + 1;
    const std::size_t n = code.size();
    for (std::size_t i = 0; i < n; ++i) out[i] = slot[code[i] < 0 ? -1 : code[i]];
    if (!total) return;
    // A NaN point is skipped so it does not turn the row total into NaN.
    for (std::size_t i = 0; i < n; ++i) total[i] += out[i] == out[i] ? out[i] : 0.0;
}

void fill_points(double value, std::size_t n, double* out, double* total) {
    std::fill(out, out + n, value);
    if (!total || value != value) return;
    for (std::size_t i = 0; i < n; ++i) total[i] += value;
}

}  // namespace quorvex::core
