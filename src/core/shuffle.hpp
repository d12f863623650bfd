// The random draws of numpy's legacy shuffle, for a caller that needs the
// generator moved on exactly as a shuffle moves it but not the shuffled array.
#pragma once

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

// numpy's MT19937 bit generator state, as that generator lays it out: the
// 624 words and the position of the next one to hand out.
struct Mt19937State {
    std::uint32_t key[624];
    int pos;
};

// A bit generator for the draws below, with its MT19937 state when the caller
// has checked that the generator is MT19937 and its state is laid out as
// above (null otherwise): the draws then step that state themselves, exactly
// as the generator steps it, without a call per draw.
struct Draws {
    BitGenerator* gen;
    Mt19937State* mt = nullptr;
};

// Draws what shuffling n items draws: one bounded integer in [0, i] for i
// from n - 1 down to 1, each by masked rejection (32-bit draws while the
// bound fits in 32 bits, 64-bit draws above).
void shuffle_draws(BitGenerator& gen, std::size_t n);
void shuffle_draws(const Draws& draws, std::size_t n);

// numpy's legacy permutation(n): the positions 0..n-1 shuffled by the same
// draws (shuffle_draws) and the same swaps. n must fit in 32 bits.
std::vector<std::uint32_t> permutation(BitGenerator& gen, std::size_t n);
std::vector<std::uint32_t> permutation(const Draws& draws, std::size_t n);

}  // namespace quorvex::core
