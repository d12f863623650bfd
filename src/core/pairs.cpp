#include "core/pairs.hpp"

#include <algorithm>

#include "core/tally.hpp"

namespace quorvex::core {

bool pair_tally(const double* x, const double* y, const double* w, std::size_t n, std::size_t max_classes,
                PairTally& out) {
    out = PairTally{};
    const Tally<double> classes = tally(y, nullptr, n);
    if (classes.values.size() > max_classes) return false;
    std::vector<double> xs, ws;
    xs.reserve(n);
    if (w) ws.reserve(n);
    for (double c : classes.values) {
        xs.clear();
        ws.clear();
        for (std::size_t i = 0; i < n; ++i) {
            if (y[i] != c) continue;
            xs.push_back(x[i]);
            if (w) ws.push_back(w[i]);
        }
        const Tally<double> t = tally(xs.data(), w ? ws.data() : nullptr, xs.size());
        // Merge into the pairs so far: ascending by value; on equal values the
        // earlier (smaller) target stays first.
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
    return true;
}

}  // namespace quorvex::core
