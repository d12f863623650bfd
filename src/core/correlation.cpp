/*
 * Correlations measures each column once in its constructor: whether it has a NaN, whether it is
 * constant, and for NaN-free varying columns its mean and centred norm. at() then fills the upper
 * triangle of a cached matrix on demand through compute(). compute() uses those column facts when
 * neither column has a NaN, and two passes over the shared present rows otherwise. vif builds a
 * subset's matrix through at() and takes the diagonal of its inverse from a Cholesky factor.
 * vif_complete_rows first copies the subset's complete rows into a new block, and max_correlation
 * scans the subset's pairs.
 */
#include "core/correlation.hpp"

#include "core/cholesky.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvex::core {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rounding can push a ratio just past ±1, so it is clipped back.
double clip_unit(double r) { return r > 1.0 ? 1.0 : (r < -1.0 ? -1.0 : r); }

// Sum of (x - mx)(y - my) with four running sums, so the loop pipelines.
double centred_product(const double* x, const double* y, std::size_t n, double mx, double my) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += (x[i] - mx) * (y[i] - my);
        s1 += (x[i + 1] - mx) * (y[i + 1] - my);
        s2 += (x[i + 2] - mx) * (y[i + 2] - my);
        s3 += (x[i + 3] - mx) * (y[i + 3] - my);
    }
    for (; i < n; ++i) s0 += (x[i] - mx) * (y[i] - my);
    // The four partial sums are combined in a fixed order, so a given input always yields the same
    // result.
    return (s0 + s1) + (s2 + s3);
}

}  // namespace

Correlations::Correlations(const double* data, std::size_t rows, std::size_t cols)
    : data_(data), rows_(rows), cols_(cols), has_nan_(cols, 0), constant_(cols, 1), mean_(cols, kNaN),
      norm_(cols, kNaN), matrix_(cols * cols, kNaN), known_(cols * cols, 0) {
    for (std::size_t j = 0; j < cols; ++j) {
        const double* x = column(j);
        bool seen = false;
        double first = 0.0, sum = 0.0;
        std::size_t present = 0;
        for (std::size_t i = 0; i < rows; ++i) {
            if (std::isnan(x[i])) {
                has_nan_[j] = 1;
                continue;
            }
            if (!seen) {
                first = x[i];
                seen = true;
            } else if (x[i] != first) {
                constant_[j] = 0;
            }
            sum += x[i];
            ++present;
        }
        if (has_nan_[j]) complete_ = false;
        // Only NaN-free columns with spread get a mean and norm. The others either return NaN as
        // constant or go through the pairwise path in compute.
        if (has_nan_[j] || constant_[j] || present < 2) continue;
        const double m = sum / static_cast<double>(present);
        mean_[j] = m;
        norm_[j] = std::sqrt(centred_product(x, x, rows, m, m));
    }
}

double Correlations::at(std::size_t i, std::size_t j) {
    // Storing at the (min, max) slot lets (i, j) and (j, i) share one computation.
    const std::size_t a = std::min(i, j), b = std::max(i, j);
    const std::size_t slot = a * cols_ + b;
    if (!known_[slot]) {
        matrix_[slot] = compute(a, b);
        known_[slot] = 1;
    }
    return matrix_[slot];
}

double Correlations::compute(std::size_t i, std::size_t j) const {
    // Constancy is judged over the whole column, so a constant column gives NaN even on the
    // diagonal.
    if (constant_[i] || constant_[j]) return kNaN;
    const double* x = column(i);
    const double* y = column(j);
    if (!has_nan_[i] && !has_nan_[j]) {
        if (i == j) return 1.0;
        const double divisor = norm_[i] * norm_[j];
        // A zero or NaN product of the norms gives NaN.
        if (!(divisor > 0.0)) return kNaN;
        return clip_unit(centred_product(x, y, rows_, mean_[i], mean_[j]) / divisor);
    }
    // Rows where both are present: means first, then the sums of squares.
    double sx = 0.0, sy = 0.0;
    std::size_t n = 0;
    for (std::size_t r = 0; r < rows_; ++r) {
        if (std::isnan(x[r]) || std::isnan(y[r])) continue;
        sx += x[r];
        sy += y[r];
        ++n;
    }
    // With fewer than two shared rows, there is no correlation.
    if (n < 2) return kNaN;
    const double mx = sx / static_cast<double>(n), my = sy / static_cast<double>(n);
    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    bool x_spread = false, y_spread = false;
    double x0 = kNaN, y0 = kNaN;
    for (std::size_t r = 0; r < rows_; ++r) {
        if (std::isnan(x[r]) || std::isnan(y[r])) continue;
        // x0 and y0 take the first shared row's values. Spread is judged on shared rows only, so a
        // column that varies elsewhere but is flat on them gives NaN.
        if (std::isnan(x0)) {
            x0 = x[r];
            y0 = y[r];
        }
        x_spread = x_spread || x[r] != x0;
        y_spread = y_spread || y[r] != y0;
        sxx += (x[r] - mx) * (x[r] - mx);
        syy += (y[r] - my) * (y[r] - my);
        sxy += (x[r] - mx) * (y[r] - my);
    }
    if (!x_spread || !y_spread) return kNaN;
    const double divisor = std::sqrt(sxx * syy);
    if (!(divisor > 0.0)) return kNaN;
    return clip_unit(sxy / divisor);
}

namespace {

// Diagonal of the inverse of a k x k correlation matrix (row-major), with the
// NaN and singular rules of vif().
std::vector<double> inverse_diagonal(std::vector<double> m, std::size_t k) {
    if (k == 0) return {};
    for (double v : m) {
        if (std::isnan(v)) return std::vector<double>(k, kNaN);
    }
    const std::vector<double> singular(k, std::numeric_limits<double>::infinity());
    // Cholesky factor L (lower, row-major) of m, whose diagonal holds ones:
    // a pivot relative to its diagonal entry is the pivot itself.
    std::vector<double> L(k * k, 0.0);
    double smallest = 0.0;
    // Inverses of near-singular matrices are not attempted: a pivot at or below 1e-10 counts as
    // singular.
    if (!cholesky(m.data(), k, L.data(), smallest) || !(smallest > 1e-10)) return singular;
    // inv(m) = inv(L)^T inv(L): its diagonal is the column sums of squares of inv(L).
    std::vector<double> inv(k * k, 0.0);
    for (std::size_t c = 0; c < k; ++c) {
        for (std::size_t i = c; i < k; ++i) {
            double s = i == c ? 1.0 : 0.0;
            for (std::size_t p = c; p < i; ++p) s -= L[i * k + p] * inv[p * k + c];
            inv[i * k + c] = s / L[i * k + i];
        }
    }
    std::vector<double> out(k, 0.0);
    for (std::size_t c = 0; c < k; ++c) {
        double s = 0.0;
        for (std::size_t i = c; i < k; ++i) s += inv[i * k + c] * inv[i * k + c];
        // A diagonal entry that is not finite, or is below 1 beyond rounding, marks the matrix as
        // singular.
        if (!std::isfinite(s) || s < 1.0 - 1e-9) return singular;
        out[c] = s;
    }
    return out;
}

}  // namespace

std::vector<double> vif(Correlations& corr, const std::vector<std::size_t>& subset) {
    const std::size_t k = subset.size();
    // Every entry, the diagonal included, is overwritten by at(). A constant column's NaN diagonal
    // therefore makes every factor NaN. With one column, the matrix is [1] and the factor is 1.
    std::vector<double> m(k * k, 1.0);
    for (std::size_t a = 0; a < k; ++a) {
        for (std::size_t b = a; b < k; ++b) {
            const double r = corr.at(subset[a], subset[b]);
            m[a * k + b] = m[b * k + a] = r;
        }
    }
    return inverse_diagonal(std::move(m), k);
}

std::vector<double> vif_complete_rows(const Correlations& corr, const std::vector<std::size_t>& subset) {
    const std::size_t k = subset.size(), rows = corr.rows();
    // A row is kept only when no column of the subset is missing in it.
    std::vector<char> keep(rows, 1);
    for (std::size_t j : subset) {
        const double* x = corr.column(j);
        for (std::size_t r = 0; r < rows; ++r) {
            if (std::isnan(x[r])) keep[r] = 0;
        }
    }
    std::size_t n = 0;
    for (char c : keep) n += c != 0;
    // The block is column-major with n rows per column, as Correlations expects. It outlives the
    // complete object, which is only used inside this call. With no complete row, every column
    // stays constant and every factor is NaN.
    std::vector<double> block(n * k);
    for (std::size_t a = 0; a < k; ++a) {
        const double* x = corr.column(subset[a]);
        double* out = block.data() + a * n;
        for (std::size_t r = 0; r < rows; ++r) {
            if (keep[r]) *out++ = x[r];
        }
    }
    Correlations complete(block.data(), n, k);
    std::vector<std::size_t> all(k);
    for (std::size_t a = 0; a < k; ++a) all[a] = a;
    return vif(complete, all);
}

double max_correlation(Correlations& corr, const std::vector<std::size_t>& subset, const std::vector<char>& forced) {
    double best = kNaN;
    for (std::size_t a = 0; a < subset.size(); ++a) {
        for (std::size_t b = a + 1; b < subset.size(); ++b) {
            // A pair is skipped only when both of its columns are forced.
            if (forced[a] && forced[b]) continue;
            const double r = corr.at(subset[a], subset[b]);
            if (std::isnan(r)) continue;
            // The comparison is signed, not on magnitude. For example, -0.9 and 0.2 give 0.2.
            if (std::isnan(best) || r > best) best = r;
        }
    }
    return best;
}

}  // namespace quorvex::core
