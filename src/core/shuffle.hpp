// The random draws of numpy's legacy shuffle, for a caller that needs the
// generator moved on exactly as a shuffle moves it but not the shuffled array.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvex::core {

// A bit generator as numpy hands it over (its "BitGenerator" capsule).
struct BitGenerator {
    void* state;
    std::uint64_t (*next_uint64)(void* st);
    std::uint32_t (*next_uint32)(void* st);
    double (*next_double)(void* st);
    std::uint64_t (*next_raw)(void* st);
};

// The Mersenne Twister (MT19937) in the state numpy shows for it: 624 words
// and the position of the next word to temper. Its draws are numpy's, made
// here without a call through a pointer per draw.
struct Mt19937 {
    std::array<std::uint32_t, 624> key{};
    std::size_t pos = 624;

    std::uint32_t next32() {
        if (pos == key.size()) refill();
        return temper(key[pos++]);
    }
    std::uint64_t next64() {
        const std::uint64_t high = next32();
        return high << 32 | next32();
    }
    // The next 624 words, once every word has been drawn.
    void refill();
    // The draw a word gives.
    static std::uint32_t temper(std::uint32_t y) {
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        return y ^ (y >> 18);
    }
};

// Draws what shuffling n items draws: one bounded integer in [0, i] for i
// from n - 1 down to 1, each by masked rejection (32-bit draws while the
// bound fits in 32 bits, 64-bit draws above). Both generators give the same
// draws and leave the same state.
void shuffle_draws(BitGenerator& gen, std::size_t n);
void shuffle_draws(Mt19937& gen, std::size_t n);

// numpy's legacy permutation(n): the positions 0..n-1 shuffled by the same
// draws (shuffle_draws) and the same swaps. n must fit in 32 bits.
std::vector<std::uint32_t> permutation(BitGenerator& gen, std::size_t n);
std::vector<std::uint32_t> permutation(Mt19937& gen, std::size_t n);

}  // namespace quorvex::core
