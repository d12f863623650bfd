#include "core/tally.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>

namespace quorvex::core {

namespace {

std::uint64_t key_bits(double v) {
    if (v == 0.0) v = 0.0;  // -0.0 and 0.0 are one value
    return std::bit_cast<std::uint64_t>(v);
}
std::uint64_t key_bits(std::int64_t v) { return static_cast<std::uint64_t>(v); }

// Open addressing over group ids; the table starts small and doubles while
// more than half full, so a column of few distinct values stays in cache.
// With SkipMissing, NaN rows are passed over.
template <bool SkipMissing, class T>
Tally<T> tally_impl(const T* x, const double* w, std::size_t n) {
    constexpr std::uint32_t kEmpty = 0xffffffffu;
    std::size_t cap = 256;
    int shift = 64 - std::countr_zero(cap);
    std::vector<std::uint32_t> slot(cap, kEmpty);  // group id per hash slot
    std::vector<T> first;                            // group value, by id
    std::vector<double> sums;
    auto home = [&](const T& v) { return static_cast<std::size_t>((key_bits(v) * 0x9E3779B97F4A7C15ull) >> shift); };
    auto grow = [&] {
        cap <<= 1;
        --shift;
        slot.assign(cap, kEmpty);
        for (std::uint32_t id = 0; id < first.size(); ++id) {
            std::size_t h = home(first[id]);
            while (slot[h] != kEmpty) h = (h + 1) & (cap - 1);
            slot[h] = id;
        }
    };
    for (std::size_t i = 0; i < n; ++i) {
        if constexpr (SkipMissing) {
            if (std::isnan(x[i])) continue;
        }
        std::size_t h = home(x[i]);
        for (;;) {
            const std::uint32_t id = slot[h];
            if (id == kEmpty) {
                slot[h] = static_cast<std::uint32_t>(first.size());
                first.push_back(x[i]);
                sums.push_back(w ? w[i] : 1.0);
                if (2 * first.size() > cap) grow();
                break;
            }
            if (first[id] == x[i]) {
                sums[id] += w ? w[i] : 1.0;
                break;
            }
            h = (h + 1) & (cap - 1);
        }
    }
    std::vector<std::uint32_t> order(first.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return first[a] < first[b]; });
    Tally<T> out;
    out.values.reserve(order.size());
    out.sums.reserve(order.size());
    for (std::uint32_t id : order) {
        out.values.push_back(first[id]);
        out.sums.push_back(sums[id]);
    }
    return out;
}

}  // namespace

Tally<double> tally(const double* x, const double* w, std::size_t n) { return tally_impl<false>(x, w, n); }
Tally<std::int64_t> tally(const std::int64_t* x, const double* w, std::size_t n) { return tally_impl<false>(x, w, n); }
Tally<double> tally_present(const double* x, const double* w, std::size_t n) { return tally_impl<true>(x, w, n); }

}  // namespace quorvex::core
