// Vectors of doubles (four, or eight where the processor has 512-bit
// vectors) and the elementary functions the model fits evaluate on them row
// by row: e^z for z <= 0 and log(1 + e) for 0 <= e <= 1, each to a few units
// in the last place. A kernel is written once as a template on the width and
// compiled for each instruction set; simd_width() tells which one to call.
#pragma once

namespace quorvex::core {

template <int N>
struct Vec;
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

// 512 where the processor has 512-bit vectors and fused multiply-add, 256
// where it has AVX2 and fused multiply-add, else 0 (the plain build).
inline int simd_width() {
#if defined(__GNUC__) && defined(__x86_64__)
    static const int width = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma")  ? 512
                             : __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? 256
                                                                                                : 0;
    return width;
#else
    return 0;
#endif
}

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

// log(1 + e) for every lane, 0 <= e <= 1, in place: 1 + e = 2^j u with j 0 or 1 and
// u within [1/sqrt 2, sqrt 2], log u = 2 atanh(s), s = (u - 1) / (u + 1),
// |s| <= 0.1716, by its series to the 21st power (a relative error of a few
// units in the last place). s is formed from e without rounding 1 + e first,
// so a tiny e keeps its digits.
template <int N>
[[gnu::always_inline]] inline void log1p_unit(typename Vec<N>::F& e) {
    using F = typename Vec<N>::F;
    const auto big = e > 0.41421356237309503;  // 1 + e above sqrt 2: halve it
    const F s = big ? (e - 1.0) / (e + 3.0) : e / (e + 2.0);
    const F s2 = s * s, s4 = s2 * s2, s8 = s4 * s4;
    // atanh(s) / s = sum of s^(2m) / (2m + 1), m = 0 .. 10, by Estrin's scheme.
    const F a0 = s2 * (1.0 / 3.0) + 1.0;
    const F a1 = s2 * (1.0 / 7.0) + 1.0 / 5.0;
    const F a2 = s2 * (1.0 / 11.0) + 1.0 / 9.0;
    const F a3 = s2 * (1.0 / 15.0) + 1.0 / 13.0;
    const F a4 = s2 * (1.0 / 19.0) + 1.0 / 17.0;
    const F b0 = a1 * s4 + a0, b1 = a3 * s4 + a2;
    const F c0 = b1 * s8 + b0;
    const F c1 = s2 * (1.0 / 21.0) * s8 + a4 * s8;  // the terms of s^16 .. s^20, over s^8
    const F sum = c1 * s8 + c0;
    const F ln2 = F{} + 0.6931471805599453;
    e = (big ? ln2 : F{}) + 2.0 * s * sum;
}

}  // namespace quorvex::core
