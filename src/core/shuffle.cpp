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

// The 32-bit words of an MT19937 state, one after another.
class Mt19937Words {
  public:
    explicit Mt19937Words(Mt19937State& st) : key_(st.key), pos_ref_(st.pos), pos_(*st.pos) {}
    ~Mt19937Words() { *pos_ref_ = pos_; }
    Mt19937Words(const Mt19937Words&) = delete;
    Mt19937Words& operator=(const Mt19937Words&) = delete;

    std::uint32_t next() {
        if (pos_ >= kWords) refill();
        std::uint32_t y = key_[pos_++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= y >> 18;
        return y;
    }

    // A number in [0, max] by masked rejection, as bounded draws it.
    std::uint32_t bounded(std::uint32_t max) {
        if (max == 0) return 0;
        std::uint32_t mask = max;
        mask |= mask >> 1;
        mask |= mask >> 2;
        mask |= mask >> 4;
        mask |= mask >> 8;
        mask |= mask >> 16;
        std::uint32_t value;
        while ((value = next() & mask) > max) {
        }
        return value;
    }

  private:
    static constexpr int kWords = 624, kShift = 397;
    static std::uint32_t twist(std::uint32_t upper, std::uint32_t lower, std::uint32_t far) {
        const std::uint32_t y = (upper & 0x80000000u) | (lower & 0x7fffffffu);
        return far ^ (y >> 1) ^ ((0u - (y & 1u)) & 0x9908b0dfu);
    }
    void refill() {
        int i = 0;
        for (; i < kWords - kShift; ++i) key_[i] = twist(key_[i], key_[i + 1], key_[i + kShift]);
        for (; i < kWords - 1; ++i) key_[i] = twist(key_[i], key_[i + 1], key_[i + kShift - kWords]);
        key_[kWords - 1] = twist(key_[kWords - 1], key_[0], key_[kShift - 1]);
        pos_ = 0;
    }

    std::uint32_t* key_;
    int* pos_ref_;
    int pos_;
};

}  // namespace

void shuffle_draws(Mt19937State& gen, std::size_t n) {
    Mt19937Words words(gen);
    for (std::size_t i = n; i-- > 1;) words.bounded(static_cast<std::uint32_t>(i));
}

std::vector<std::uint32_t> permutation(Mt19937State& gen, std::size_t n) {
    Mt19937Words words(gen);
    std::vector<std::uint32_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint32_t>(i);
    for (std::size_t i = n; i-- > 1;) std::swap(out[i], out[words.bounded(static_cast<std::uint32_t>(i))]);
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
