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

// Draws what shuffling n items draws: one bounded integer in [0, i] for i
// from n - 1 down to 1, each by masked rejection (32-bit draws while the
// bound fits in 32 bits, 64-bit draws above).
void shuffle_draws(BitGenerator& gen, std::size_t n);

// numpy's legacy permutation(n): the positions 0..n-1 shuffled by the same
// draws (shuffle_draws) and the same swaps. n must fit in 32 bits.
std::vector<std::uint32_t> permutation(BitGenerator& gen, std::size_t n);

// numpy's MT19937 state as it lies in memory: 624 words and the position of
// the next word to hand out (624: the words are used up).
struct Mt19937State {
    std::uint32_t* key;
    int* pos;
};

// shuffle_draws and permutation drawn straight from an MT19937 state, the
// words made and tempered here as the generator makes them, so that the
// state ends where the calls through the generator leave it. n - 1 must fit
// in 32 bits.
void shuffle_draws(Mt19937State& gen, std::size_t n);
std::vector<std::uint32_t> permutation(Mt19937State& gen, std::size_t n);

}  // namespace quorvex::core
