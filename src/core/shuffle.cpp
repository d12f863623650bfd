#include "core/shuffle.hpp"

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
