#include "core/precision.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "core/cutgraph.hpp"
#include "core/numtext.hpp"
#include "core/tally.hpp"
#include "core/vecmath.hpp"

namespace quorvex::core {

namespace {

// numpy's power_of_ten: a table up to 1e8, then repeated products.
double np_power_of_ten(int n) {
    static const double p10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    if (n < 9) return p10[n];
    double r = 1e9;
    while (n-- > 9) r *= 10.0;
    return r;
}

// The whole number 10**k as a float64, correctly rounded (as Python converts
// a big int).
double whole_power_of_ten(int k) {
    const std::string text = "1e" + std::to_string(k);
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

double np_around(double v, int decimals) {
    if (decimals == 0) return round_even(v);
    if (decimals > 0) {
        const double f = np_power_of_ten(decimals);
        return round_even(v * f) / f;
    }
    const double f = np_power_of_ten(-decimals);
    return round_even(v / f) * f;
}

double round_at(double v, int p) { return RoundAt(p)(v); }

RoundAt::RoundAt(int p)
    : p_(p),
      scale_(p > 0 ? np_power_of_ten(p) : p < 0 ? std::pow(10.0, static_cast<double>(p)) : 1.0),
      whole_(p < 0 ? whole_power_of_ten(-p) : 1.0) {}


int max_decimal_places(const double* values, std::size_t n, int enough) {
    int p = 0;
    RoundAt round(p);
    for (std::size_t i = 0; i < n && p <= enough; ++i) {
        const double v = values[i];
        // A value that rounding at p gives back is the double nearest to a
        // decimal of at most p places, so its shortest text has no more: it
        // cannot raise the count, and its text need not be made. (Below
        // 1e11, where the scaled value stays exact enough to tell.)
        if (std::fabs(v) < 1e11 && round(v) == v) continue;
        const int q = decimal_places(v);
        if (q > p) {
            p = q;
            round = RoundAt(p);
        }
    }
    return p;
}

namespace {

// round_even on every lane, in place, without a branch: the magnitude rounded
// by the sum with 2^52, the sign put back; lanes of 2^52 and beyond (and NaN)
// kept. (Vectors by reference: by value they would change the calling
// convention between instruction sets.)
template <int N>
[[gnu::always_inline]] inline void round_even_lanes(typename Vec<N>::F& v) {
    using F = typename Vec<N>::F;
    using I = typename Vec<N>::I;
    constexpr double kBig = 0x1p52;
    const I sign = (I)v & (I{} + static_cast<long long>(0x8000000000000000ull));
    const F a = (F)((I)v ^ sign);
    const F r = (F)((I)((a + kBig) - kBig) | sign);
    v = a < kBig ? r : v;
}

// Rounding overflows only for values of huge magnitude, beyond a bound that
// the scales set (within_scales, within_whole). A block of values is first
// tested for one beyond that bound: only a block that holds one is rounded
// value by value with the mend of kept_if_overflowed, every other block takes
// the plain vector loop. Either way a value comes out as kept_if_overflowed
// gives it, since within the bound the rounding is finite and the mend
// leaves it. A caller that knows the largest magnitude among the values
// (`most`) spares the tests when it is within the bound. The bounds keep a
// factor of 4 from the values that can overflow, so that values rounded a
// few times already (which moves them by half a unit and a few units in the
// last place each time) stay within a bound their first rounding met.
constexpr std::size_t kBlockVectors = 32;

// The largest magnitude among the n values at `in`, NaN left out (0 for none).
template <int N>
[[gnu::always_inline]] inline double largest_magnitude(const double* in, std::size_t n) {
    using F = typename Vec<N>::F;
    using I = typename Vec<N>::I;
    const I magnitude = I{} + static_cast<long long>(0x7FFFFFFFFFFFFFFFull);
    F top = F{};
    std::size_t i = 0;
    for (; i + N <= n; i += N) {
        F v;
        std::memcpy(&v, in + i, sizeof v);
        const F a = (F)((I)v & magnitude);
        top = a > top ? a : top;
    }
    double most = 0.0;
    for (int j = 0; j < N; ++j) most = top[j] > most ? top[j] : most;
    for (; i < n; ++i) most = std::fabs(in[i]) > most ? std::fabs(in[i]) : most;
    return most;
}

// out[i] = mended(in[i]) for the n values, `plain` rounding N of them at once
// in the blocks whose values are all within `bound`, `mended` one value at a
// time elsewhere and in the last values short of a vector. With `most`
// within the bound, every block is taken as within.
template <int N, class Plain, class Mended>
[[gnu::always_inline]] inline void round_blocks(const double* in, double* out, std::size_t n, double bound,
                                                double most, Plain&& plain, Mended&& mended) {
    using F = typename Vec<N>::F;
    const bool tested = !(most <= bound);
    std::size_t i = 0;
    while (n - i >= N) {
        const std::size_t vectors = (n - i) / N * N;
        const std::size_t end = i + (tested ? std::min(kBlockVectors * N, vectors) : vectors);
        if (!tested || largest_magnitude<N>(in + i, end - i) <= bound) {
            for (; i < end; i += N) {
                F v;
                std::memcpy(&v, in + i, sizeof v);
                plain(v);
                std::memcpy(out + i, &v, sizeof v);
            }
        } else {
            for (; i < end; ++i) out[i] = mended(in[i]);
        }
    }
    for (; i < n; ++i) out[i] = mended(in[i]);
}

// The bound of rounding at the scales `s` in turn (each from 1 to 1e300): a
// quarter of DBL_MAX over the largest scale. -1 (every value taking the
// mend) for larger scales.
double within_scales(const double* s, int k) {
    double largest = 1.0;
    for (int j = 0; j < k; ++j) largest = std::max(largest, s[j]);
    if (!(largest <= 1e300)) return -1.0;
    return std::numeric_limits<double>::max() / (4.0 * largest);
}

// The bound of rounding below units, to whole multiples of `whole`: a
// quarter of DBL_MAX while `whole` is at most 1e300 (the rounding moves the
// scaled value by half a unit at most), else -1.
double within_whole(double whole) { return whole <= 1e300 ? std::numeric_limits<double>::max() / 4.0 : -1.0; }

// out[i] = in[i] rounded at each of the K precisions (decimal places, 1 or
// more) in turn, their scales 10^places given: in one pass over the values,
// the roundings of a value one after another in registers, N values at once.
template <int N, int K>
[[gnu::always_inline]] inline void round_in_turn(const double* scales, const double* in, double* out,
                                                 std::size_t n, double most) {
    using F = typename Vec<N>::F;
    double s[K];
    for (int k = 0; k < K; ++k) s[k] = scales[k];
    round_blocks<N>(
        in, out, n, within_scales(s, K), most,
        [&](F& v) __attribute__((always_inline)) {
            for (int k = 0; k < K; ++k) {
                v *= s[k];
                round_even_lanes<N>(v);
                v /= s[k];
            }
        },
        [&](double v) __attribute__((always_inline)) {
            for (int k = 0; k < K; ++k) v = kept_if_overflowed(v, round_even(v * s[k]) / s[k]);
            return v;
        });
}

template <int N>
[[gnu::always_inline]] inline void round_in_turn(const double* scales, int k, const double* in, double* out,
                                                 std::size_t n, double most) {
    switch (k) {
        case 1: return round_in_turn<N, 1>(scales, in, out, n, most);
        case 2: return round_in_turn<N, 2>(scales, in, out, n, most);
        case 3: return round_in_turn<N, 3>(scales, in, out, n, most);
        default: return round_in_turn<N, 4>(scales, in, out, n, most);
    }
}

// out[i] = in[i] rounded to a whole number, N values at once: a rounding
// that never overflows, so no block is tested.
template <int N>
[[gnu::always_inline]] inline void round_units(const double* in, double* out, std::size_t n) {
    using F = typename Vec<N>::F;
    round_blocks<N>(
        in, out, n, std::numeric_limits<double>::infinity(), 0.0,
        [&](F& v) __attribute__((always_inline)) { round_even_lanes<N>(v); },
        [&](double v) __attribute__((always_inline)) { return round_even(v); });
}

// out[i] = in[i] rounded below units (a negative precision): times `scale`,
// rounded half to even, times the whole number `whole`, N values at once.
template <int N>
[[gnu::always_inline]] inline void round_whole(double scale, double whole, const double* in, double* out,
                                               std::size_t n, double most) {
    using F = typename Vec<N>::F;
    round_blocks<N>(
        in, out, n, within_whole(whole), most,
        [&](F& v) __attribute__((always_inline)) {
            v *= scale;
            round_even_lanes<N>(v);
            v *= whole;
        },
        [&](double v) __attribute__((always_inline)) {
            return kept_if_overflowed(v, round_even(v * scale) * whole);
        });
}

#if defined(__GNUC__) && defined(__x86_64__)
__attribute__((target("avx512f"))) void round_in_turn_512(const double* scales, int k, const double* in,
                                                          double* out, std::size_t n, double most) {
    round_in_turn<8>(scales, k, in, out, n, most);
}
__attribute__((target("avx2"))) void round_in_turn_256(const double* scales, int k, const double* in, double* out,
                                                       std::size_t n, double most) {
    round_in_turn<4>(scales, k, in, out, n, most);
}
__attribute__((target("avx512f"))) void round_whole_512(double scale, double whole, const double* in, double* out,
                                                        std::size_t n, double most) {
    round_whole<8>(scale, whole, in, out, n, most);
}
__attribute__((target("avx2"))) void round_whole_256(double scale, double whole, const double* in, double* out,
                                                     std::size_t n, double most) {
    round_whole<4>(scale, whole, in, out, n, most);
}
__attribute__((target("avx512f"))) void round_units_512(const double* in, double* out, std::size_t n) {
    round_units<8>(in, out, n);
}
__attribute__((target("avx2"))) void round_units_256(const double* in, double* out, std::size_t n) {
    round_units<4>(in, out, n);
}
__attribute__((target("avx512f"))) double largest_magnitude_512(const double* in, std::size_t n) {
    return largest_magnitude<8>(in, n);
}
__attribute__((target("avx2"))) double largest_magnitude_256(const double* in, std::size_t n) {
    return largest_magnitude<4>(in, n);
}
#endif

// The same for 1 to 4 precisions, on the widest vectors the processor runs
// (`most`: the largest magnitude among the values, infinity when unknown).
void round_in_turn(const double* scales, int k, const double* in, double* out, std::size_t n, double most) {
#if defined(__GNUC__) && defined(__x86_64__)
    switch (simd_path()) {
        case SimdPath::avx512: return round_in_turn_512(scales, k, in, out, n, most);
        case SimdPath::avx2: return round_in_turn_256(scales, k, in, out, n, most);
        case SimdPath::plain: break;
    }
#endif
    round_in_turn<4>(scales, k, in, out, n, most);
}

void round_whole(double scale, double whole, const double* in, double* out, std::size_t n, double most) {
#if defined(__GNUC__) && defined(__x86_64__)
    switch (simd_path()) {
        case SimdPath::avx512: return round_whole_512(scale, whole, in, out, n, most);
        case SimdPath::avx2: return round_whole_256(scale, whole, in, out, n, most);
        case SimdPath::plain: break;
    }
#endif
    round_whole<4>(scale, whole, in, out, n, most);
}

void round_units(const double* in, double* out, std::size_t n) {
#if defined(__GNUC__) && defined(__x86_64__)
    switch (simd_path()) {
        case SimdPath::avx512: return round_units_512(in, out, n);
        case SimdPath::avx2: return round_units_256(in, out, n);
        case SimdPath::plain: break;
    }
#endif
    round_units<4>(in, out, n);
}

double largest_magnitude(const std::vector<double>& values) {
#if defined(__GNUC__) && defined(__x86_64__)
    switch (simd_path()) {
        case SimdPath::avx512: return largest_magnitude_512(values.data(), values.size());
        case SimdPath::avx2: return largest_magnitude_256(values.data(), values.size());
        case SimdPath::plain: break;
    }
#endif
    return largest_magnitude<4>(values.data(), values.size());
}

}  // namespace

void RoundAt::apply(const double* in, double* out, std::size_t n, double most) const {
    if (p_ > 0) {
        round_in_turn(&scale_, 1, in, out, n, most);
    } else if (p_ == 0) {
        // At units the scale is 1: the product and the quotient would leave the value.
        round_units(in, out, n);
    } else {
        round_whole(scale_, whole_, in, out, n, most);
    }
}

namespace {

// The scales of the roundings that make the values of level q (1 or more
// places) from the given values at precision p: through max_places first
// when the values have more places, then one place at a time down to q, as
// the search rounds its distinct values.
std::vector<double> level_scales(int p, int q, bool cut_places, int max_places) {
    std::vector<double> scales;
    if (cut_places) scales.push_back(np_power_of_ten(max_places));
    for (int r = p - 1; r >= q; --r) scales.push_back(np_power_of_ten(r));
    return scales;
}

// out = in rounded at each scale in turn (n values; in and out may be the
// same). `most`: the largest magnitude among the values in (infinity when
// unknown); each later pass of a longer chain is told it too, the values it
// takes being the same rounded (within the margin of the bounds).
void round_by_scales(const std::vector<double>& scales, const double* in, double* out, std::size_t n,
                     double most) {
    std::size_t done = 0;
    // At most four roundings in one pass; a longer chain takes more passes.
    while (done < scales.size()) {
        const std::size_t k = std::min<std::size_t>(4, scales.size() - done);
        round_in_turn(scales.data() + done, static_cast<int>(k), in, out, n, most);
        done += k;
        in = out;
    }
    if (in != out) std::copy(in, in + n, out);
}

// visit(block, size) for the values rounded at each scale in turn, block by
// block in row order: the values of a level without a column-sized copy.
// `most`: the largest magnitude among the values.
template <class Visit>
void for_level_blocks(const std::vector<double>& values, double most, const std::vector<double>& scales,
                      Visit&& visit) {
    constexpr std::size_t kBlock = 2048;
    double block[kBlock];
    for (std::size_t from = 0; from < values.size(); from += kBlock) {
        const std::size_t m = std::min(kBlock, values.size() - from);
        round_by_scales(scales, values.data() + from, block, m, most);
        visit(static_cast<const double*>(block), m);
    }
}

// Whether a level surely fails the search's test (more than 500 distinct
// values, the 10 most frequent holding at most 5 % of the rows), proved from
// a histogram of its values' hashes over 2^16 buckets, the values made block
// by block. Every group of equal values lies in one bucket, so there are at
// least as many groups as filled buckets, and the 10 largest groups hold no
// more rows than the 10 fullest buckets; a margin of a row stands against
// rounding in the shares. False when the histogram cannot tell: the level
// is then counted.
bool surely_fails(const std::vector<double>& values, double most, const std::vector<double>& scales,
                  double rows) {
    constexpr int kBits = 16;
    std::vector<std::uint32_t> bucket(std::size_t{1} << kBits, 0);
    for_level_blocks(values, most, scales, [&](const double* block, std::size_t m) {
        for (std::size_t i = 0; i < m; ++i) {
            const double v = block[i] == 0.0 ? 0.0 : block[i];  // -0.0 and 0.0 are one value
            ++bucket[(std::bit_cast<std::uint64_t>(v) * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
        }
    });
    std::size_t filled = 0;
    for (std::uint32_t c : bucket) filled += c != 0;
    if (filled <= 500) return false;
    std::partial_sort(bucket.begin(), bucket.begin() + 10, bucket.end(), std::greater<>());
    double fullest = 0.0;
    for (int i = 0; i < 10; ++i) fullest += bucket[i];
    return fullest <= 0.05 * rows - 1.0;
}

// Whether one level's counts pass the search's test: at most 500 distinct
// values, or the 10 most frequent holding more than 5 % of the rows.
bool level_passes(const Tally<double>& t, double rows) {
    if (t.values.size() <= 500) return true;
    std::vector<double> top(t.sums);
    std::partial_sort(top.begin(), top.begin() + 10, top.end(), std::greater<>());
    double shares[10];
    for (int i = 0; i < 10; ++i) shares[i] = top[i] / rows;
    return pairwise_sum(shares, 10) > 0.05;
}

// The counts of a level merged into those of the level q it rounds to: the
// distinct values (ascending) rounded at q, equal neighbours summed.
void merge_rounded(Tally<double>& t, int q) {
    const RoundAt round(q);
    std::size_t out = 0;
    for (std::size_t i = 0; i < t.values.size(); ++i) {
        const double r = round(t.values[i]);
        if (out > 0 && r == t.values[out - 1]) {
            t.sums[out - 1] += t.sums[i];
        } else {
            t.values[out] = r;
            t.sums[out] = t.sums[i];
            ++out;
        }
    }
    t.values.resize(out);
    t.sums.resize(out);
}

// settle without truncation, the precisions from the finest down: the finest
// level counted, each coarser one merged from the one before.
int settle_from_finest(const std::vector<double>& values, double most, int p, bool cut_places, int max_places) {
    const double rows = static_cast<double>(values.size());
    std::vector<double> level(values.size());
    round_by_scales(level_scales(p, p, cut_places, max_places), values.data(), level.data(), values.size(), most);
    Tally<double> t = tally(level.data(), nullptr, level.size());
    level = std::vector<double>();
    int q = p;
    for (; q > 0 && !level_passes(t, rows); --q) merge_rounded(t, q - 1);
    return q;
}

// settle without truncation. A level passes when a coarser one does (its
// groups are unions of the finer level's: no more distinct values, no fewer
// rows in the 10 largest), so the precision found is the finest level that
// passes, units passing always: the levels are tried from one place up,
// stopping at the first that fails. A level the histogram proves failing is
// not counted; the others are counted by hashing while their values are at
// most 2^16, else the search counts from the finest level down. With `keep`,
// the values rounded straight at the precision found are counted.
int settle_levels(std::vector<double> values, int p, int max_places, SettledPrecision* keep) {
    const double rows = static_cast<double>(values.size());
    const bool cut_places = p > max_places;
    if (cut_places) p = max_places;
    if (p == 0) return p;
    constexpr std::size_t kHashed = std::size_t{1} << 16;
    // Every pass below rounds these values: the first tests its blocks for
    // values whose rounding overflows, the later ones (where the search goes
    // on) are spared the tests by the values' largest magnitude, taken once.
    double most = std::numeric_limits<double>::infinity();
    int passes = 0;
    auto told = [&] {
        if (++passes == 2) most = largest_magnitude(values);
        return most;
    };
    int found = p;
    for (int q = 1; q <= p; ++q) {
        const std::vector<double> scales = level_scales(p, q, cut_places, max_places);
        if (surely_fails(values, told(), scales, rows)) {
            found = q - 1;
            break;
        }
        FewCounts counts(kHashed);
        for_level_blocks(values, told(), scales, [&](const double* block, std::size_t m) { counts.add(block, m); });
        Tally<double> t;
        if (!counts.result(t)) {
            found = settle_from_finest(values, told(), p, cut_places, max_places);
            break;
        }
        if (!level_passes(t, rows)) {
            found = q - 1;
            break;
        }
    }
    if (keep) {
        RoundAt(found).apply(values.data(), values.data(), values.size(), told());
        keep->counts = tally(values.data(), nullptr, values.size());
        keep->counted = true;
    }
    return found;
}

// settle with truncation: below units as well (tens, hundreds, ...) while
// the values are still too spread at units. The search looks at units first:
// the values rounded step by step down to units, as the passes below round
// them. Each finer precision splits the groups at units, so it has at least
// as many distinct values and its 10 most frequent hold no more rows. When
// units fail both tests, with a margin of a row against rounding in the
// shares, every finer precision fails them too and the passes down to units
// can be skipped.
int settle_truncating(std::vector<double> values, int p, int max_places) {
    const double rows = static_cast<double>(values.size());
    // Above max_places the values are rounded to max_places first; that
    // rounding is done on the way of the first pass below that needs them.
    const bool cut_places = p > max_places;
    const RoundAt to_max(max_places);
    if (cut_places) p = max_places;
    // Distinct values (ascending) with their row counts. Rounding keeps the
    // order, so each coarser pass only merges neighbours.
    Tally<double> t;
    auto units_end = [&](const Tally<double>& at_units) {
        if (at_units.values.size() <= 500) return false;
        std::vector<double> top(at_units.sums);
        std::partial_sort(top.begin(), top.begin() + 10, top.end(), std::greater<>());
        double most = 0.0;
        for (int i = 0; i < 10; ++i) most += top[i];
        return most <= 0.05 * rows - 1.0;
    };
    std::vector<RoundAt> steps;
    for (int q = p - 1; q >= 0; --q) steps.emplace_back(q);
    if (p > 0 && !cut_places) {
        // Values as given: counted once, units follow from those counts group
        // by group, as rounding keeps the order of the values.
        t = tally(values.data(), nullptr, values.size());
        values = std::vector<double>();
        Tally<double> at_units;
        for (std::size_t k = 0; k < t.values.size(); ++k) {
            double v = t.values[k];
            for (const RoundAt& round : steps) v = round(v);
            if (!at_units.values.empty() && v == at_units.values.back()) {
                at_units.sums.back() += t.sums[k];
            } else {
                at_units.values.push_back(v);
                at_units.sums.push_back(t.sums[k]);
            }
        }
        if (units_end(at_units)) {
            t = std::move(at_units);
            p = 0;
        }
    } else if (p > 0) {
        const RoundAt to_units(0);
        std::vector<double> units(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double given = values[i];
            // The steps above units move a value by less than 0.0556 in all
            // (half of 0.1 + 0.01 + 0.001 + 0.0001), keeping its sign: a
            // value further than that from a half of a unit ends at units
            // where rounding it straight away puts it. Values too large for
            // that bound to hold in floating point take the steps.
            double v = to_units(given);
            if (!(std::fabs(given) < 1e11 && std::fabs((given - std::floor(given)) - 0.5) > 0.06)) {
                v = to_max(given);
                for (const RoundAt& round : steps) v = round(v);
            }
            units[i] = v;
        }
        Tally<double> at_units = tally(units.data(), nullptr, units.size());
        if (units_end(at_units)) {
            t = std::move(at_units);
            p = 0;
        }
    }
    if (t.values.empty()) {
        if (cut_places) to_max.apply(values.data(), values.data(), values.size());
        t = tally(values.data(), nullptr, values.size());
    }
    values = std::vector<double>();
    for (; !level_passes(t, rows); --p) merge_rounded(t, p - 1);
    return p;
}

// settle_precision; with `keep` (and without truncation), the counts of the
// values rounded at the precision found too.
int settle(std::vector<double> values, int p, bool trunc_int, int max_places, SettledPrecision* keep) {
    if (trunc_int) return settle_truncating(std::move(values), p, max_places);
    return settle_levels(std::move(values), p, max_places, keep);
}

}  // namespace

int settle_precision(std::vector<double> values, int p, bool trunc_int, int max_places) {
    return settle(std::move(values), p, trunc_int, max_places, nullptr);
}

SettledPrecision settle_precision_counted(std::vector<double> values, int p, bool trunc_int, int max_places) {
    SettledPrecision out;
    out.places = settle(std::move(values), p, trunc_int, max_places, &out);
    return out;
}

}  // namespace quorvex::core
