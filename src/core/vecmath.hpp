// Vectors of doubles (four, or eight where the processor has 512-bit
// vectors) and the elementary functions the model fits evaluate on them row
// by row: e^z for z <= 0 and log(1 + e) for 0 <= e <= 1, each to a few units
// in the last place. A kernel is written once as a template on the width and
// compiled for each instruction set; simd_path() (core/simd) tells which
// copy to call. Every copy gives the same bits: the core library is built
// without fused multiply-adds, and a sum over rows runs in four lanes on
// every path (add_lanes), so that each row adds to the same lane in the same
// order whatever the width that worked it out.
#pragma once

#include "core/simd.hpp"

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

// The running sums of a pass: four lanes, row r of a group of four adding to
// lane r.
using Lanes4 = Vec<4>::F;

// acc += the rows of v: four rows at once, or eight as two groups of four,
// the first group first, as the four-wide copy adds them.
template <int N>
[[gnu::always_inline]] inline void add_lanes(Lanes4& acc, const typename Vec<N>::F& v) {
    if constexpr (N == 4) {
        acc += v;
    } else {
        acc += __builtin_shufflevector(v, v, 0, 1, 2, 3);
        acc += __builtin_shufflevector(v, v, 4, 5, 6, 7);
    }
}

// acc += the two groups of four lanes of s added lane by lane: a running sum
// over eight-wide vectors holds, in its halves, the two running sums the
// four-wide copy keeps over alternate vectors, which it adds so. (Vectors in
// and out by reference: by value they would change the calling convention
// between instruction sets.)
[[gnu::always_inline]] inline void add_halves(Lanes4& acc, const Vec<8>::F& s) {
    acc += __builtin_shufflevector(s, s, 0, 1, 2, 3) + __builtin_shufflevector(s, s, 4, 5, 6, 7);
}

// acc += the halves of s01 added, plus those of s23 added: the four running
// sums of the four-wide copy over the groups of four rows in turn, added in
// pairs.
[[gnu::always_inline]] inline void add_halves(Lanes4& acc, const Vec<8>::F& s01, const Vec<8>::F& s23) {
    acc += (__builtin_shufflevector(s01, s01, 0, 1, 2, 3) + __builtin_shufflevector(s01, s01, 4, 5, 6, 7)) +
           (__builtin_shufflevector(s23, s23, 0, 1, 2, 3) + __builtin_shufflevector(s23, s23, 4, 5, 6, 7));
}

// The four lanes added in their order, from 0.
[[gnu::always_inline]] inline double lanes_total(const Lanes4& v) {
    double s = 0;
    for (int j = 0; j < 4; ++j) s += v[j];
    return s;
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
