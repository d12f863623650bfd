// Vectors of doubles (four, or eight where the processor has 512-bit
// vectors) and an exponential of their own for the passes of the logistic
// fits and their scores: most of their time is spent there.
#pragma once

namespace quorvex::core {

template <int N>
struct Vec;
template <>
struct Vec<2> {
    using F = double __attribute__((vector_size(16)));
    using I = long long __attribute__((vector_size(16)));
};
template <>
struct Vec<4> {
    using F = double __attribute__((vector_size(32)));
    using I = long long __attribute__((vector_size(32)));
};
template <>
struct Vec<8> {
    using F = double __attribute__((vector_size(64)));
    using I = long long __attribute__((vector_size(64)));
};

// e^z for every lane, z <= 0, in place: z = n ln2 + r with |r| <= ln2 / 2,
// e^r by its Taylor series to the 13th power (a relative error of a few
// units in the last place), 2^n put into the exponent bits. Below -708 the
// result is e^-708 (about 3e-308): there it only ever adds to a sum of terms
// near 1. Vectors are taken by reference: passed by value, they would change
// the calling convention between instruction sets.
template <int N>
[[gnu::always_inline]] inline void exp_nonpositive(typename Vec<N>::F& z) {
    using F = typename Vec<N>::F;
    using I = typename Vec<N>::I;
    const F floor = F{} - 708.0;
    z = z < floor ? floor : z;
    // Adding 1.5 * 2^52 rounds to a whole number and leaves it in the low bits.
    constexpr double kRound = 0x1.8p52;
    const F k = z * 1.4426950408889634 + kRound;
    const F n = k - kRound;
    // ln 2 in two parts; the first has trailing zero bits, so n times it is exact.
    const F r = (z - n * 0x1.62e42fee00000p-1) - n * 0x1.a39ef35793c76p-33;
    // The series by Estrin's scheme: pairs of terms, then pairs of pairs,
    // which shortens the chain of dependent operations fourfold.
    const F r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
    const F q0 = r + 1.0;
    const F q1 = r * (1.0 / 6.0) + 0.5;
    const F q2 = r * (1.0 / 120.0) + 1.0 / 24.0;
    const F q3 = r * (1.0 / 5040.0) + 1.0 / 720.0;
    const F q4 = r * (1.0 / 362880.0) + 1.0 / 40320.0;
    const F q5 = r * (1.0 / 39916800.0) + 1.0 / 3628800.0;
    const F q6 = r * (1.0 / 6227020800.0) + 1.0 / 479001600.0;
    const F s0 = q1 * r2 + q0, s1 = q3 * r2 + q2, s2 = q5 * r2 + q4;
    const F u0 = s1 * r4 + s0, u1 = q6 * r4 + s2;
    const F p = u1 * r8 + u0;
    // The low 12 bits of k's mantissa hold n (-1021 <= n <= 0) in two's
    // complement: shifted into the exponent field and biased, they make 2^n
    // (a cast between vectors keeps the bits).
    const I scale = ((I)k << 52) + (1023LL << 52);
    z = p * (F)scale;
}

// The widest vectors the processor runs with fused multiply-add: 512 or 256
// bits, or 0 for neither (the four-double form then runs in plain code).
inline int vector_width() {
#if defined(__GNUC__) && defined(__x86_64__)
    static const int width = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma")  ? 512
                             : __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? 256
                                                                                                : 0;
    return width;
#else
    return 0;
#endif
}

}  // namespace quorvex::core
