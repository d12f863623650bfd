#include "core/logit1.hpp"

#include "core/vecmath.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

namespace quorvex::core {

namespace {

// The gradient and the Hessian at one point (the penalty included once the
// parts are summed). The objective's value itself is never needed.
struct Local {
    double ga = 0, gb = 0, haa = 0, hab = 0, hbb = 0;

    Local& operator+=(const Local& o) {
        ga += o.ga;
        gb += o.gb;
        haa += o.haa;
        hab += o.hab;
        hbb += o.hbb;
        return *this;
    }
};

// ---------------------------------------------------------------- the pass
//
// The pass without the objective runs on vectors of doubles (core/vecmath):
// most of a fit's time is spent in its exponential. Its sums run in four
// lanes whatever the width, in the order of the four-wide copy, so every
// copy gives the same bits.

struct LaneSums {
    Lanes4 ga{}, gb{}, haa{}, hab{}, hbb{};
};

// Adds N rows of target y at x, w (w null: 1 each) to the lane sums.
template <int N>
[[gnu::always_inline]] inline void add_rows(LaneSums& s, const double* x, const double* w, double y, double a,
                                            double b) {
    using F = typename Vec<N>::F;
    F xv, wv;
    std::memcpy(&xv, x, sizeof xv);
    if (w) {
        std::memcpy(&wv, w, sizeof wv);
    } else {
        wv = F{} + 1.0;
    }
    const F t = a * xv + b;
    F e = t < 0.0 ? t : -t;  // -|t|
    exp_nonpositive<N>(e);   // in (0, 1]: never overflows
    const F q = 1.0 / (1.0 + e);
    const F p = t >= 0.0 ? q : e * q;
    const F r = wv * (p - y);
    add_lanes<N>(s.ga, r * xv);
    add_lanes<N>(s.gb, r);
    const F h = wv * e * q * q;  // p * (1 - p)
    add_lanes<N>(s.haa, h * xv * xv);
    add_lanes<N>(s.hab, h * xv);
    add_lanes<N>(s.hbb, h);
}

// The rows eight at a time where N is 8, then four at a time, the last ones
// padded with rows of weight 0 (which add nothing): every copy puts a row in
// the same lane.
template <int N>
[[gnu::always_inline]] inline Local gradient_pass(const LogitRows& rows, double y, double a, double b) {
    LaneSums s;
    std::size_t k = 0;
    if constexpr (N == 8) {
        for (; k + 8 <= rows.n; k += 8) add_rows<8>(s, rows.x + k, rows.w ? rows.w + k : nullptr, y, a, b);
    }
    for (; k + 4 <= rows.n; k += 4) add_rows<4>(s, rows.x + k, rows.w ? rows.w + k : nullptr, y, a, b);
    if (k < rows.n) {
        double tx[4] = {}, tw[4] = {};
        for (std::size_t j = 0; k + j < rows.n; ++j) {
            tx[j] = rows.x[k + j];
            tw[j] = rows.w ? rows.w[k + j] : 1.0;
        }
        add_rows<4>(s, tx, tw, y, a, b);
    }
    Local out;
    out.ga = lanes_total(s.ga);
    out.gb = lanes_total(s.gb);
    out.haa = lanes_total(s.haa);
    out.hab = lanes_total(s.hab);
    out.hbb = lanes_total(s.hbb);
    return out;
}

#if defined(__GNUC__) && defined(__x86_64__)
__attribute__((target("avx512f,fma"))) Local gradient_pass_512(const LogitRows& rows, double y, double a, double b) {
    return gradient_pass<8>(rows, y, a, b);
}
__attribute__((target("avx2,fma"))) Local gradient_pass_256(const LogitRows& rows, double y, double a, double b) {
    return gradient_pass<4>(rows, y, a, b);
}
#endif

Local gradient_pass_plain(const LogitRows& rows, double y, double a, double b) {
    return gradient_pass<4>(rows, y, a, b);
}

Local gradient_pass_any(const LogitRows& rows, double y, double a, double b) {
#if defined(__GNUC__) && defined(__x86_64__)
    switch (simd_path()) {
        case SimdPath::avx512: return gradient_pass_512(rows, y, a, b);
        case SimdPath::avx2: return gradient_pass_256(rows, y, a, b);
        case SimdPath::plain: break;
    }
#endif
    return gradient_pass_plain(rows, y, a, b);
}

struct Problem {
    LogitRows zeros, ones;
    double inv_c;
};

// Over both targets' rows, the penalty added.
Local local(const Problem& pb, double a, double b) {
    Local s = gradient_pass_any(pb.zeros, 0.0, a, b);
    s += gradient_pass_any(pb.ones, 1.0, a, b);
    s.ga += a * pb.inv_c;
    s.haa += pb.inv_c;
    return s;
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

LogitFit newton(const Problem& pb, double C, int max_iterations);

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
bool sampled_start(const Problem& pb, double C, double total, double& a, double& b) {
    const std::size_t step = std::max<std::size_t>(2, (pb.zeros.n + pb.ones.n) / kSampleRows);
    std::vector<double> x0, w0, x1, w1;
    double part = 0;
    take_every(pb.zeros, step, x0, w0, part);
    take_every(pb.ones, step, x1, w1, part);
    Problem sample{{x0.data(), pb.zeros.w ? w0.data() : nullptr, x0.size()},
                   {x1.data(), pb.ones.w ? w1.data() : nullptr, x1.size()},
                   0};
    const LogitFit fit = newton(sample, C * part / total, 100);
    if (!fit.converged || !std::isfinite(fit.slope) || !std::isfinite(fit.intercept)) return false;
    a = fit.slope;
    b = fit.intercept;
    return true;
}

LogitFit newton(const Problem& given, double C, int max_iterations) {
    LogitFit fit;
    if (!(C > 0)) return fit;
    Problem pb = given;
    pb.inv_c = 1.0 / C;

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
    double a = 0, b = std::log(weight[1] / weight[0]);
    if (pb.zeros.n + pb.ones.n >= kSampleFrom) {
        double sa, sb;
        if (sampled_start(pb, C, weight[0] + weight[1], sa, sb)) {
            a = sa;
            b = sb;
        }
    }

    Local here = local(pb, a, b);
    double last_full = 0;  // the length of the last full Newton step, 0 when there is none
    for (int it = 1; it <= max_iterations; ++it) {
        const double det = here.haa * here.hbb - here.hab * here.hab;
        if (!(det > 0) || !std::isfinite(det)) return fit;
        const double da = -(here.hbb * here.ga - here.hab * here.gb) / det;
        const double db = -(here.haa * here.gb - here.hab * here.ga) / det;
        const double slope = here.ga * da + here.gb * db;  // -(Newton decrement)^2
        if (!(slope <= 0)) return fit;
        // Near the optimum a Newton step leaves an error of the order of its
        // square times the contraction the steps show (the ratio of a step to
        // the square of the one before): once that is below the precision of
        // the arithmetic, the point after the step is the optimum.
        const double length = std::max(std::fabs(da), std::fabs(db));
        const double scale = 1 + std::fabs(a) + std::fabs(b);
        const bool settled =
            length <= 1e-10 * scale ||
            (last_full > 0 && length < last_full &&
             std::max(1.0, length / (last_full * last_full)) * length * length <= 1e-14 * scale);
        if (settled) {
            fit.slope = a + da;
            fit.intercept = b + db;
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
        const double reach = std::max(std::fabs(da * low + db), std::fabs(da * high + db));
        if (!std::isfinite(reach)) return fit;
        double t = 1;
        Local next;
        for (;;) {
            next = local(pb, a + t * da, b + t * db);
            if (t * reach <= kSafeMove || next.ga * da + next.gb * db <= 1e-4 * slope) break;
            t *= 0.5;
        }
        last_full = t == 1 ? length : 0;
        a += t * da;
        b += t * db;
        here = next;
    }
    return fit;
}

}  // namespace

LogitFit logit_fit(const LogitRows& zeros, const LogitRows& ones, double C, int max_iterations) {
    return newton(Problem{zeros, ones, 0}, C, max_iterations);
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
