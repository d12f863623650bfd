#include "core/tally.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <type_traits>

#include "core/numtext.hpp"

namespace quorvex::core {

std::uint64_t sort_key(double v) {
    if (v == 0.0) v = 0.0;  // -0.0 and 0.0 are one value
    const auto bits = std::bit_cast<std::uint64_t>(v);
    // Negative numbers: every bit flipped (larger magnitudes come first);
    // positive ones: the sign bit set, above every negative.
    return (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
}

namespace {

// The sort key of either kind of value (a name of its own, so that a double
// never reaches the integer form by conversion).
std::uint64_t order_key(double v) { return sort_key(v); }
std::uint64_t order_key(std::int64_t v) { return static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63); }

std::uint64_t key_bits(double v) {
    if (v == 0.0) v = 0.0;  // -0.0 and 0.0 are one value
    return std::bit_cast<std::uint64_t>(v);
}
std::uint64_t key_bits(std::int64_t v) { return static_cast<std::uint64_t>(v); }

// Beyond this many distinct values the hash table and the final sort of its
// groups cost more than sorting the rows.
constexpr std::size_t kHashMost = 1 << 16;

// Row i's weight, taken into the total; NaN for a row that counts in no
// group: one without a weight (it counts nowhere) or with a missing value
// (its weight goes to the missing values here).
template <class T>
double admitted_weight(Tally<T>& out, const T* x, const double* w, std::size_t i) {
    const double wi = w ? w[i] : 1.0;
    if (std::isnan(wi)) return wi;
    out.total += wi;
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(x[i])) {
            out.has_missing = true;
            out.missing_sum += wi;
            return std::numeric_limits<double>::quiet_NaN();
        }
    }
    return wi;
}

// LSD radix sort of keys by bytes, carrying `rows` along when given; bytes
// that every key shares are skipped. Stable.
void sort_by_key(std::vector<std::uint64_t>& keys, std::vector<std::uint32_t>* rows) {
    const std::size_t n = keys.size();
    if (n < 2) return;
    // Counts of every byte of every key, in one pass.
    std::vector<std::array<std::size_t, 256>> counts(8);
    for (auto& c : counts) c.fill(0);
    for (std::uint64_t k : keys)
        for (int b = 0; b < 8; ++b) ++counts[b][(k >> (8 * b)) & 0xff];
    std::vector<std::uint64_t> keys2;
    std::vector<std::uint32_t> rows2;
    for (int b = 0; b < 8; ++b) {
        auto& c = counts[b];
        // A byte all keys share leaves the order as it is.
        if (std::any_of(c.begin(), c.end(), [&](std::size_t v) { return v == n; })) continue;
        if (keys2.empty()) {
            keys2.resize(n);
            if (rows) rows2.resize(n);
        }
        std::size_t start = 0;
        for (auto& v : c) {
            const std::size_t here = v;
            v = start;
            start += here;
        }
        const int shift = 8 * b;
        if (rows) {
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t at = c[(keys[k] >> shift) & 0xff]++;
                keys2[at] = keys[k];
                rows2[at] = (*rows)[k];
            }
            rows->swap(rows2);
        } else {
            for (std::size_t k = 0; k < n; ++k) keys2[c[(keys[k] >> shift) & 0xff]++] = keys[k];
        }
        keys.swap(keys2);
    }
}

// A column whose first 2 * kMostlyNew rows hold kMostlyNew distinct values
// is counted by sorting.
constexpr std::size_t kMostlyNew = 8192;

// Beyond this many groups, the hash tally sorts its groups by radix rather
// than by comparisons.
constexpr std::size_t kSortGroupsByKey = 2048;

// Open addressing over group ids; the table starts small and doubles while
// more than half full, so a column of few distinct values stays in cache.
template <class T>
class HashGroups {
  public:
    std::size_t size() const { return first_.size(); }

    // Adds weight wi to the group of v; false, with nothing added, when v is
    // a new value and may_grow is false.
    bool add(const T& v, double wi, bool may_grow) {
        std::size_t h = home(v);
        for (;;) {
            const std::uint32_t id = slot_[h];
            if (id == kEmpty) {
                if (!may_grow) return false;
                slot_[h] = static_cast<std::uint32_t>(first_.size());
                first_.push_back(v);
                sums_.push_back(wi);
                if (2 * first_.size() > cap_) grow();
                return true;
            }
            if (first_[id] == v) {
                sums_[id] += wi;
                return true;
            }
            h = (h + 1) & (cap_ - 1);
        }
    }

    // The groups ascending by value into out. Distinct groups never compare
    // equal, so the order is total; many groups are put in order by their
    // sort keys.
    void sorted(Tally<T>& out) const {
        out.values.reserve(first_.size());
        out.sums.reserve(first_.size());
        if (first_.size() > kSortGroupsByKey) {
            std::vector<std::uint64_t> keys(first_.size());
            std::vector<std::uint32_t> ids(first_.size());
            for (std::uint32_t id = 0; id < first_.size(); ++id) {
                keys[id] = order_key(first_[id]);
                ids[id] = id;
            }
            sort_by_key(keys, &ids);
            for (std::uint32_t id : ids) {
                out.values.push_back(first_[id]);
                out.sums.push_back(sums_[id]);
            }
            return;
        }
        std::vector<std::pair<T, std::uint32_t>> order(first_.size());
        for (std::uint32_t id = 0; id < first_.size(); ++id) order[id] = {first_[id], id};
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [value, id] : order) {
            out.values.push_back(first_[id]);
            out.sums.push_back(sums_[id]);
        }
    }

  private:
    static constexpr std::uint32_t kEmpty = 0xffffffffu;
    std::size_t home(const T& v) const {
        return static_cast<std::size_t>((key_bits(v) * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void grow() {
        cap_ <<= 1;
        --shift_;
        slot_.assign(cap_, kEmpty);
        for (std::uint32_t id = 0; id < first_.size(); ++id) {
            std::size_t h = home(first_[id]);
            while (slot_[h] != kEmpty) h = (h + 1) & (cap_ - 1);
            slot_[h] = id;
        }
    }

    std::size_t cap_ = 256;
    int shift_ = 64 - std::countr_zero(std::size_t{256});
    std::vector<std::uint32_t> slot_ = std::vector<std::uint32_t>(256, kEmpty);  // group id per hash slot
    std::vector<T> first_;                                                      // group value, by id
    std::vector<double> sums_;
};

// The tally by hashing. False, with `out` unfinished, when more than `most`
// distinct values turn up.
template <class T>
bool hash_tally(const T* x, const double* w, std::size_t n, std::size_t most, Tally<T>& out) {
    HashGroups<T> groups;
    for (std::size_t i = 0; i < n; ++i) {
        const double wi = admitted_weight(out, x, w, i);
        if (std::isnan(wi)) continue;
        // Values nearly all distinct from the start: sorting the rows beats a
        // table that would hold most of them.
        const bool may_grow = groups.size() < most &&
                              !(groups.size() == kMostlyNew && i < 2 * kMostlyNew && n > 8 * kMostlyNew &&
                                most != std::numeric_limits<std::size_t>::max());
        if (!groups.add(x[i], wi, may_grow)) return false;
    }
    groups.sorted(out);
    return true;
}

double from_order_key(std::uint64_t key, double) {
    const std::uint64_t bits = (key >> 63) ? key & ~(std::uint64_t{1} << 63) : ~key;
    return std::bit_cast<double>(bits);
}
std::int64_t from_order_key(std::uint64_t key, std::int64_t) {
    return static_cast<std::int64_t>(key ^ (std::uint64_t{1} << 63));
}

// sort_tally without weights: the sums are row counts, which do not depend on
// the row order, so the keys are sorted alone and turned back into values.
// Only a zero shows which row came first (-0.0 or 0.0): it takes the sign of
// the column's first zero.
template <class T>
Tally<T> count_tally(const T* x, std::size_t n) {
    Tally<T> out;
    std::vector<std::uint64_t> keys;
    keys.reserve(n);
    T first_zero{};
    bool zero_seen = false;
    for (std::size_t i = 0; i < n; ++i) {
        out.total += 1.0;
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(x[i])) {
                out.has_missing = true;
                out.missing_sum += 1.0;
                continue;
            }
        }
        if (!zero_seen && x[i] == 0) {
            zero_seen = true;
            first_zero = x[i];
        }
        keys.push_back(order_key(x[i]));
    }
    sort_by_key(keys, nullptr);
    std::size_t groups = 0;
    for (std::size_t k = 0; k < keys.size(); ++k) groups += k == 0 || keys[k] != keys[k - 1];
    out.values.reserve(groups);
    out.sums.reserve(groups);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (k == 0 || keys[k] != keys[k - 1]) {
            T v = from_order_key(keys[k], T{});
            if (v == 0) v = first_zero;
            out.values.push_back(v);
            out.sums.push_back(1.0);
        } else {
            out.sums.back() += 1.0;
        }
    }
    return out;
}

// The rows sorted by value (stably, so each group's rows stay in row order),
// then one walk over the groups.
template <class T>
Tally<T> sort_tally(const T* x, const double* w, std::size_t n) {
    if (!w) return count_tally(x, n);
    Tally<T> out;
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> rows;
    keys.reserve(n);
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(admitted_weight(out, x, w, i))) continue;
        keys.push_back(order_key(x[i]));
        rows.push_back(static_cast<std::uint32_t>(i));
    }
    radix_sort(keys, rows);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const std::size_t i = rows[k];
        const double wi = w ? w[i] : 1.0;
        if (k == 0 || keys[k] != keys[k - 1]) {
            out.values.push_back(x[i]);
            out.sums.push_back(wi);
        } else {
            out.sums.back() += wi;
        }
    }
    return out;
}

// Whole numbers over a range of at most this many values (and not much
// wider than the column is long) are counted in an array indexed by value.
constexpr std::int64_t kDenseMost = std::int64_t{1} << 22;

// The unweighted tally of a column of whole numbers in a narrow range, one
// count per value of the range; false, with `out` untouched, for any other
// column (a value with a fraction, an infinity, or a range too wide).
template <class T>
bool dense_tally(const T* x, std::size_t n, Tally<T>& out) {
    const auto widest = static_cast<std::uint64_t>(std::min<std::int64_t>(kDenseMost, 4 * static_cast<std::int64_t>(n) + 65536));
    std::int64_t lo = 0, hi = -1;
    std::size_t missing = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::int64_t v;
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(x[i])) {
                ++missing;
                continue;
            }
            if (!(std::fabs(x[i]) < 0x1p62) || x[i] != std::trunc(x[i])) return false;
            v = static_cast<std::int64_t>(x[i]);
        } else {
            if (x[i] < -(std::int64_t{1} << 62) || x[i] > (std::int64_t{1} << 62)) return false;
            v = x[i];
        }
        if (hi < lo) {
            lo = hi = v;
        } else {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        // The width as an unsigned difference: values run from -2^62 to 2^62,
        // so hi - lo may pass the int64 range (hi >= lo, so it never wraps).
        if (static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) >= widest) return false;
    }
    std::vector<std::uint32_t> counts(hi < lo ? 0 : static_cast<std::size_t>(hi - lo + 1), 0);
    // A group shows the value of its first row: for zeros, the sign of the first.
    T first_zero{};
    bool zero_seen = false;
    for (std::size_t i = 0; i < n; ++i) {
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(x[i])) continue;
        }
        if (!zero_seen && x[i] == 0) {
            zero_seen = true;
            first_zero = x[i];
        }
        ++counts[static_cast<std::size_t>(static_cast<std::int64_t>(x[i]) - lo)];
    }
    out.total = static_cast<double>(n);
    out.has_missing = missing > 0;
    out.missing_sum = static_cast<double>(missing);
    for (std::size_t k = 0; k < counts.size(); ++k) {
        if (counts[k] == 0) continue;
        const std::int64_t v = lo + static_cast<std::int64_t>(k);
        out.values.push_back(v == 0 ? first_zero : static_cast<T>(v));
        out.sums.push_back(static_cast<double>(counts[k]));
    }
    return true;
}

template <class T>
Tally<T> tally_impl(const T* x, const double* w, std::size_t n) {
    // Weights that are all 1 count as none: the sums are whole numbers, the
    // same whichever way they are added.
    if (w && std::all_of(w, w + n, [](double v) { return v == 1.0; })) w = nullptr;
    if (!w && n <= std::numeric_limits<std::uint32_t>::max()) {
        Tally<T> out;
        if (dense_tally(x, n, out)) return out;
    }
    // Row positions are sorted as 32-bit numbers.
    if (n > std::numeric_limits<std::uint32_t>::max()) {
        Tally<T> out;
        hash_tally(x, w, n, std::numeric_limits<std::size_t>::max(), out);
        return out;
    }
    Tally<T> out;
    if (hash_tally(x, w, n, kHashMost, out)) return out;
    return sort_tally(x, w, n);
}

}  // namespace

void radix_sort(std::vector<std::uint64_t>& keys, std::vector<std::uint32_t>& rows) {
    sort_by_key(keys, &rows);
}

Tally<double> tally(const double* x, const double* w, std::size_t n) { return tally_impl(x, w, n); }
Tally<std::int64_t> tally(const std::int64_t* x, const double* w, std::size_t n) { return tally_impl(x, w, n); }

bool tally_few(const double* x, const double* w, std::size_t n, std::size_t most, Tally<double>& out) {
    out = Tally<double>{};
    if (w && std::all_of(w, w + n, [](double v) { return v == 1.0; })) w = nullptr;
    if (hash_tally(x, w, n, most, out)) return true;
    out = Tally<double>{};
    return false;
}

struct FewCounts::Groups : HashGroups<double> {};

FewCounts::FewCounts(std::size_t most) : most_(most), groups_(std::make_unique<Groups>()) {}
FewCounts::~FewCounts() = default;

void FewCounts::add(const double* x, std::size_t n) {
    for (std::size_t i = 0; i < n && !full_; ++i) {
        const double wi = admitted_weight(counted_, x, nullptr, i);
        if (std::isnan(wi)) continue;
        full_ = !groups_->add(x[i], wi, groups_->size() < most_);
    }
}

bool FewCounts::result(Tally<double>& out) const {
    if (full_) return false;
    out = counted_;
    groups_->sorted(out);
    return true;
}

MixedTally tally_mixed(const double* x, const std::int64_t* whole, const std::uint8_t* not_whole, const double* w,
                       std::size_t n) {
    // The whole numbers that doubles are, counted with the doubles; those
    // no double is are taken out, with their weights.
    std::vector<double> held;
    std::vector<std::int64_t> apart;
    std::vector<double> apart_w;
    for (std::size_t i = 0; i < n; ++i) {
        if (not_whole[i]) continue;
        if (compare_exact(whole[i], x[i]) == 0) {
            held.push_back(x[i]);
            continue;
        }
        apart.push_back(whole[i]);
        apart_w.push_back(w ? w[i] : 1.0);
    }
    std::vector<double> kept, kept_w;
    if (!apart.empty()) {
        kept.reserve(n - apart.size());
        if (w) kept_w.reserve(n - apart.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (!not_whole[i] && compare_exact(whole[i], x[i]) != 0) continue;
            kept.push_back(x[i]);
            if (w) kept_w.push_back(w[i]);
        }
        x = kept.data();
        n = kept.size();
        if (w) w = kept_w.data();
    }
    MixedTally out;
    Tally<double> doubles = tally(x, w, n);
    const Tally<double> held_values = tally(held.data(), nullptr, held.size());
    const Tally<std::int64_t> others = tally(apart.data(), w ? apart_w.data() : nullptr, apart.size());

    // Both lists ascend: merged exactly (no whole number apart equals a double).
    Tally<double>& g = out.groups;
    g.has_missing = doubles.has_missing;
    g.missing_sum = doubles.missing_sum;
    g.total = doubles.total + others.total;
    std::size_t a = 0, b = 0, h = 0;
    while (a < doubles.values.size() || b < others.values.size()) {
        const bool from_doubles =
            b == others.values.size() ||
            (a < doubles.values.size() && compare_exact(others.values[b], doubles.values[a]) > 0);
        if (from_doubles) {
            const double v = doubles.values[a];
            while (h < held_values.values.size() && held_values.values[h] < v) ++h;
            const bool shown = h < held_values.values.size() && held_values.values[h] == v;
            g.values.push_back(v);
            g.sums.push_back(doubles.sums[a++]);
            out.whole.push_back(shown ? static_cast<std::int64_t>(v) : 0);
            out.shown_whole.push_back(shown);
        } else {
            g.values.push_back(static_cast<double>(others.values[b]));
            g.sums.push_back(others.sums[b]);
            out.whole.push_back(others.values[b++]);
            out.shown_whole.push_back(1);
        }
    }
    return out;
}

Tally<double> tally(const double* x, const double* w, std::size_t n, TallyWay way) {
    if (way == TallyWay::sorting && n <= std::numeric_limits<std::uint32_t>::max()) return sort_tally(x, w, n);
    Tally<double> out;
    hash_tally(x, w, n, std::numeric_limits<std::size_t>::max(), out);
    return out;
}

}  // namespace quorvex::core
