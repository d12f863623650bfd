#include "core/shuffle.hpp"

namespace quorvex::core {

namespace {

void bounded(BitGenerator& gen, std::uint64_t max) {
    if (max == 0) return;
    std::uint64_t mask = max;
    mask |= mask >> 1;
    mask |= mask >> 2;
    mask |= mask >> 4;
    mask |= mask >> 8;
    mask |= mask >> 16;
    mask |= mask >> 32;
    if (max <= 0xffffffffULL) {
        while ((gen.next_uint32(gen.state) & mask) > max) {
        }
    } else {
        while ((gen.next_uint64(gen.state) & mask) > max) {
        }
    }
}

}  // namespace

void shuffle_draws(BitGenerator& gen, std::size_t n) {
    for (std::size_t i = n; i-- > 1;) bounded(gen, i);
}

}  // namespace quorvex::core
