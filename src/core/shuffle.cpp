#include "core/shuffle.hpp"

#include <algorithm>
#include <bit>
#include <utility>

namespace quorvex::core {

namespace {

std::uint64_t bounded(BitGenerator& gen, std::uint64_t max) {
    if (max == 0) return 0;
    std::uint64_t mask = max;
    mask |= mask >> 1;
    mask |= mask >> 2;
    mask |= mask >> 4;
    mask |= mask >> 8;
    mask |= mask >> 16;
    mask |= mask >> 32;
    std::uint64_t value;
    if (max <= 0xffffffffULL) {
        while ((value = gen.next_uint32(gen.state) & mask) > max) {
        }
    } else {
        while ((value = gen.next_uint64(gen.state) & mask) > max) {
        }
    }
    return value;
}

// The MT19937 recurrence over the whole state, as the generator refills it.
void refill(Mt19937State& s) {
    constexpr int n = 624, m = 397;
    constexpr std::uint32_t matrix = 0x9908b0dfU, upper = 0x80000000U, lower = 0x7fffffffU;
    int i = 0;
    for (; i < n - m; ++i) {
        const std::uint32_t y = (s.key[i] & upper) | (s.key[i + 1] & lower);
        s.key[i] = s.key[i + m] ^ (y >> 1) ^ (-(y & 1U) & matrix);
    }
    for (; i < n - 1; ++i) {
        const std::uint32_t y = (s.key[i] & upper) | (s.key[i + 1] & lower);
        s.key[i] = s.key[i + (m - n)] ^ (y >> 1) ^ (-(y & 1U) & matrix);
    }
    const std::uint32_t y = (s.key[n - 1] & upper) | (s.key[0] & lower);
    s.key[n - 1] = s.key[m - 1] ^ (y >> 1) ^ (-(y & 1U) & matrix);
    s.pos = 0;
}

inline std::uint32_t next32(Mt19937State& s) {
    if (s.pos == 624) refill(s);
    std::uint32_t y = s.key[s.pos++];
    y ^= (y >> 11);
    y ^= (y << 7) & 0x9d2c5680U;
    y ^= (y << 15) & 0xefc60000U;
    y ^= (y >> 18);
    return y;
}

// bounded(gen, max) for 0 < max < 2**32 on an MT19937 state.
inline std::uint32_t bounded32(Mt19937State& s, std::uint32_t max) {
    const std::uint32_t mask = 0xffffffffU >> std::countl_zero(max);
    std::uint32_t value;
    while ((value = next32(s) & mask) > max) {
    }
    return value;
}

}  // namespace

void shuffle_draws(BitGenerator& gen, std::size_t n) {
    for (std::size_t i = n; i-- > 1;) bounded(gen, i);
}

void shuffle_draws(const Draws& draws, std::size_t n) {
    if (!draws.mt || n > 0xffffffffULL) return shuffle_draws(*draws.gen, n);
    Mt19937State& s = *draws.mt;
    for (std::size_t i = n; i-- > 1;) bounded32(s, static_cast<std::uint32_t>(i));
}

std::vector<std::uint32_t> permutation(BitGenerator& gen, std::size_t n) {
    std::vector<std::uint32_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint32_t>(i);
    for (std::size_t i = n; i-- > 1;) std::swap(out[i], out[bounded(gen, i)]);
    return out;
}

std::vector<std::uint32_t> permutation(const Draws& draws, std::size_t n) {
    if (!draws.mt || n > 0xffffffffULL) return permutation(*draws.gen, n);
    Mt19937State& s = *draws.mt;
    std::vector<std::uint32_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint32_t>(i);
    // The draws do not depend on the array: a batch of them is made first and
    // the places they swap with are fetched ahead of the swaps, made in order.
    constexpr std::size_t kBatch = 64;
    std::uint32_t at[kBatch];
    std::size_t i = n;
    while (i > 1) {
        const std::size_t batch = std::min(kBatch, i - 1);
        for (std::size_t k = 0; k < batch; ++k) {
            at[k] = bounded32(s, static_cast<std::uint32_t>(i - 1 - k));
            __builtin_prefetch(&out[at[k]], 1);
        }
        for (std::size_t k = 0; k < batch; ++k) std::swap(out[i - 1 - k], out[at[k]]);
        i -= batch;
    }
    return out;
}

}  // namespace quorvex::core
