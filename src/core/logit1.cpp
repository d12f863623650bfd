#include "core/logit1.hpp"

#include <algorithm>
#include <cmath>

namespace quorvex::core {

namespace {

// The gradient and the Hessian at one point, in one pass, and the objective
// too when `with_value` (NaN otherwise: its logarithms cost as much as the
// rest, and steps near the optimum need no value).
struct Local {
    double f = 0, ga = 0, gb = 0, haa = 0, hab = 0, hbb = 0;
};

Local local(const double* x, const double* y, const double* w, std::size_t n, double inv_c, double a, double b,
            bool with_value) {
    Local s;
    for (std::size_t k = 0; k < n; ++k) {
        const double t = a * x[k] + b;
        const double e = std::exp(-std::fabs(t));  // in (0, 1]: never overflows
        const double q = 1.0 / (1.0 + e);
        const double p = t >= 0 ? q : e * q;
        const double wk = w ? w[k] : 1.0;
        if (with_value) s.f += wk * (std::max(t, 0.0) + std::log1p(e) - y[k] * t);
        const double r = wk * (p - y[k]);
        s.ga += r * x[k];
        s.gb += r;
        const double h = wk * e * q * q;  // p * (1 - p)
        s.haa += h * x[k] * x[k];
        s.hab += h * x[k];
        s.hbb += h;
    }
    s.f = with_value ? s.f + 0.5 * a * a * inv_c : std::nan("");
    s.ga += a * inv_c;
    s.haa += inv_c;
    return s;
}

}  // namespace

LogitFit logit_fit(const double* x, const double* y, const double* w, std::size_t n, double C, int max_iterations) {
    LogitFit fit;
    if (n == 0 || !(C > 0)) return fit;
    const double inv_c = 1.0 / C;

    // Start from the flat model: no slope, the intercept at the log-odds of
    // the mean target.
    double total = 0, events = 0, reach = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double wk = w ? w[k] : 1.0;
        total += wk;
        events += wk * y[k];
        reach = std::max(reach, std::fabs(x[k]));
    }
    if (!(events > 0 && events < total)) return fit;
    double a = 0, b = std::log(events / (total - events));

    Local here = local(x, y, w, n, inv_c, a, b, false);
    for (int it = 1; it <= max_iterations; ++it) {
        const double det = here.haa * here.hbb - here.hab * here.hab;
        if (!(det > 0) || !std::isfinite(det)) return fit;
        const double da = -(here.hbb * here.ga - here.hab * here.gb) / det;
        const double db = -(here.haa * here.gb - here.hab * here.ga) / det;
        const double slope = here.ga * da + here.gb * db;  // -(Newton decrement)^2
        if (!(slope <= 0)) return fit;
        // Near the optimum a Newton step leaves an error of the order of its
        // square: after a step this short, the point is the optimum to the
        // precision of the arithmetic.
        if (std::max(std::fabs(da), std::fabs(db)) <= 1e-10 * (1 + std::fabs(a) + std::fabs(b))) {
            fit.slope = a + da;
            fit.intercept = b + db;
            fit.iterations = it;
            fit.converged = true;
            return fit;
        }
        // A step that moves no linear predictor by more than 1/2 lowers the
        // objective (the curvature of the loss varies at most by the factor
        // e^{1/2} along it), so it needs no test; a longer one is halved
        // until it lowers the objective enough.
        double t = 1;
        Local next;
        if ((std::fabs(da) * reach + std::fabs(db)) <= 0.5) {
            next = local(x, y, w, n, inv_c, a + da, b + db, false);
        } else {
            if (std::isnan(here.f)) here = local(x, y, w, n, inv_c, a, b, true);
            for (;;) {
                next = local(x, y, w, n, inv_c, a + t * da, b + t * db, true);
                if (next.f <= here.f + 1e-4 * t * slope) break;
                t *= 0.5;
                if (t < 1e-12) return fit;
            }
        }
        a += t * da;
        b += t * db;
        here = next;
    }
    return fit;
}

}  // namespace quorvex::core
