#include "core/logit1.hpp"
#include "core/vector_exp.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

namespace quorvex::core {

namespace {

// The sums of one pass at a point: g[j] = sum of w (p - y) x^j, the gradient,
// and h[m] = sum of w p (1 - p) x^m, whose Hankel matrix h[j + l] is the
// Hessian (the penalty is added once the parts are summed). K parameters:
// 2 for the line (intercept, slope), 3 for the parabola. The objective's
// value itself is never needed.
template <int K>
struct Local {
    double g[K] = {};
    double h[2 * K - 1] = {};

    Local& operator+=(const Local& o) {
        for (int j = 0; j < K; ++j) g[j] += o.g[j];
        for (int m = 0; m < 2 * K - 1; ++m) h[m] += o.h[m];
        return *this;
    }
};

// ---------------------------------------------------------------- the pass
//
// The pass without the objective runs on vectors of doubles (four, or eight
// where the processor has 512-bit vectors), with the exponential of
// vector_exp.hpp: most of a fit's time is spent there. The sums come out the
// same to a few units in the last place whichever width runs them.

template <int N, int K>
struct LaneSums {
    typename Vec<N>::F g[K]{}, h[2 * K - 1]{};
};

// Adds N rows of target y at x, w (w null: 1 each) to the lane sums, the
// model's parameters at c (intercept first).
template <int N, int K>
[[gnu::always_inline]] inline void add_rows(LaneSums<N, K>& s, const double* x, const double* w, double y,
                                            const double* c) {
    using F = typename Vec<N>::F;
    F xv, wv;
    std::memcpy(&xv, x, sizeof xv);
    if (w) {
        std::memcpy(&wv, w, sizeof wv);
    } else {
        wv = F{} + 1.0;
    }
    F t;
    if constexpr (K == 2) {
        t = c[1] * xv + c[0];
    } else {
        t = (c[2] * xv + c[1]) * xv + c[0];
    }
    F e = t < 0.0 ? t : -t;  // -|t|
    exp_nonpositive<N>(e);   // in (0, 1]: never overflows
    const F q = 1.0 / (1.0 + e);
    const F p = t >= 0.0 ? q : e * q;
    const F r = wv * (p - y);
    const F h = wv * e * q * q;  // p * (1 - p)
    if constexpr (K == 2) {
        s.g[1] += r * xv;
        s.g[0] += r;
        s.h[2] += h * xv * xv;
        s.h[1] += h * xv;
        s.h[0] += h;
    } else {
        const F x2 = xv * xv, hx = h * xv, hx2 = h * x2;
        s.g[0] += r;
        s.g[1] += r * xv;
        s.g[2] += r * x2;
        s.h[0] += h;
        s.h[1] += hx;
        s.h[2] += hx2;
        s.h[3] += hx2 * xv;
        s.h[4] += hx2 * x2;
    }
}

template <int N, int K>
[[gnu::always_inline]] inline Local<K> gradient_pass(const LogitRows& rows, double y, const double* c) {
    LaneSums<N, K> s;
    std::size_t k = 0;
    for (; k + N <= rows.n; k += N) add_rows<N, K>(s, rows.x + k, rows.w ? rows.w + k : nullptr, y, c);
    if (k < rows.n) {
        // The last rows, padded with rows of weight 0 (which add nothing).
        double tx[N] = {}, tw[N] = {};
        for (std::size_t j = 0; k + j < rows.n; ++j) {
            tx[j] = rows.x[k + j];
            tw[j] = rows.w ? rows.w[k + j] : 1.0;
        }
        add_rows<N, K>(s, tx, tw, y, c);
    }
    auto total = [](const typename Vec<N>::F& v) {
        double sum = 0;
        for (int j = 0; j < N; ++j) sum += v[j];
        return sum;
    };
    Local<K> out;
    for (int j = 0; j < K; ++j) out.g[j] = total(s.g[j]);
    for (int m = 0; m < 2 * K - 1; ++m) out.h[m] = total(s.h[m]);
    return out;
}

#if defined(__GNUC__) && defined(__x86_64__)
template <int K>
__attribute__((target("avx512f,fma"))) Local<K> gradient_pass_512(const LogitRows& rows, double y, const double* c) {
    return gradient_pass<8, K>(rows, y, c);
}
template <int K>
__attribute__((target("avx2,fma"))) Local<K> gradient_pass_256(const LogitRows& rows, double y, const double* c) {
    return gradient_pass<4, K>(rows, y, c);
}
#endif

template <int K>
Local<K> gradient_pass_plain(const LogitRows& rows, double y, const double* c) {
    return gradient_pass<4, K>(rows, y, c);
}

template <int K>
Local<K> gradient_pass_any(const LogitRows& rows, double y, const double* c) {
#if defined(__GNUC__) && defined(__x86_64__)
    const int width = vector_width();
    if (width == 512) return gradient_pass_512<K>(rows, y, c);
    if (width == 256) return gradient_pass_256<K>(rows, y, c);
#endif
    return gradient_pass_plain<K>(rows, y, c);
}

// The rows of both targets and the penalty on the slope (the line only;
// inv_c 0: none).
struct Problem {
    LogitRows zeros, ones;
    double inv_c;
};

// Over both targets' rows, the penalty added.
template <int K>
Local<K> local(const Problem& pb, const double* c) {
    Local<K> s = gradient_pass_any<K>(pb.zeros, 0.0, c);
    s += gradient_pass_any<K>(pb.ones, 1.0, c);
    if constexpr (K == 2) {
        s.g[1] += c[1] * pb.inv_c;
        s.h[2] += pb.inv_c;
    }
    return s;
}

// The Newton step d at a point: the solution of H d = -g, H the Hankel
// matrix of the h sums. False when H is not positive definite (or not
// finite): the data do not fit the problem there.
bool newton_step(const Local<2>& s, double* d) {
    const double det = s.h[2] * s.h[0] - s.h[1] * s.h[1];
    if (!(det > 0) || !std::isfinite(det)) return false;
    d[1] = -(s.h[0] * s.g[1] - s.h[1] * s.g[0]) / det;
    d[0] = -(s.h[2] * s.g[0] - s.h[1] * s.g[1]) / det;
    return true;
}

bool newton_step(const Local<3>& s, double* d) {
    // Cholesky: H = L L' with a positive diagonal.
    const double* h = s.h;
    const double l00 = std::sqrt(h[0]);
    if (!(l00 > 0) || !std::isfinite(l00)) return false;
    const double l10 = h[1] / l00, l20 = h[2] / l00;
    const double p11 = h[2] - l10 * l10;
    if (!(p11 > 0)) return false;
    const double l11 = std::sqrt(p11);
    const double l21 = (h[3] - l20 * l10) / l11;
    const double p22 = h[4] - l20 * l20 - l21 * l21;
    if (!(p22 > 0) || !std::isfinite(p22)) return false;
    const double l22 = std::sqrt(p22);
    // L z = -g, then L' d = z.
    const double z0 = -s.g[0] / l00;
    const double z1 = (-s.g[1] - l10 * z0) / l11;
    const double z2 = (-s.g[2] - l20 * z0 - l21 * z1) / l22;
    d[2] = z2 / l22;
    d[1] = (z1 - l21 * d[2]) / l11;
    d[0] = (z0 - l10 * d[1] - l20 * d[2]) / l00;
    return std::isfinite(d[0]) && std::isfinite(d[1]) && std::isfinite(d[2]);
}

// The objective's slope along d: g'd.
double along(const Local<2>& s, const double* d) { return s.g[1] * d[1] + s.g[0] * d[0]; }
double along(const Local<3>& s, const double* d) { return s.g[0] * d[0] + s.g[1] * d[1] + s.g[2] * d[2]; }

// The most a step d moves a linear predictor over values from low to high.
double reach(const double* d, int K, double low, double high) {
    if (K == 2) return std::max(std::fabs(d[1] * low + d[0]), std::fabs(d[1] * high + d[0]));
    auto at = [&](double x) { return std::fabs((d[2] * x + d[1]) * x + d[0]); };
    double most = std::max(at(low), at(high));
    if (d[2] != 0) {
        const double top = -d[1] / (2 * d[2]);  // the parabola's vertex
        if (top > low && top < high) most = std::max(most, at(top));
    }
    return most;
}

// How far a Newton step (or a part t <= 1 of one) may move every linear
// predictor and still be sure to lower the objective by 1e-4 of the fall its
// slope promises. Along a step d that moves no predictor by more than D, the
// curvature of each row's loss, p (1 - p), grows at most by the factor
// e^(D s) at s (its logarithm changes by |1 - 2p| <= 1 per unit of
// predictor), and the penalty's curvature stays: the curvature of the
// objective along d stays below e^(D s) d'Hd, with d'Hd = -t g'd for the part
// t of a Newton step. So the objective changes by at most g'd (1 - (e^D - 1 -
// D) / D^2), and at D = 1.7 that factor is 0.04 (0.9999 would still do).
constexpr double kSafeMove = 1.7;

// Fits on at least this many rows start from the optimum of a fit on every
// k-th row of each target (about kSampleRows in all), which leaves two or
// three passes over all rows instead of five or more and a few tested steps.
constexpr std::size_t kSampleFrom = std::size_t{1} << 16;
constexpr std::size_t kSampleRows = std::size_t{1} << 15;

// The Newton iteration: c the parameters (intercept first), the result.
template <int K>
struct Optimum {
    double c[K] = {};
    int iterations = 0;
    bool converged = false;
};

template <int K>
Optimum<K> newton(const Problem& given, double C, int max_iterations);

// Every step-th row of one target, its weight added to `part`.
void take_every(const LogitRows& rows, std::size_t step, std::vector<double>& x, std::vector<double>& w,
                double& part) {
    for (std::size_t k = 0; k < rows.n; k += step) {
        x.push_back(rows.x[k]);
        if (rows.w) w.push_back(rows.w[k]);
        part += rows.w ? rows.w[k] : 1.0;
    }
}

// The optimum on the sample, the penalty scaled by its share of the weight
// (so that it weighs against the sample's loss as it does on all rows).
template <int K>
bool sampled_start(const Problem& pb, double C, double total, double* c) {
    const std::size_t step = std::max<std::size_t>(2, (pb.zeros.n + pb.ones.n) / kSampleRows);
    std::vector<double> x0, w0, x1, w1;
    double part = 0;
    take_every(pb.zeros, step, x0, w0, part);
    take_every(pb.ones, step, x1, w1, part);
    Problem sample{{x0.data(), pb.zeros.w ? w0.data() : nullptr, x0.size()},
                   {x1.data(), pb.ones.w ? w1.data() : nullptr, x1.size()},
                   0};
    const Optimum<K> fit = newton<K>(sample, C * part / total, 100);
    if (!fit.converged) return false;
    for (int j = 0; j < K; ++j)
        if (!std::isfinite(fit.c[j])) return false;
    for (int j = 0; j < K; ++j) c[j] = fit.c[j];
    return true;
}

// C: the inverse penalty strength of the line's slope (unused for the
// parabola, which has no penalty).
template <int K>
Optimum<K> newton(const Problem& given, double C, int max_iterations) {
    Optimum<K> fit;
    Problem pb = given;
    if constexpr (K == 2) {
        if (!(C > 0)) return fit;
        pb.inv_c = 1.0 / C;
    } else {
        pb.inv_c = 0.0;
    }

    double weight[2] = {0, 0};
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (const LogitRows* rows : {&pb.zeros, &pb.ones}) {
        double& sum = weight[rows == &pb.ones];
        for (std::size_t k = 0; k < rows->n; ++k) {
            sum += rows->w ? rows->w[k] : 1.0;
            low = std::min(low, rows->x[k]);
            high = std::max(high, rows->x[k]);
        }
    }
    if (!(weight[0] > 0 && weight[1] > 0)) return fit;
    // From the optimum on a sample of the rows where there are many, else
    // from the flat model: no slope, the intercept at the log-odds of the
    // mean target.
    double c[K] = {};
    c[0] = std::log(weight[1] / weight[0]);
    if (pb.zeros.n + pb.ones.n >= kSampleFrom) {
        double sc[K];
        if (sampled_start<K>(pb, C, weight[0] + weight[1], sc))
            for (int j = 0; j < K; ++j) c[j] = sc[j];
    }

    Local<K> here = local<K>(pb, c);
    double last_full = 0;  // the length of the last full Newton step, 0 when there is none
    for (int it = 1; it <= max_iterations; ++it) {
        double d[K];
        if (!newton_step(here, d)) return fit;
        const double slope = along(here, d);  // -(Newton decrement)^2
        if (!(slope <= 0)) return fit;
        // Near the optimum a Newton step leaves an error of the order of its
        // square times the contraction the steps show (the ratio of a step to
        // the square of the one before): once that is below the precision of
        // the arithmetic, the point after the step is the optimum.
        double length = 0, scale = 1;
        for (int j = K; j-- > 0;) {
            length = std::max(length, std::fabs(d[j]));
            scale += std::fabs(c[j]);
        }
        const bool settled =
            length <= 1e-10 * scale ||
            (last_full > 0 && length < last_full &&
             std::max(1.0, length / (last_full * last_full)) * length * length <= 1e-14 * scale);
        if (settled) {
            for (int j = 0; j < K; ++j) fit.c[j] = c[j] + d[j];
            fit.iterations = it;
            fit.converged = true;
            return fit;
        }
        // The step, halved until it surely lowers the objective by 1e-4 of
        // the fall its slope promises: when it moves no linear predictor by
        // more than kSafeMove, or when the objective still falls along the
        // direction where the step ends, at 1e-4 of the rate it fell at first
        // (the objective is convex: it lies above its tangent there, so it
        // has fallen at least that much). Each try costs one pass, which the
        // next step needs anyway; the halving stops by the first rule.
        const double most = reach(d, K, low, high);
        if (!std::isfinite(most)) return fit;
        double t = 1;
        Local<K> next;
        for (;;) {
            double at[K];
            for (int j = 0; j < K; ++j) at[j] = c[j] + t * d[j];
            next = local<K>(pb, at);
            if (t * most <= kSafeMove || along(next, d) <= 1e-4 * slope) break;
            t *= 0.5;
        }
        last_full = t == 1 ? length : 0;
        for (int j = K; j-- > 0;) c[j] += t * d[j];
        here = next;
    }
    return fit;
}

}  // namespace

LogitFit logit_fit(const LogitRows& zeros, const LogitRows& ones, double C, int max_iterations) {
    const Optimum<2> o = newton<2>(Problem{zeros, ones, 0}, C, max_iterations);
    LogitFit fit;
    fit.slope = o.c[1];
    fit.intercept = o.c[0];
    fit.iterations = o.iterations;
    fit.converged = o.converged;
    return fit;
}

QuadraticLogitFit logit_quadratic_fit(const LogitRows& zeros, const LogitRows& ones, int max_iterations) {
    const Optimum<3> o = newton<3>(Problem{zeros, ones, 0}, 0.0, max_iterations);
    QuadraticLogitFit fit;
    fit.c0 = o.c[0];
    fit.c1 = o.c[1];
    fit.c2 = o.c[2];
    fit.iterations = o.iterations;
    fit.converged = o.converged;
    return fit;
}

LogitFit logit_fit(const double* x, const double* y, const double* w, std::size_t n, double C, int max_iterations) {
    const auto ones = static_cast<std::size_t>(std::count(y, y + n, 1.0));
    std::vector<double> x0, w0, x1, w1;
    x0.reserve(n - ones);
    x1.reserve(ones);
    if (w) {
        w0.reserve(n - ones);
        w1.reserve(ones);
    }
    for (std::size_t k = 0; k < n; ++k) {
        (y[k] == 1.0 ? x1 : x0).push_back(x[k]);
        if (w) (y[k] == 1.0 ? w1 : w0).push_back(w[k]);
    }
    return logit_fit({x0.data(), w ? w0.data() : nullptr, x0.size()}, {x1.data(), w ? w1.data() : nullptr, x1.size()},
                     C, max_iterations);
}

}  // namespace quorvex::core
