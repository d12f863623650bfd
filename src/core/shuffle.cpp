#include "core/shuffle.hpp"

#include <algorithm>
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

// The 32-bit words of an MT19937 state, one after another. The words of
// the state's block are tempered all at once, when the block is made, rather
// than one by one as they are handed out.
class Mt19937Words {
  public:
    explicit Mt19937Words(Mt19937State& st) : key_(st.key), pos_ref_(st.pos), pos_(*st.pos) {
        if (pos_ < kWords) temper(pos_);
    }
    ~Mt19937Words() { *pos_ref_ = pos_; }
    Mt19937Words(const Mt19937Words&) = delete;
    Mt19937Words& operator=(const Mt19937Words&) = delete;

    // The draws of bounded(max) for max = hi, hi - 1, ..., lo in turn
    // (lo >= 1), each value in `out[hi - max]` when out is given. Whether a
    // word is taken is counted rather than branched on: it is a coin toss a
    // predictor cannot learn.
    void bounded_run(std::uint32_t hi, std::uint32_t lo, std::uint32_t* out) {
        std::uint32_t max = hi;
        while (max >= lo) {
            if (pos_ >= kWords) refill();
            int p = pos_;
            if (out) {
                for (; p < kWords && max >= lo; ++p) {
                    const std::uint32_t value = tempered_[p] & (~0u >> __builtin_clz(max));
                    out[hi - max] = value;
                    max -= value <= max;
                }
            } else {
                for (; p < kWords && max >= lo; ++p) max -= (tempered_[p] & (~0u >> __builtin_clz(max))) <= max;
            }
            pos_ = p;
        }
    }

  private:
    static constexpr int kWords = 624, kShift = 397;
    static std::uint32_t twist(std::uint32_t upper, std::uint32_t lower, std::uint32_t far) {
        const std::uint32_t y = (upper & 0x80000000u) | (lower & 0x7fffffffu);
        return far ^ (y >> 1) ^ ((0u - (y & 1u)) & 0x9908b0dfu);
    }
    void temper(int from) {
        for (int i = from; i < kWords; ++i) {
            std::uint32_t y = key_[i];
            y ^= y >> 11;
            y ^= (y << 7) & 0x9d2c5680u;
            y ^= (y << 15) & 0xefc60000u;
            y ^= y >> 18;
            tempered_[i] = y;
        }
    }
    void refill() {
        int i = 0;
        for (; i < kWords - kShift; ++i) key_[i] = twist(key_[i], key_[i + 1], key_[i + kShift]);
        for (; i < kWords - 1; ++i) key_[i] = twist(key_[i], key_[i + 1], key_[i + kShift - kWords]);
        key_[kWords - 1] = twist(key_[kWords - 1], key_[0], key_[kShift - 1]);
        pos_ = 0;
        temper(0);
    }

    std::uint32_t* key_;
    int* pos_ref_;
    int pos_;
    std::uint32_t tempered_[kWords];
};

}  // namespace

void shuffle_draws(Mt19937State& gen, std::size_t n) {
    Mt19937Words words(gen);
    if (n > 1) words.bounded_run(static_cast<std::uint32_t>(n - 1), 1, nullptr);
}

std::vector<std::uint32_t> permutation(Mt19937State& gen, std::size_t n) {
    Mt19937Words words(gen);
    std::vector<std::uint32_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint32_t>(i);
    // The draws do not depend on the swaps: a batch of them is drawn first
    // and the places they name fetched ahead, then swapped in order.
    constexpr std::size_t kBatch = 64;
    std::uint32_t at[kBatch];
    for (std::size_t i = n; i > 1;) {
        const std::size_t count = std::min(kBatch, i - 1);
        words.bounded_run(static_cast<std::uint32_t>(i - 1), static_cast<std::uint32_t>(i - count), at);
        for (std::size_t b = 0; b < count; ++b) __builtin_prefetch(&out[at[b]], 1);
        for (std::size_t b = 0; b < count; ++b) std::swap(out[i - 1 - b], out[at[b]]);
        i -= count;
    }
    return out;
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
