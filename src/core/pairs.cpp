#include "core/pairs.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

namespace quorvex::core {

namespace {

// Beyond this many distinct pairs the hash table and the final sort of its
// pairs cost more than sorting the rows.
constexpr std::size_t kHashMost = std::size_t{1} << 16;

// The distinct targets, ascending (each shown by its first row's value).
// False when there are more than `most`.
bool find_classes(const double* y, std::size_t n, std::size_t most, std::vector<double>& classes) {
    classes.clear();
    std::size_t last = 0;  // the class of the row before: targets come in runs
    for (std::size_t i = 0; i < n; ++i) {
        if (!classes.empty() && y[i] == classes[last]) continue;
        last = static_cast<std::size_t>(std::find(classes.begin(), classes.end(), y[i]) - classes.begin());
        if (last == classes.size()) {
            if (classes.size() == most) return false;
            classes.push_back(y[i]);
        }
    }
    std::sort(classes.begin(), classes.end());
    return true;
}

// Each row's class, its target's place among the ascending classes; the
// class of the row before is tried first.
class ClassOf {
  public:
    explicit ClassOf(const std::vector<double>& classes) : classes_(classes) {}
    std::uint32_t operator()(double v) {
        if (v != classes_[last_])
            last_ = static_cast<std::uint32_t>(std::find(classes_.begin(), classes_.end(), v) - classes_.begin());
        return last_;
    }

  private:
    const std::vector<double>& classes_;
    std::uint32_t last_ = 0;
};

std::uint64_t value_bits(double v) {
    if (v == 0.0) v = 0.0;  // -0.0 and 0.0 are one value
    return std::bit_cast<std::uint64_t>(v);
}

struct Pair {
    double x;            // the value of the pair's first row
    std::uint32_t code;  // its class
    double sum;
};

void emit(const Pair& p, const std::vector<double>& classes, PairTally& out) {
    out.x.push_back(p.x);
    out.y.push_back(classes[p.code]);
    out.w.push_back(p.sum);
}

// Open addressing over pair ids, as the tally of one column does it. False,
// with `out` unfinished, when more than `most` distinct pairs turn up.
bool hash_pairs(const double* x, const double* y, const double* w, std::size_t n, std::size_t most,
                const std::vector<double>& classes, PairTally& out) {
    constexpr std::uint32_t kEmpty = 0xffffffffu;
    ClassOf class_of(classes);
    // At most a quarter full: probes seldom go past the first slot.
    std::size_t cap = 4096;
    int shift = 64 - std::countr_zero(cap);
    std::vector<std::uint32_t> slot(cap, kEmpty);
    std::vector<Pair> pairs;
    auto home = [&](double v, std::uint32_t c) {
        std::uint64_t k = (value_bits(v) ^ (value_bits(v) >> 32) ^ c) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(k >> shift);
    };
    auto grow = [&] {
        cap <<= 1;
        --shift;
        slot.assign(cap, kEmpty);
        for (std::uint32_t id = 0; id < pairs.size(); ++id) {
            std::size_t h = home(pairs[id].x, pairs[id].code);
            while (slot[h] != kEmpty) h = (h + 1) & (cap - 1);
            slot[h] = id;
        }
    };
    for (std::size_t i = 0; i < n; ++i) {
        const double wi = w ? w[i] : 1.0;
        if (std::isnan(wi)) continue;  // a row without a weight counts nowhere
        const std::uint32_t code = class_of(y[i]);
        std::size_t h = home(x[i], code);
        for (;;) {
            const std::uint32_t id = slot[h];
            if (id == kEmpty) {
                if (pairs.size() == most) return false;
                slot[h] = static_cast<std::uint32_t>(pairs.size());
                pairs.push_back({x[i], code, wi});
                if (4 * pairs.size() > cap) grow();
                break;
            }
            if (pairs[id].x == x[i] && pairs[id].code == code) {
                pairs[id].sum += wi;
                break;
            }
            h = (h + 1) & (cap - 1);
        }
    }
    // Distinct pairs never compare equal, so the order is total.
    std::sort(pairs.begin(), pairs.end(),
              [](const Pair& a, const Pair& b) { return a.x < b.x || (a.x == b.x && a.code < b.code); });
    out.x.reserve(pairs.size());
    out.y.reserve(pairs.size());
    out.w.reserve(pairs.size());
    for (const Pair& p : pairs) emit(p, classes, out);
    return true;
}

// The rows by class (a stable counting sort), then stably by value: in value
// order, each value's rows by class, each pair's rows in row order.
void sort_pairs(const double* x, const double* y, const double* w, std::size_t n,
                const std::vector<double>& classes, PairTally& out) {
    std::vector<std::uint32_t> code(n);
    ClassOf class_of(classes);
    for (std::size_t i = 0; i < n; ++i) code[i] = class_of(y[i]);
    std::vector<std::size_t> start(classes.size() + 1, 0);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (w && std::isnan(w[i])) continue;
        ++start[code[i] + 1];
        ++kept;
    }
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<std::uint32_t> rows(kept);
    for (std::size_t i = 0; i < n; ++i) {
        if (w && std::isnan(w[i])) continue;
        rows[start[code[i]]++] = static_cast<std::uint32_t>(i);
    }
    std::vector<std::uint64_t> keys(kept);
    for (std::size_t k = 0; k < kept; ++k) keys[k] = sort_key(x[rows[k]]);
    radix_sort(keys, rows);
    Pair p{};
    for (std::size_t k = 0; k < kept; ++k) {
        const std::size_t i = rows[k];
        const double wi = w ? w[i] : 1.0;
        if (k > 0 && keys[k] == keys[k - 1] && code[i] == p.code) {
            p.sum += wi;
            continue;
        }
        if (k > 0) emit(p, classes, out);
        p = {x[i], code[i], wi};
    }
    if (kept > 0) emit(p, classes, out);
}

bool pair_tally(const double* x, const double* y, const double* w, std::size_t n, std::size_t max_classes,
                PairTally& out, const TallyWay* way) {
    out = PairTally{};
    std::vector<double> classes;
    if (!find_classes(y, n, max_classes, classes)) return false;
    // Weights that are all 1 count as none: the sums are whole numbers, the
    // same whichever way they are added.
    if (w && std::all_of(w, w + n, [](double v) { return v == 1.0; })) w = nullptr;
    // Row positions are sorted as 32-bit numbers.
    constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
    const bool sortable = n <= std::numeric_limits<std::uint32_t>::max();
    if (way && *way == TallyWay::sorting && sortable) {
        sort_pairs(x, y, w, n, classes, out);
    } else if (way || !sortable) {
        hash_pairs(x, y, w, n, kAll, classes, out);
    } else if (!hash_pairs(x, y, w, n, kHashMost, classes, out)) {
        // Hashing gives up early on rows of many distinct pairs.
        out = PairTally{};
        sort_pairs(x, y, w, n, classes, out);
    }
    return true;
}

}  // namespace

bool pair_tally(const double* x, const double* y, const double* w, std::size_t n, std::size_t max_classes,
                PairTally& out) {
    return pair_tally(x, y, w, n, max_classes, out, nullptr);
}

bool pair_tally(const double* x, const double* y, const double* w, std::size_t n, std::size_t max_classes,
                PairTally& out, TallyWay way) {
    return pair_tally(x, y, w, n, max_classes, out, &way);
}

}  // namespace quorvex::core
