#include "core/glmfit.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>
#include <optional>

#include "core/cholesky.hpp"
#include "core/distributions.hpp"
#include "core/vecmath.hpp"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorvex::core {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Coded columns of at most this many values are decoded by permutes of eight
// vectors of eight (where the processor has 512-bit vectors).
constexpr std::size_t kLookupCodes = 64;
constexpr std::size_t kLookupVectors = kLookupCodes / 8;
typedef unsigned char Bytes8 __attribute__((vector_size(8)));

// Rows per chunk of a pass: a chunk's centred columns stay in the first-level
// cache while every product of two of them is summed.
constexpr std::size_t kChunk = 256;

// A relative pivot of the information matrix below this sends the question
// whether the design is singular to glm_singular; the design answers it, so
// that a fit and the test agree.
constexpr double kSuspectPivot = 1e-5;
constexpr double kSingularPivot = 1e-10;

// The problem in centred coordinates: column j enters as x_j - shift_j, which
// keeps the information matrix well conditioned when a column lies far from
// 0; the coefficients are turned back at the end.
struct Problem {
    GlmKind kind;
    std::size_t n, k;
    const double* const* x;
    const CodedColumn* coded;
    std::vector<double> shift;
    const double* y;
    const double* w;
};

bool is_coded(const GlmDesign& d, std::size_t j) { return d.coded && d.coded[j].codes; }

double value_at(const GlmDesign& d, std::size_t j, std::size_t i) {
    return is_coded(d, j) ? d.coded[j].table[d.coded[j].codes[i]] : d.columns[j][i];
}

// What one pass over the rows sums, at one point gamma (centred coordinates).
struct Sums {
    std::vector<double> g;  // logistic: the score X'(w (y - p)); linear: X'(w (y - eta))
    std::vector<double> H;  // the upper triangle of X' diag(h) X, row-major p x p
    double llf = 0;         // logistic: the log-likelihood
    double ssr = 0;         // linear: sum of w (y - eta)^2
    double tss = 0;         // linear: sum of w (y - ybar)^2
};

enum class PassKind { logistic, linear_gram, linear_residuals };

// ---------------------------------------------------------------- the pass

// n vectors set to 0, aligned for them (a vector of std::vector need not be:
// the library's allocator may not know the alignment of a vector type).
template <class F>
class Lanes {
  public:
    explicit Lanes(std::size_t n)
        : n_(n), p_(static_cast<F*>(::operator new(std::max<std::size_t>(n, 1) * sizeof(F), std::align_val_t(64)))) {
        for (std::size_t i = 0; i < n_; ++i) p_[i] = F{};
    }
    ~Lanes() { ::operator delete(p_, std::align_val_t(64)); }
    Lanes(const Lanes&) = delete;
    Lanes& operator=(const Lanes&) = delete;
    F& operator[](std::size_t i) { return p_[i]; }
    F* data() { return p_; }

  private:
    std::size_t n_;
    F* p_;
};

#if defined(__GNUC__) && defined(__x86_64__)
// A chunk of codes of a column of at most kLookupCodes values turned into its
// values less `shift`, eight at a time: each code picks its value from the
// table held in vector registers (two-source permutes), no load per value.
// `table` points at the column's kLookupVectors vectors. (A function of its
// own, not inlined by force: the permute exists only on 512-bit vectors.)
[[gnu::target("avx512f")]] std::size_t decode8(const std::uint8_t* code, const Vec<8>::F* table, double shift,
                                               double* dst) {
    using F = Vec<8>::F;
    using I = Vec<8>::I;
    const __m512d t0 = (__m512d)table[0], t1 = (__m512d)table[1], t2 = (__m512d)table[2], t3 = (__m512d)table[3];
    const __m512d t4 = (__m512d)table[4], t5 = (__m512d)table[5], t6 = (__m512d)table[6], t7 = (__m512d)table[7];
    for (std::size_t i = 0; i < kChunk; i += 8) {
        Bytes8 b;
        std::memcpy(&b, code + i, sizeof b);
        const I idx = __builtin_convertvector(b, I);
        const __m512i low = (__m512i)(idx & 15);
        const F s0 = (F)_mm512_permutex2var_pd(t0, low, t1), s1 = (F)_mm512_permutex2var_pd(t2, low, t3);
        const F s2 = (F)_mm512_permutex2var_pd(t4, low, t5), s3 = (F)_mm512_permutex2var_pd(t6, low, t7);
        const F r01 = (idx & 16) != 0 ? s1 : s0;
        const F r23 = (idx & 16) != 0 ? s3 : s2;
        F v = (idx & 32) != 0 ? r23 : r01;
        v -= shift;
        std::memcpy(dst + i, &v, sizeof v);
    }
    return kChunk;
}
#endif

// One pass over the rows, written once for vectors of N lanes. Its sums run
// in four lanes whatever N is (add_lanes, add_halves), in the order of the
// four-wide copy: every copy gives the same bits.
template <int N>
struct Pass {
    using F = typename Vec<N>::F;

    [[gnu::always_inline]] static inline void load(F& v, const double* p) { std::memcpy(&v, p, sizeof v); }

    // acc += the sum of the V vectors of a: two running sums over alternate
    // groups of four rows (one eight-wide sum holds both), added at the end.
    template <std::size_t V>
    [[gnu::always_inline]] static inline void add_sum(Lanes4& acc, const F* a) {
        if constexpr (N == 4) {
            F s0{}, s1{};
            for (std::size_t v = 0; v + 1 < V; v += 2) {
                s0 += a[v];
                s1 += a[v + 1];
            }
            acc += s0 + s1;
        } else {
            F s{};
            for (std::size_t v = 0; v < V; ++v) s += a[v];
            add_halves(acc, s);
        }
    }

    // acc += the sum of the products of the V vectors of a and b, summed as
    // add_sum sums.
    template <std::size_t V>
    [[gnu::always_inline]] static inline void add_dot(Lanes4& acc, const F* a, const F* b) {
        if constexpr (N == 4) {
            F s0{}, s1{};
            for (std::size_t v = 0; v + 1 < V; v += 2) {
                s0 += a[v] * b[v];
                s1 += a[v + 1] * b[v + 1];
            }
            acc += s0 + s1;
        } else {
            F s{};
            for (std::size_t v = 0; v < V; ++v) s += a[v] * b[v];
            add_halves(acc, s);
        }
    }

    // The same with four running sums, over the groups of four rows in turn
    // (two eight-wide sums hold them), added in pairs at the end: more sums
    // in flight for the many products of the information matrix.
    template <std::size_t V>
    [[gnu::always_inline]] static inline void add_dot4(Lanes4& acc, const F* a, const F* b) {
        if constexpr (N == 4) {
            F s0{}, s1{}, s2{}, s3{};
            for (std::size_t v = 0; v + 3 < V; v += 4) {
                s0 += a[v] * b[v];
                s1 += a[v + 1] * b[v + 1];
                s2 += a[v + 2] * b[v + 2];
                s3 += a[v + 3] * b[v + 3];
            }
            acc += (s0 + s1) + (s2 + s3);
        } else {
            F s01{}, s23{};
            for (std::size_t v = 0; v + 1 < V; v += 2) {
                s01 += a[v] * b[v];
                s23 += a[v + 1] * b[v + 1];
            }
            add_halves(acc, s01, s23);
        }
    }

    // One pass: at gamma (base + 1 values) for the logistic model, or the
    // linear sums (the Gram matrix only with linear_gram; ybar: the weighted
    // mean of y, for the total sum of squares). The columns past the first
    // `base` are extras: they add nothing to the linear predictor, and of
    // their products only those with the constant, with the first `base`
    // columns and with themselves are summed (the first pass of fits that
    // each add one of them to the first `base`).
    [[gnu::always_inline]] static inline void run(const Problem& pb, const double* gamma, PassKind mode,
                                                    double ybar, std::size_t base, Sums& out) {
        const std::size_t k = pb.k, p = k + 1, n = pb.n;
        const bool gram = mode != PassKind::linear_residuals;
        constexpr std::size_t V = kChunk / N;  // vectors per chunk
        Lanes<F> xc(k * V), hv(V), rv(V), hx(V);
        Lanes<Lanes4> gacc(p), Hacc(gram ? p * p : 0);
        Lanes4 llf{}, ssr{}, tss{};
        // The tables of the coded columns as vectors, for the lookups of decode8.
        Lanes<F> tables(N == 8 ? k * kLookupVectors : 0);
        if constexpr (N == 8) {
            for (std::size_t j = 0; j < k; ++j) {
                if (!(pb.coded && pb.coded[j].codes) || pb.coded[j].size > kLookupCodes) continue;
                double* t = reinterpret_cast<double*>(tables.data() + j * kLookupVectors);
                for (std::size_t c = 0; c < kLookupCodes; ++c) t[c] = c < pb.coded[j].size ? pb.coded[j].table[c] : 0.0;
            }
        }

        for (std::size_t i0 = 0; i0 < n; i0 += kChunk) {
            const std::size_t m = std::min(kChunk, n - i0);
            // The chunk's centred columns; the rows past the end are 0.
            for (std::size_t j = 0; j < k; ++j) {
                const double s = pb.shift[j];
                double* dst = reinterpret_cast<double*>(xc.data() + j * V);
                if (pb.coded && pb.coded[j].codes) {
                    const std::uint8_t* code = pb.coded[j].codes + i0;
                    const double* table = pb.coded[j].table;
                    std::size_t i = 0;
#if defined(__GNUC__) && defined(__x86_64__)
                    if constexpr (N == 8) {
                        if (m == kChunk && pb.coded[j].size <= kLookupCodes)
                            i = decode8(code, tables.data() + j * kLookupVectors, s, dst);
                    }
#endif
                    for (; i < m; ++i) dst[i] = table[code[i]] - s;
                } else {
                    const double* src = pb.x[j] + i0;
                    for (std::size_t i = 0; i < m; ++i) dst[i] = src[i] - s;
                }
                for (std::size_t i = m; i < kChunk; ++i) dst[i] = 0.0;
            }
            // Targets and weights of the chunk; past the end weight 0.
            double yb[kChunk], wb[kChunk];
            for (std::size_t i = 0; i < m; ++i) {
                yb[i] = pb.y[i0 + i];
                wb[i] = pb.w ? pb.w[i0 + i] : 1.0;
            }
            for (std::size_t i = m; i < kChunk; ++i) {
                yb[i] = 0.0;
                wb[i] = 0.0;
            }
            for (std::size_t v = 0; v < V; ++v) {
                F eta = F{} + gamma[0];
                for (std::size_t j = 0; j < base; ++j) eta += gamma[j + 1] * xc[j * V + v];
                F yv, wv;
                load(yv, yb + v * N);
                load(wv, wb + v * N);
                if (mode == PassKind::logistic) {
                    F e = eta < 0.0 ? eta : -eta;  // -|eta|
                    exp_nonpositive<N>(e);         // in (0, 1]
                    const F q = 1.0 / (1.0 + e);
                    const F prob = eta >= 0.0 ? q : e * q;
                    hv[v] = wv * e * q * q;  // w p (1 - p)
                    rv[v] = wv * (yv - prob);
                    const F pos = eta > 0.0 ? eta : F{};
                    log1p_unit<N>(e);
                    add_lanes<N>(llf, wv * (yv * eta - pos - e));
                } else {
                    const F res = yv - eta;
                    hv[v] = wv;
                    rv[v] = wv * res;
                    add_lanes<N>(ssr, wv * res * res);
                    const F dev = yv - ybar;
                    add_lanes<N>(tss, wv * dev * dev);
                }
            }
            // The score and the information matrix of the chunk.
            add_sum<V>(gacc[0], rv.data());
            for (std::size_t j = 0; j < k; ++j) add_dot<V>(gacc[j + 1], rv.data(), xc.data() + j * V);
            if (!gram) continue;
            add_sum<V>(Hacc[0], hv.data());
            for (std::size_t j = 0; j < k; ++j) {
                const F* a = xc.data() + j * V;
                for (std::size_t v = 0; v < V; ++v) hx[v] = hv[v] * a[v];
                add_sum<V>(Hacc[j + 1], hx.data());  // row 0, column j + 1
                for (std::size_t l = j; l < (j < base ? k : j + 1); ++l)
                    add_dot4<V>(Hacc[(j + 1) * p + l + 1], hx.data(), xc.data() + l * V);
            }
        }
        out.g.assign(p, 0.0);
        for (std::size_t j = 0; j < p; ++j) out.g[j] = lanes_total(gacc[j]);
        if (gram) {
            out.H.assign(p * p, 0.0);
            for (std::size_t j = 0; j < p; ++j)
                for (std::size_t l = j; l < p; ++l)
                    out.H[j * p + l] = out.H[l * p + j] = lanes_total(Hacc[j * p + l]);
        }
        out.llf = lanes_total(llf);
        out.ssr = lanes_total(ssr);
        out.tss = lanes_total(tss);
    }
};

static_assert(kChunk % 32 == 0, "a chunk holds whole groups of four 8-wide vectors");

#if defined(__GNUC__) && defined(__x86_64__)
__attribute__((target("avx512f,fma"))) void pass_512(const Problem& pb, const double* gamma, PassKind mode,
                                                     double ybar, std::size_t base, Sums& out) {
    Pass<8>::run(pb, gamma, mode, ybar, base, out);
}
__attribute__((target("avx2,fma"))) void pass_256(const Problem& pb, const double* gamma, PassKind mode,
                                                  double ybar, std::size_t base, Sums& out) {
    Pass<4>::run(pb, gamma, mode, ybar, base, out);
}
#endif

void pass_plain(const Problem& pb, const double* gamma, PassKind mode, double ybar, std::size_t base, Sums& out) {
    Pass<4>::run(pb, gamma, mode, ybar, base, out);
}

// `base`: the columns that enter the linear predictor, those after them
// extras (see Pass::run); nullopt: every column enters it.
void pass(const Problem& pb, const double* gamma, PassKind mode, double ybar, Sums& out,
          std::optional<std::size_t> base_columns = std::nullopt) {
    const std::size_t base = std::min(base_columns.value_or(pb.k), pb.k);
#if defined(__GNUC__) && defined(__x86_64__)
    switch (simd_path()) {
        case SimdPath::avx512: return pass_512(pb, gamma, mode, ybar, base, out);
        case SimdPath::avx2: return pass_256(pb, gamma, mode, ybar, base, out);
        case SimdPath::plain: break;
    }
#endif
    pass_plain(pb, gamma, mode, ybar, base, out);
}

// ---------------------------------------------------------------- linear algebra

// The Cholesky factor L (core/cholesky) of the symmetric p x p matrix A.
bool cholesky(const std::vector<double>& A, std::size_t p, std::vector<double>& L, double& smallest) {
    L.resize(p * p);
    return core::cholesky(A.data(), p, L.data(), smallest);
}

// The Cholesky factor L of the information matrix H, or the status that
// ends the fit: singular when a small pivot comes from the design itself
// (glm_singular, asked once per fit: `checked`), not_converged when H cannot
// be factored otherwise.
std::optional<GlmStatus> factor(const std::vector<double>& H, std::size_t p, std::vector<double>& L,
                                const GlmDesign& design, const double* w, bool& checked) {
    double smallest = 0;
    const bool factored = cholesky(H, p, L, smallest);
    if (factored && smallest >= kSuspectPivot) return std::nullopt;
    if (!checked) {
        checked = true;
        if (glm_singular(design, w)) return GlmStatus::singular;
    }
    if (!factored) return GlmStatus::not_converged;
    return std::nullopt;
}

// x = A^-1 b from A's Cholesky factor.
std::vector<double> solve(const std::vector<double>& L, std::size_t p, const std::vector<double>& b) {
    std::vector<double> x(b);
    for (std::size_t i = 0; i < p; ++i) {
        double s = x[i];
        for (std::size_t m = 0; m < i; ++m) s -= L[i * p + m] * x[m];
        x[i] = s / L[i * p + i];
    }
    for (std::size_t i = p; i-- > 0;) {
        double s = x[i];
        for (std::size_t m = i + 1; m < p; ++m) s -= L[m * p + i] * x[m];
        x[i] = s / L[i * p + i];
    }
    return x;
}

// A^-1 (full, row-major) from A's Cholesky factor: the columns of the identity solved.
std::vector<double> inverse(const std::vector<double>& L, std::size_t p) {
    std::vector<double> inv(p * p, 0.0), e(p, 0.0);
    for (std::size_t c = 0; c < p; ++c) {
        std::fill(e.begin(), e.end(), 0.0);
        e[c] = 1.0;
        std::vector<double> col = solve(L, p, e);
        for (std::size_t r = 0; r < p; ++r) inv[r * p + c] = col[r];
    }
    return inv;
}

// ---------------------------------------------------------------- shared steps

// Column shifts: the mean of up to 1024 rows spread over the column (a
// shift only needs to bring the column near 0).
std::vector<double> shifts(const GlmDesign& d) {
    std::vector<double> out(d.k, 0.0);
    if (d.rows == 0) return out;
    const std::size_t step = std::max<std::size_t>(1, d.rows / 1024);
    for (std::size_t j = 0; j < d.k; ++j) {
        double s = 0;
        std::size_t c = 0;
        for (std::size_t i = 0; i < d.rows; i += step, ++c) s += value_at(d, j, i);
        out[j] = std::isfinite(s) ? s / static_cast<double>(c) : 0.0;
    }
    return out;
}

bool columns_finite(const GlmDesign& d) {
    for (std::size_t j = 0; j < d.k; ++j)
        for (std::size_t i = 0; i < d.rows; ++i)
            if (!std::isfinite(value_at(d, j, i))) return false;
    return true;
}

bool sums_finite(const Sums& s) {
    for (double v : s.g)
        if (!std::isfinite(v)) return false;
    for (double v : s.H)
        if (!std::isfinite(v)) return false;
    return std::isfinite(s.llf) && std::isfinite(s.ssr);
}

// The coefficients of the first k columns in the fit's own coordinates (the
// columns centred by `shift`) from those in the caller's, `start` (constant
// first): the inverse of the first step of finish.
std::vector<double> centred(const double* start, const std::vector<double>& shift, std::size_t k) {
    std::vector<double> gamma(k + 1);
    gamma[0] = start[0];
    for (std::size_t j = 0; j < k; ++j) {
        gamma[j + 1] = start[j + 1];
        gamma[0] += start[j + 1] * shift[j];
    }
    return gamma;
}

// The coefficients, standard errors and p-values in the caller's
// coordinates, from gamma and the inverse information matrix (times scale).
void finish(const Problem& pb, const std::vector<double>& gamma, const std::vector<double>* inv, double scale,
            double df, GlmFit& fit) {
    const std::size_t k = pb.k, p = k + 1;
    fit.params.assign(p, 0.0);
    double c = gamma[0];
    for (std::size_t j = 0; j < k; ++j) {
        fit.params[j + 1] = gamma[j + 1];
        c -= gamma[j + 1] * pb.shift[j];
    }
    fit.params[0] = c;
    if (!inv) return;
    // beta = T gamma with T = [[1, -shift'], [0, I]]: Cov(beta) = T Cov(gamma) T'.
    const std::vector<double>& A = *inv;
    fit.bse.assign(p, 0.0);
    fit.pvalues.assign(p, 0.0);
    double v0 = A[0];
    for (std::size_t j = 0; j < k; ++j) {
        v0 -= 2.0 * pb.shift[j] * A[j + 1];
        for (std::size_t l = 0; l < k; ++l) v0 += pb.shift[j] * pb.shift[l] * A[(j + 1) * p + l + 1];
    }
    for (std::size_t j = 0; j < p; ++j) {
        const double var = (j == 0 ? v0 : A[j * p + j]) * scale;
        fit.bse[j] = var > 0 ? std::sqrt(var) : kNaN;
        fit.pvalues[j] = two_sided_pvalue(fit.params[j] / fit.bse[j], df);
    }
}

// Whether the step delta (centred coordinates) separates the rows that carry
// weight: every row it moves goes the way of its target (the events up, the
// non-events down), up to kSeparating of the largest move. Along such a step
// the likelihood rises without end, so the optimum is not finite (perfect or
// quasi-separation). A test of the rows' moves, not of the coefficients'
// sizes: it holds in whatever units the columns come.
constexpr double kSeparating = 1e-8;

bool separating(const Problem& pb, const std::vector<double>& delta) {
    double largest = 0, worst = 0;
    double move[kChunk];
    for (std::size_t i0 = 0; i0 < pb.n; i0 += kChunk) {
        const std::size_t m = std::min(kChunk, pb.n - i0);
        for (std::size_t i = 0; i < m; ++i) move[i] = delta[0];
        for (std::size_t j = 0; j < pb.k; ++j) {
            const double d = delta[j + 1], s = pb.shift[j];
            if (pb.coded && pb.coded[j].codes) {
                const std::uint8_t* code = pb.coded[j].codes + i0;
                for (std::size_t i = 0; i < m; ++i) move[i] += d * (pb.coded[j].table[code[i]] - s);
            } else {
                const double* x = pb.x[j] + i0;
                for (std::size_t i = 0; i < m; ++i) move[i] += d * (x[i] - s);
            }
        }
        for (std::size_t i = 0; i < m; ++i) {
            if (pb.w && !(pb.w[i0 + i] > 0)) continue;
            const double toward = pb.y[i0 + i] == 1.0 ? move[i] : -move[i];
            largest = std::max(largest, std::fabs(move[i]));
            worst = std::max(worst, -toward);
        }
    }
    return largest > 0 && worst <= kSeparating * largest;
}

// ---------------------------------------------------------------- the fits

// The status of a fit that cannot reach a finite optimum: not converged, or
// invalid data where the design itself holds a value that is not finite.
GlmStatus unfinished(const GlmDesign& design) {
    return columns_finite(design) ? GlmStatus::not_converged : GlmStatus::invalid_data;
}

// A fit of the problem's kind before any pass: its sizes set.
GlmFit sized_fit(const Problem& pb) {
    GlmFit fit;
    fit.kind = pb.kind;
    fit.nobs = static_cast<double>(pb.n);
    fit.df_model = static_cast<double>(pb.k);
    return fit;
}

// The sums over the rows that every fit starts from: the weight, the
// weighted target and (where asked and weights are given) the logarithms of
// the weights.
struct RowSums {
    double w = 0, wy = 0, logw = 0;
};

// The row sums; nullopt where a target is out of range (0 or 1 for the
// logistic model, finite for the linear one) or a weight is not finite or
// negative.
std::optional<RowSums> row_sums(const Problem& pb, bool with_logw) {
    const bool binary = pb.kind == GlmKind::logistic;
    RowSums s;
    for (std::size_t i = 0; i < pb.n; ++i) {
        const double yi = pb.y[i], wi = pb.w ? pb.w[i] : 1.0;
        if (!(binary ? (yi == 0.0 || yi == 1.0) : std::isfinite(yi)) || !std::isfinite(wi) || wi < 0)
            return std::nullopt;
        s.w += wi;
        s.wy += wi * yi;
        if (with_logw && pb.w) s.logw += std::log(wi);
    }
    return s;
}

GlmFit logistic(const Problem& pb, const GlmDesign& design, const GlmOptions& opt) {
    GlmFit fit = sized_fit(pb);
    const std::size_t k = pb.k, p = k + 1;
    const std::optional<RowSums> sums = row_sums(pb, false);
    if (!sums) {
        fit.status = GlmStatus::invalid_data;
        return fit;
    }
    const double wsum = sums->w, wy = sums->wy;
    if (!(wsum > 0)) return fit;
    fit.wnobs = wsum;
    fit.df_resid = wsum - static_cast<double>(p);

    std::vector<double> gamma(p, 0.0);
    if (opt.start) {
        gamma = centred(opt.start, pb.shift, k);
    } else {
        const double mean = wy / wsum;
        // No event or no non-event: the optimum is not finite.
        if (!(mean > 0 && mean < 1)) {
            fit.status = unfinished(design);
            return fit;
        }
        gamma[0] = std::log(mean / (1 - mean));
    }

    Sums here;
    if (opt.first && opt.start) {
        here.g = opt.first->g;
        here.H = opt.first->H;
        here.llf = opt.first->llf;
    } else {
        pass(pb, gamma.data(), PassKind::logistic, 0, here);
        fit.iterations = 1;
    }
    if (!sums_finite(here)) {
        fit.status = unfinished(design);
        return fit;
    }
    bool design_checked = false;
    std::vector<double> L;
    double last_full = 0, last_decrement = 0;
    for (int it = 0; it < opt.max_iterations; ++it) {
        if (std::optional<GlmStatus> end = factor(here.H, p, L, design, pb.w, design_checked)) {
            fit.status = *end;
            return fit;
        }
        const std::vector<double> delta = solve(L, p, here.g);
        double length = 0, scale = 1, decrement = 0;
        for (std::size_t j = 0; j < p; ++j) {
            length = std::max(length, std::fabs(delta[j]));
            scale = std::max(scale, std::fabs(gamma[j]));
            decrement += here.g[j] * delta[j];
        }
        if (!std::isfinite(length)) {
            fit.status = GlmStatus::not_converged;
            return fit;
        }
        // Towards a finite optimum the Newton decrement g' H^-1 g (what a
        // step promises to gain, twice over; the same in any units) falls
        // at least quadratically once it is small. Where it falls by less
        // than a fifth from one step to the next, the optimum may be
        // receding: the rows the step moves tell whether it separates them.
        if (last_decrement > 0 && decrement > 0.2 * last_decrement && separating(pb, delta)) {
            fit.status = GlmStatus::not_converged;
            return fit;
        }
        last_decrement = decrement;
        // Near the optimum a Newton step leaves an error of the order of its
        // square times the contraction the steps show (the ratio of a step to
        // the square of the one before): once that is below the precision of
        // the arithmetic, the point after the step is the optimum. The
        // information matrix and the likelihood are those of the point before
        // the step, which lies within 1e-8 of it.
        const bool settled =
            length <= 1e-11 * scale ||
            (last_full > 0 && length < last_full && length <= 1e-8 * scale &&
             std::max(1.0, length / (last_full * last_full)) * length * length <= 1e-15 * scale);
        if (settled) {
            for (std::size_t j = 0; j < p; ++j) gamma[j] += delta[j];
            fit.llf = here.llf;
            fit.deviance = -2.0 * here.llf;
            fit.status = GlmStatus::ok;
            if (opt.covariance) {
                const std::vector<double> inv = inverse(L, p);
                finish(pb, gamma, &inv, 1.0, 0.0, fit);
            } else {
                finish(pb, gamma, nullptr, 1.0, 0.0, fit);
            }
            return fit;
        }
        // The step, halved while the likelihood falls: Newton's step on the
        // logistic likelihood overshoots only far from the optimum.
        double t = 1;
        std::vector<double> next(p);
        Sums there;
        for (int halvings = 0;; ++halvings) {
            for (std::size_t j = 0; j < p; ++j) next[j] = gamma[j] + t * delta[j];
            pass(pb, next.data(), PassKind::logistic, 0, there);
            ++fit.iterations;
            if (sums_finite(there) && there.llf >= here.llf - 1e-12 * std::fabs(here.llf)) break;
            if (halvings == 40) {
                fit.status = GlmStatus::not_converged;
                return fit;
            }
            t *= 0.5;
        }
        last_full = t == 1 ? length : 0;
        gamma = next;
        here = std::move(there);
    }
    fit.status = GlmStatus::not_converged;
    return fit;
}

GlmFit linear(const Problem& pb, const GlmDesign& design, const GlmOptions& opt) {
    GlmFit fit = sized_fit(pb);
    const std::size_t k = pb.k, p = k + 1, n = pb.n;
    fit.df_resid = static_cast<double>(n) - static_cast<double>(p);
    const std::optional<RowSums> sums = row_sums(pb, true);
    if (!sums) {
        fit.status = GlmStatus::invalid_data;
        return fit;
    }
    const double wsum = sums->w, wy = sums->wy, logw = sums->logw;
    if (!(wsum > 0) || n <= p) return fit;
    fit.wnobs = pb.w ? wsum : static_cast<double>(n);
    const double ybar = wy / wsum;

    std::vector<double> gamma(p, 0.0);
    Sums gram;
    pass(pb, gamma.data(), PassKind::linear_gram, ybar, gram);
    fit.iterations = 1;
    if (!sums_finite(gram)) {
        fit.status = unfinished(design);
        return fit;
    }
    std::vector<double> L;
    bool design_checked = false;
    if (std::optional<GlmStatus> end = factor(gram.H, p, L, design, pb.w, design_checked)) {
        fit.status = *end;
        return fit;
    }
    gamma = solve(L, p, gram.g);
    // One step of refinement on the residuals: the normal equations alone
    // lose the digits their condition squares.
    Sums res;
    pass(pb, gamma.data(), PassKind::linear_residuals, ybar, res);
    ++fit.iterations;
    const std::vector<double> delta = solve(L, p, res.g);
    double drop = 0;
    for (std::size_t j = 0; j < p; ++j) {
        gamma[j] += delta[j];
        drop += delta[j] * res.g[j];
    }
    fit.ssr = std::max(0.0, res.ssr - drop);
    fit.centered_tss = res.tss;
    fit.rsquared = 1.0 - fit.ssr / fit.centered_tss;
    fit.scale = fit.ssr / fit.df_resid;
    const double half = static_cast<double>(n) / 2.0;
    fit.llf = -std::log(fit.ssr) * half - (1.0 + std::log(std::numbers::pi / half)) * half + 0.5 * logw;
    fit.status = GlmStatus::ok;
    if (opt.covariance) {
        const std::vector<double> inv = inverse(L, p);
        finish(pb, gamma, &inv, fit.scale, fit.df_resid, fit);
    } else {
        finish(pb, gamma, nullptr, 1.0, fit.df_resid, fit);
    }
    return fit;
}

}  // namespace

double GlmFit::aic() const { return -2.0 * llf + 2.0 * (df_model + 1.0); }

double GlmFit::bic() const {
    return -2.0 * llf + (df_model + 1.0) * std::log(kind == GlmKind::logistic ? wnobs : nobs);
}

bool glm_singular(const GlmDesign& d, const double* w) {
    const std::size_t k = d.k, n = d.rows;
    if (k == 0) return false;
    std::vector<double> mean(k, 0.0);
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (w && w[i] == 0.0) continue;
        ++count;
        for (std::size_t j = 0; j < k; ++j) mean[j] += value_at(d, j, i);
    }
    if (count == 0) return true;
    for (std::size_t j = 0; j < k; ++j) mean[j] /= static_cast<double>(count);
    std::vector<double> C(k * k, 0.0);
    std::vector<double> row(k);
    for (std::size_t i = 0; i < n; ++i) {
        if (w && w[i] == 0.0) continue;
        for (std::size_t j = 0; j < k; ++j) row[j] = value_at(d, j, i) - mean[j];
        for (std::size_t j = 0; j < k; ++j)
            for (std::size_t l = j; l < k; ++l) C[j * k + l] += row[j] * row[l];
    }
    for (std::size_t j = 0; j < k; ++j) {
        if (!std::isfinite(C[j * k + j])) return false;  // a missing value: for the fit to report
        for (std::size_t l = 0; l < j; ++l) C[j * k + l] = C[l * k + j];
    }
    std::vector<double> L;
    double smallest = 0;
    const bool factored = cholesky(C, k, L, smallest);
    return !factored || smallest < kSingularPivot;
}

std::vector<GlmFirstPass> glm_first_passes(const GlmDesign& base, const GlmDesign& extra, bool extra_first,
                                           const double* y, const double* w, const double* start) {
    const std::size_t k = base.k, m = extra.k, all = k + m;
    std::vector<const double*> columns(all);
    std::vector<CodedColumn> coded(all);
    for (std::size_t j = 0; j < all; ++j) {
        const GlmDesign& from = j < k ? base : extra;
        const std::size_t at = j < k ? j : j - k;
        columns[j] = from.columns ? from.columns[at] : nullptr;
        if (from.coded) coded[j] = from.coded[at];
    }
    const GlmDesign joined{base.rows, columns.data(), all, coded.data()};
    Problem pb{GlmKind::logistic, base.rows, all, columns.data(), coded.data(), shifts(joined), y, w};
    const std::vector<double> gamma = centred(start, pb.shift, k);
    Sums sums;
    pass(pb, gamma.data(), PassKind::logistic, 0, sums, k);
    // Each fit's own order: the constant, then the base columns with the extra one last (or first).
    const std::size_t p = k + 2, q = all + 1;
    std::vector<GlmFirstPass> out(m);
    std::vector<std::size_t> at(p);
    for (std::size_t e = 0; e < m; ++e) {
        at[0] = 0;
        for (std::size_t j = 0; j < k; ++j) at[extra_first ? j + 2 : j + 1] = j + 1;
        at[extra_first ? 1 : k + 1] = k + 1 + e;
        GlmFirstPass& f = out[e];
        f.llf = sums.llf;
        f.g.resize(p);
        f.H.resize(p * p);
        for (std::size_t a = 0; a < p; ++a) {
            f.g[a] = sums.g[at[a]];
            for (std::size_t b = 0; b < p; ++b) {
                const std::size_t r = std::min(at[a], at[b]), c = std::max(at[a], at[b]);
                f.H[a * p + b] = sums.H[r * q + c];
            }
        }
    }
    return out;
}

GlmFit glm_fit(GlmKind kind, const GlmDesign& design, const double* y, const double* w, const GlmOptions& options) {
    Problem pb{kind, design.rows, design.k, design.columns, design.coded, shifts(design), y, w};
    return kind == GlmKind::logistic ? logistic(pb, design, options) : linear(pb, design, options);
}

}  // namespace quorvex::core
