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
    if (n == 0) return true;
    // The two targets seen last are tried first: with two classes, no row
    // goes further once both are known.
    if (most == 0) return false;
    double a = y[0], b = y[0];
    classes.push_back(y[0]);
    for (std::size_t i = 1; i < n; ++i) {
        const double v = y[i];
        if (v == a || v == b) continue;
        if (std::find(classes.begin(), classes.end(), v) == classes.end()) {
            if (classes.size() == most) return false;
            classes.push_back(v);
        }
        b = a;
        a = v;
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
        if (classes_.size() == 2) return v == classes_[1];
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

// Each class's rows tallied on their own (by hashing while their values are
// few, by sorting once they are many), then merged: in value order, on equal
// values by class.
void sort_pairs(const double* x, const double* y, const double* w, std::size_t n,
                const std::vector<double>& classes, PairTally& out) {
    std::vector<double> xs, ws;
    xs.reserve(n);
    if (w) ws.reserve(n);
    for (const double c : classes) {
        xs.clear();
        ws.clear();
        for (std::size_t i = 0; i < n; ++i) {
            if (y[i] != c) continue;
            xs.push_back(x[i]);
            if (w) ws.push_back(w[i]);
        }
        const Tally<double> t = tally(xs.data(), w ? ws.data() : nullptr, xs.size());
        PairTally merged;
        const std::size_t total = out.x.size() + t.values.size();
        merged.x.reserve(total);
        merged.y.reserve(total);
        merged.w.reserve(total);
        std::size_t a = 0, b = 0;
        while (a < out.x.size() || b < t.values.size()) {
            if (b == t.values.size() || (a < out.x.size() && !(t.values[b] < out.x[a]))) {
                merged.x.push_back(out.x[a]);
                merged.y.push_back(out.y[a]);
                merged.w.push_back(out.w[a]);
                ++a;
            } else {
                merged.x.push_back(t.values[b]);
                merged.y.push_back(c);
                merged.w.push_back(t.sums[b]);
                ++b;
            }
        }
        out = std::move(merged);
    }
}

// Whether the rows seem to hold few enough distinct pairs for hashing: among
// 2048 rows taken at even steps, at least 128 repeat a pair (about as many as
// 2048 draws from 16,384 equally common pairs repeat; pairs of unequal shares
// repeat more, so the margin to the most the hashing takes is wide).
bool few_pairs(const double* x, const double* y, std::size_t n) {
    constexpr std::size_t kProbes = 2048;
    if (n <= kProbes) return true;
    std::vector<std::pair<std::uint64_t, double>> probe(kProbes);
    for (std::size_t k = 0; k < kProbes; ++k) {
        const std::size_t i = k * (n / kProbes);
        probe[k] = {sort_key(x[i]), y[i]};
    }
    std::sort(probe.begin(), probe.end());
    const auto distinct = static_cast<std::size_t>(std::unique(probe.begin(), probe.end()) - probe.begin());
    return kProbes - distinct >= 128;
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
    } else if (!few_pairs(x, y, n) || !hash_pairs(x, y, w, n, kHashMost, classes, out)) {
        // Hashing gives up on rows of many distinct pairs.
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
