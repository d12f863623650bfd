#include "core/distributions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <math.h>  // lgamma_r

namespace quorvex::core {

namespace {

// The continued fraction of the regularized incomplete beta function
// (modified Lentz), for x below (a + 1) / (a + b + 2).
double beta_fraction(double a, double b, double x) {
    constexpr double tiny = 1e-300, eps = 1e-16;
    const double qab = a + b, qap = a + 1, qam = a - 1;
    double c = 1, d = 1 - qab * x / qap;
    if (std::fabs(d) < tiny) d = tiny;
    d = 1 / d;
    double h = d;
    for (int m = 1; m <= 200000; ++m) {
        const double m2 = 2.0 * m;
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1 + aa * d;
        if (std::fabs(d) < tiny) d = tiny;
        c = 1 + aa / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1 / d;
        h *= d * c;
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1 + aa * d;
        if (std::fabs(d) < tiny) d = tiny;
        c = 1 + aa / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1 / d;
        const double del = d * c;
        h *= del;
        if (std::fabs(del - 1) < eps) break;
    }
    return h;
}

// log |Gamma(x)|. std::lgamma writes the sign to the C library's global
// signgam, and fits run on several threads at once: lgamma_r keeps the sign
// to itself.
double log_gamma(double x) {
#if defined(_WIN32)
    return std::lgamma(x);  // no global sign there
#else
    int sign = 0;
    return ::lgamma_r(x, &sign);
#endif
}

// I_x(a, b) with x and 1 - x given apart (each with its own logarithm), so
// that neither loses digits when it is small.
double incomplete_beta(double a, double b, double x, double one_minus_x, double log_x, double log_1mx) {
    const double front = std::exp(log_gamma(a + b) - log_gamma(a) - log_gamma(b) + a * log_x + b * log_1mx);
    if (x < (a + 1) / (a + b + 2)) return front * beta_fraction(a, b, x) / a;
    return 1 - front * beta_fraction(b, a, one_minus_x) / b;
}

}  // namespace

double two_sided_pvalue(double z, double df) {
    if (std::isnan(z)) return std::numeric_limits<double>::quiet_NaN();
    const double a = std::fabs(z);
    if (!(df > 0)) return std::erfc(a / std::sqrt(2.0));
    if (std::isinf(a)) return 0.0;
    // 2 P(T > a) = I_x(df / 2, 1 / 2) with x = df / (df + a^2).
    const double t2 = a * a;
    const double x = df / (df + t2), one_minus_x = t2 / (df + t2);
    if (t2 == 0) return 1.0;
    const double log_x = -std::log1p(t2 / df);
    const double log_1mx = 2.0 * std::log(a) - std::log(df + t2);
    return std::min(1.0, incomplete_beta(df / 2.0, 0.5, x, one_minus_x, log_x, log_1mx));
}

}  // namespace quorvex::core
