#include "core/shuffle.hpp"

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

}  // namespace

void Mt19937::refill() {
    constexpr std::size_t n = 624, m = 397;
    auto twist = [](std::uint32_t upper, std::uint32_t lower) {
        const std::uint32_t y = (upper & 0x80000000u) | (lower & 0x7fffffffu);
        return (y >> 1) ^ ((0u - (y & 1u)) & 0x9908b0dfu);
    };
    std::size_t i = 0;
    for (; i < n - m; ++i) key[i] = key[i + m] ^ twist(key[i], key[i + 1]);
    for (; i < n - 1; ++i) key[i] = key[i + m - n] ^ twist(key[i], key[i + 1]);
    key[n - 1] = key[m - 1] ^ twist(key[n - 1], key[0]);
    pos = 0;
}

void shuffle_draws(Mt19937& gen, std::size_t n) {
    if (n < 2) return;
    std::uint64_t i = n - 1;  // the bound of the next draw
    auto mask_of = [](std::uint64_t max) { return (std::uint64_t{1} << (std::bit_width(max) - 1) << 1) - 1; };
    // Bounds beyond 32 bits take 64-bit draws.
    for (; i > 0xffffffffULL; --i) {
        const std::uint64_t mask = mask_of(i);
        while ((gen.next64() & mask) > i) {
        }
    }
    // Below, the words of each block are tempered together, and every word
    // either settles the draw of the bound i (i moves on to i - 1) or is
    // rejected (i stays): a subtraction, never a branch that mispredicts.
    std::array<std::uint32_t, 624> words;
    while (i >= 1) {
        if (gen.pos == gen.key.size()) gen.refill();
        const std::size_t left = gen.key.size() - gen.pos;
        for (std::size_t k = 0; k < left; ++k) words[k] = Mt19937::temper(gen.key[gen.pos + k]);
        std::size_t used = 0;
        while (used < left && i >= 1) {
            // Every bound above half its mask shares the mask.
            const auto mask = static_cast<std::uint32_t>(mask_of(i));
            const std::uint64_t half = mask >> 1;
            while (used < left && i > half) i -= (words[used++] & mask) <= i;
        }
        gen.pos += used;
    }
}

void shuffle_draws(BitGenerator& gen, std::size_t n) {
    for (std::size_t i = n; i-- > 1;) bounded(gen, i);
}

std::vector<std::uint32_t> permutation(BitGenerator& gen, std::size_t n) {
    std::vector<std::uint32_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint32_t>(i);
    for (std::size_t i = n; i-- > 1;) std::swap(out[i], out[bounded(gen, i)]);
    return out;
}

}  // namespace quorvex::core
