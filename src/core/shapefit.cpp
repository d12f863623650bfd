#include "core/shapefit.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "core/glmfit.hpp"
#include "core/pairs.hpp"
#include "core/vecmath.hpp"

namespace quorvex::core {

bool values_repeat(const double* x, std::size_t n) {
    const std::size_t probes = std::min<std::size_t>(n, 2048);
    std::vector<double> probe(probes);
    for (std::size_t k = 0; k < probes; ++k) probe[k] = x[k * (n / probes)];
    std::sort(probe.begin(), probe.end());
    const auto distinct = static_cast<std::size_t>(std::unique(probe.begin(), probe.end()) - probe.begin());
    return 2 * distinct <= probe.size();
}

namespace {

// The weighted mean and standard deviation of values (weights null: 1 each).
void mean_spread(const double* x, const double* w, std::size_t n, double& mean, double& spread) {
    double total = 0;
    mean = 0;
    spread = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double wk = w ? w[k] : 1.0;
        total += wk;
        mean += wk * x[k];
    }
    mean /= total;
    for (std::size_t k = 0; k < n; ++k) spread += (w ? w[k] : 1.0) * (x[k] - mean) * (x[k] - mean);
    spread = std::sqrt(spread / total);
}

// The rows of one target, values centred and scaled, kept together for the fit.
struct TargetRows {
    std::unique_ptr<double[]> x, w;  // not initialised: every place is written
    std::size_t n = 0;

    void open(std::size_t size, bool weighted) {
        x.reset(new double[size]);
        if (weighted) w.reset(new double[size]);
        n = 0;
    }
    void add(double value, const double* weight) {
        x[n] = value;
        if (weight) w[n] = *weight;
        ++n;
    }
    LogitRows rows() const { return {x.get(), w.get(), n}; }
};

// The rows to fit, split by target (`high` is the event): merged by (value,
// target) where values repeat enough, else the rows as they are (merging
// would sort them all and save no work); centred on the mean and scaled by
// the spread of the values. False when the values do not spread.
struct FitRows {
    TargetRows zeros, ones;
    double mean = 0, spread = 0;
};
bool fit_rows(const double* x, const double* y, const double* w, std::size_t n, double high, FitRows& out) {
    if (values_repeat(x, n)) {
        PairTally pairs;
        pair_tally(x, y, w, n, 2, pairs);
        mean_spread(pairs.x.data(), pairs.w.data(), pairs.x.size(), out.mean, out.spread);
        if (!(out.spread > 0 && std::isfinite(out.spread))) return false;
        out.zeros.open(pairs.x.size(), true);
        out.ones.open(pairs.x.size(), true);
        for (std::size_t k = 0; k < pairs.x.size(); ++k)
            (pairs.y[k] == high ? out.ones : out.zeros).add((pairs.x[k] - out.mean) / out.spread, &pairs.w[k]);
        return true;
    }
    mean_spread(x, w, n, out.mean, out.spread);
    if (!(out.spread > 0 && std::isfinite(out.spread))) return false;
    const auto events = static_cast<std::size_t>(std::count(y, y + n, high));
    out.zeros.open(n - events, w != nullptr);
    out.ones.open(events, w != nullptr);
    for (std::size_t i = 0; i < n; ++i)
        (y[i] == high ? out.ones : out.zeros).add((x[i] - out.mean) / out.spread, w ? w + i : nullptr);
    return true;
}

// Whether every value and weight is finite, every weight positive and every
// target one of two (a value minus itself is 0 exactly when it is finite):
// tests without a branch, which the compiler runs on vectors. `low` and
// `high` get the two targets.
bool two_class_rows(const double* x, const double* y, const double* w, std::size_t n, double& low, double& high) {
    const double first = y[0];
    const double* other = std::find_if(y, y + n, [&](double v) { return v != first; });
    const double second = other == y + n ? first : *other;
    bool usable = first - first == 0.0 && second - second == 0.0;
    for (std::size_t i = 0; i < n; ++i) usable &= (x[i] - x[i] == 0.0) & ((y[i] == first) | (y[i] == second));
    if (w)
        for (std::size_t i = 0; i < n; ++i) usable &= (w[i] - w[i] == 0.0) & (w[i] > 0.0);
    low = std::min(first, second);
    high = std::max(first, second);
    return usable && low < high;
}

// Fits on at least this many rows start from the optimum on every k-th of
// them (about kSampleRows in all), which saves the kernel passes over all.
constexpr std::size_t kSampleFrom = std::size_t{1} << 16;
constexpr std::size_t kSampleRows = std::size_t{1} << 15;

// The logistic model of the target on z and z^2 by the fitting kernel, over
// rows z, y, w (w empty: 1 each); `start` its coefficients to start from, or
// null.
GlmFit parabola_kernel(const std::vector<double>& z, const std::vector<double>& y, const std::vector<double>& w,
                       const double* start) {
    std::vector<double> z2(z.size());
    for (std::size_t i = 0; i < z.size(); ++i) z2[i] = z[i] * z[i];
    const double* columns[2] = {z.data(), z2.data()};
    GlmOptions options;
    options.covariance = false;
    options.start = start;
    return glm_fit(GlmKind::logistic, GlmDesign{z.size(), columns, 2}, y.data(), w.empty() ? nullptr : w.data(),
                   options);
}

bool settled(const GlmFit& fit) {
    return fit.status == GlmStatus::ok &&
           std::all_of(fit.params.begin(), fit.params.end(), [](double v) { return std::isfinite(v); });
}

// The parabola on the rows of both targets, one after the other.
void set_parabola(ParabolaFit& p, const FitRows& rows) {
    const bool weighted = rows.zeros.w != nullptr;
    const std::size_t n = rows.zeros.n + rows.ones.n;
    std::vector<double> z, y, w;
    z.reserve(n);
    y.reserve(n);
    if (weighted) w.reserve(n);
    for (const TargetRows* part : {&rows.zeros, &rows.ones}) {
        z.insert(z.end(), part->x.get(), part->x.get() + part->n);
        y.insert(y.end(), part->n, part == &rows.ones ? 1.0 : 0.0);
        if (weighted) w.insert(w.end(), part->w.get(), part->w.get() + part->n);
    }
    std::vector<double> start;
    if (n >= kSampleFrom) {
        const std::size_t step = std::max<std::size_t>(2, n / kSampleRows);
        std::vector<double> sz, sy, sw;
        for (std::size_t i = 0; i < n; i += step) {
            sz.push_back(z[i]);
            sy.push_back(y[i]);
            if (weighted) sw.push_back(w[i]);
        }
        const GlmFit sample = parabola_kernel(sz, sy, sw, nullptr);
        if (settled(sample)) start = sample.params;
    }
    const GlmFit fit = parabola_kernel(z, y, w, start.empty() ? nullptr : start.data());
    p.mean = rows.mean;
    p.spread = rows.spread;
    p.usable = settled(fit);
    if (!p.usable) return;
    p.c0 = fit.params[0];
    p.c1 = fit.params[1];
    p.c2 = fit.params[2];
}

void set_line(GradientFit& g, const FitRows& rows, double c, double low, double high) {
    g.fit = logit_fit(rows.zeros.rows(), rows.ones.rows(), c * rows.spread * rows.spread);
    g.usable = g.fit.converged;
    g.mean = rows.mean;
    g.spread = rows.spread;
    g.low = low;
    g.high = high;
}

}  // namespace

GradientFit fit_gradient(const double* x, const double* y, const double* w, std::size_t n, double c,
                         bool whole_classes) {
    GradientFit g;
    if (n == 0) return g;
    double low, high;
    if (!two_class_rows(x, y, w, n, low, high) ||
        (whole_classes && !(low == std::trunc(low) && high == std::trunc(high))))
        return g;
    if (w && std::all_of(w, w + n, [](double v) { return v == 1.0; })) w = nullptr;
    FitRows rows;
    if (fit_rows(x, y, w, n, high, rows)) set_line(g, rows, c, low, high);
    return g;
}

namespace {

// The rows of targets 0 and 1 prepared for the fits (weights all 1 taken as
// none); false when they do not suit them.
bool binary_rows(const double* x, const double* y, const double* w, std::size_t n, FitRows& rows) {
    double low, high;
    if (n == 0 || !two_class_rows(x, y, w, n, low, high) || low != 0.0 || high != 1.0) return false;
    if (w && std::all_of(w, w + n, [](double v) { return v == 1.0; })) w = nullptr;
    return fit_rows(x, y, w, n, high, rows);
}

}  // namespace

ParabolaFit fit_parabola(const double* x, const double* y, const double* w, std::size_t n) {
    ParabolaFit p;
    FitRows rows;
    if (binary_rows(x, y, w, n, rows)) set_parabola(p, rows);
    return p;
}

ShapeFits fit_shapes(const double* x, const double* y, const double* w, std::size_t n, double c) {
    ShapeFits f;
    FitRows rows;
    if (!binary_rows(x, y, w, n, rows)) return f;
    set_line(f.line, rows, c, 0.0, 1.0);
    set_parabola(f.parabola, rows);
    return f;
}

int score_bucket(double log_odds) {
    const double p = 1.0 / (1.0 + std::exp(-log_odds));
    if (std::isnan(p)) return -1;
    return static_cast<int>(std::nearbyint(p * 100.0));
}

namespace {

// Scores within this distance of the middle of two buckets (in hundredths)
// are rounded from the exact probability; the vector exponential is off by a
// few units in the last place only.
constexpr double kNearMiddle = 1e-9;

// The buckets of N log-odds t (NaN: -1), on vectors.
template <int N>
[[gnu::always_inline]] inline void buckets(const typename Vec<N>::F& t, int* out) {
    using F = typename Vec<N>::F;
    F e = t < 0.0 ? t : -t;  // -|t|
    exp_nonpositive<N>(e);
    const F q = 1.0 / (1.0 + e);
    const F p = t >= 0.0 ? q : e * q;  // 1 / (1 + e^-t)
    const F hundredths = p * 100.0;
    // Adding 1.5 * 2^52 rounds a number from 0 to 100 to a whole one, ties
    // to even, as rint does.
    constexpr double kRound = 0x1.8p52;
    const F whole = (hundredths + kRound) - kRound;
    const F off = hundredths - whole;
    const F middle = (off < 0.0 ? -off : off) - 0.5;
    for (int j = 0; j < N; ++j) {
        if (t[j] != t[j]) {
            out[j] = -1;
        } else if (middle[j] > -kNearMiddle) {
            out[j] = score_bucket(t[j]);
        } else {
            out[j] = static_cast<int>(whole[j]);
        }
    }
}

template <int N>
[[gnu::always_inline]] inline void count_block(const double* x, const double* y, const double* w, std::size_t n,
                                               const GradientFit& line, const ParabolaFit& parabola,
                                               BucketCounts& by_line, BucketCounts& by_parabola) {
    using F = typename Vec<N>::F;
    const double coefficient = line.coefficient(), intercept = line.intercept();
    const F mean = F{} + parabola.mean, spread = F{} + parabola.spread;
    const F c0 = F{} + parabola.c0, c1 = F{} + parabola.c1, c2 = F{} + parabola.c2;
    int b1[N], b2[N];
    auto add = [&](std::size_t i, int j) {
        const double wi = w ? w[i] : 1.0;
        if (std::isnan(wi)) return;
        by_line.add(b1[j], y[i], wi);
        by_parabola.add(b2[j], y[i], wi);
    };
    std::size_t i = 0;
    for (; i + N <= n; i += N) {
        F xv;
        std::memcpy(&xv, x + i, sizeof xv);
        const F t1 = xv * coefficient + intercept;
        const F z = (xv - mean) / spread;
        const F t2 = (c2 * z + c1) * z + c0;
        buckets<N>(t1, b1);
        buckets<N>(t2, b2);
        for (int j = 0; j < N; ++j) add(i + j, j);
    }
    for (; i < n; ++i) {
        b1[0] = score_bucket(x[i] * coefficient + intercept);
        b2[0] = score_bucket(parabola.log_odds(x[i]));
        add(i, 0);
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
__attribute__((target("avx512f,fma"))) void count_block_512(const double* x, const double* y, const double* w,
                                                              std::size_t n, const GradientFit& line,
                                                              const ParabolaFit& parabola, BucketCounts& by_line,
                                                              BucketCounts& by_parabola) {
    count_block<8>(x, y, w, n, line, parabola, by_line, by_parabola);
}
__attribute__((target("avx2,fma"))) void count_block_256(const double* x, const double* y, const double* w,
                                                           std::size_t n, const GradientFit& line,
                                                           const ParabolaFit& parabola, BucketCounts& by_line,
                                                           BucketCounts& by_parabola) {
    count_block<4>(x, y, w, n, line, parabola, by_line, by_parabola);
}
#endif

}  // namespace

void count_scores(const double* x, const double* y, const double* w, std::size_t n, const GradientFit& line,
                  const ParabolaFit& parabola, BucketCounts& by_line, BucketCounts& by_parabola) {
#if defined(__GNUC__) && defined(__x86_64__)
    switch (simd_path()) {
        case SimdPath::avx512: return count_block_512(x, y, w, n, line, parabola, by_line, by_parabola);
        case SimdPath::avx2: return count_block_256(x, y, w, n, line, parabola, by_line, by_parabola);
        case SimdPath::plain: break;
    }
#endif
    count_block<4>(x, y, w, n, line, parabola, by_line, by_parabola);
}

double bucket_ks(const BucketCounts& counts) {
    double events = 0.0, unevents = 0.0;
    for (std::size_t k = 0; k < counts.event.size(); ++k) {
        events += counts.event[k];
        unevents += counts.unevent[k];
    }
    if (!(events > 0.0 && unevents > 0.0)) return 0.0;
    double event = 0.0, unevent = 0.0, best = 0.0;
    for (std::size_t k = 0; k < counts.event.size(); ++k) {
        if (counts.event[k] == 0.0 && counts.unevent[k] == 0.0) continue;
        event += counts.event[k];
        unevent += counts.unevent[k];
        best = std::max(best, std::fabs(event / events - unevent / unevents));
    }
    return best;
}

Shape decide_shape(double ks_line, double ks_parabola, double side_share, double gradient, double square) {
    const double gain = ks_parabola - ks_line;
    const bool line = gain < 0.02 || gain / ks_parabola < 0.2 || std::abs(square) < 0.0001 || side_share < 0.02;
    if (line) {
        if (gradient > 0) return Shape::rising;
        if (gradient < 0) return Shape::falling;
        return Shape::flat;
    }
    return square > 0 ? Shape::valley : Shape::hill;
}

}  // namespace quorvex::core
