// Which copy of the kernels written for several instruction sets runs: the
// plain one, the AVX2 one or the AVX-512 one. Every copy gives the same bits
// (no fused multiply-add, one order of summation whatever the width), so the
// choice changes speed only. The environment variable QUORVEX_SIMD names a
// path ("plain", "avx2", "avx512") to force it; unset or empty, the widest
// path the processor runs is taken.
#pragma once

#include <string>
#include <vector>

namespace quorvex::core {

enum class SimdPath { plain, avx2, avx512 };

// "plain", "avx2" or "avx512".
const char* simd_path_name(SimdPath path);

// The paths this processor runs, the plain one first and the widest last:
// AVX2 with fused multiply-add, AVX-512 (foundation) besides.
std::vector<SimdPath> simd_paths_available();

// The path a value of QUORVEX_SIMD picks among `available` (plain first,
// widest last): null or empty, the widest (plain where none is given); a
// path's name, that path when it is available. Any other value picks none: `error` then says what was
// wrong, the value, and which values this processor takes.
struct SimdChoice {
    SimdPath path = SimdPath::plain;
    std::string error;  // empty when a path was picked
};
SimdChoice choose_simd_path(const char* setting, const std::vector<SimdPath>& available);

// The path of every kernel in this process: QUORVEX_SIMD read once, at the
// first call. A value that picks no path throws std::invalid_argument with
// its reason, at that call and every later one: never another path instead.
SimdPath simd_path();

}  // namespace quorvex::core
