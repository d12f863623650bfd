#include "core/tally.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <type_traits>

namespace quorvex::core {

namespace {

std::uint64_t key_bits(double v) {
    if (v == 0.0) v = 0.0;  // -0.0 and 0.0 are one value
    return std::bit_cast<std::uint64_t>(v);
}
std::uint64_t key_bits(std::int64_t v) { return static_cast<std::uint64_t>(v); }

// Open addressing over group ids; the table starts small and doubles while
// more than half full, so a column of few distinct values stays in cache.
template <class T>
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
    Tally<T> out;
    for (std::size_t i = 0; i < n; ++i) {
        const double wi = w ? w[i] : 1.0;
        if (std::isnan(wi)) continue;  // a row without a weight counts nowhere
        out.total += wi;
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(x[i])) {
                out.has_missing = true;
                out.missing_sum += wi;
                continue;
            }
        }
        std::size_t h = home(x[i]);
        for (;;) {
            const std::uint32_t id = slot[h];
            if (id == kEmpty) {
                slot[h] = static_cast<std::uint32_t>(first.size());
                first.push_back(x[i]);
                sums.push_back(wi);
                if (2 * first.size() > cap) grow();
                break;
            }
            if (first[id] == x[i]) {
                sums[id] += wi;
                break;
            }
            h = (h + 1) & (cap - 1);
        }
    }
    std::vector<std::uint32_t> order(first.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return first[a] < first[b]; });
    out.values.reserve(order.size());
    out.sums.reserve(order.size());
    for (std::uint32_t id : order) {
        out.values.push_back(first[id]);
        out.sums.push_back(sums[id]);
    }
    return out;
}

}  // namespace

Tally<double> tally(const double* x, const double* w, std::size_t n) { return tally_impl(x, w, n); }
Tally<std::int64_t> tally(const std::int64_t* x, const double* w, std::size_t n) { return tally_impl(x, w, n); }

}  // namespace quorvex::core
