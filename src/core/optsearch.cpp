#include "core/optsearch.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "core/binstats.hpp"

namespace quorvex::core {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The size limit of the exact search, in (pair of nodes) x (layers + 1) cells.
// Each cell costs 20 bytes at most and the search visits each a few times
// (plus a sort per node). Measured with every bin admissible (no share or gap
// floor, the worst case): 2^23 cells take under a second and about 100 MB,
// far inside the 20 s an attempt may run. In nodes: about 2,900 without a bin
// limit, 1,300 with a limit of 10 bins, 570 with a limit of 50.
constexpr std::uint64_t kMaxCells = std::uint64_t{1} << 23;

// Number of layers of partial paths kept apart by their bin count; 0 when no
// path may go on after its first bin. `extendable` counts the nodes a path
// may pass through, the start included. Without a limit that can bite, a
// single layer holds paths of every length.
struct Layers {
    bool limited = false;
    std::size_t count = 1;
};

Layers layers_for(const CutSearchRules& rules, std::size_t extendable) {
    Layers l;
    if (!rules.bin_cnt_max) return l;
    const std::int64_t k = *rules.bin_cnt_max;
    // A partial path of j bins goes on only while j + 1 <= bin_cnt_max, and
    // it never holds more bins than there are nodes after the start.
    const std::int64_t most = static_cast<std::int64_t>(extendable) - 1;
    if (k - 1 >= most) return l;
    l.limited = true;
    l.count = static_cast<std::size_t>(std::max<std::int64_t>(k - 1, 0));
    return l;
}

std::uint64_t cells_for(std::size_t nodes_with_start, const Layers& layers) {
    const std::uint64_t n = nodes_with_start;
    const std::uint64_t pairs = n * (n > 0 ? n - 1 : 0) / 2;
    return pairs * (static_cast<std::uint64_t>(layers.count) + 1);
}

// The neighbour rules on the rate step d = rate(new bin) - rate(previous bin)
// for one new bin. Each is monotone in d, hence in the previous bin's rate.
struct StepRule {
    std::optional<double> gap;
    int shape_mode = 0;  // 0 free, 1 fails when d * m < 0, 2 fails when d * m > 0
    double m = 0.0;

    bool gap_ok(double d) const { return !gap || !(std::fabs(d) < *gap); }
    bool shape_ok(double d) const {
        if (shape_mode == 1) return !(d * m < 0);
        if (shape_mode == 2) return !(d * m > 0);
        return true;
    }
    bool ok(double d) const { return gap_ok(d) && shape_ok(d); }
};

StepRule step_rule(const CutSearchRules& rules, double last_node, double node) {
    StepRule s;
    s.gap = rules.rate_gain_min;
    if (rules.shape == ShapeRule::linear) {
        s.shape_mode = 1;
        s.m = rules.gradient;
    } else if (rules.shape == ShapeRule::u_shape) {
        const double t = rules.opt_point;
        if ((last_node - t) * (node - t) >= 0) {
            s.shape_mode = node <= t ? 2 : 1;
            s.m = rules.a_derict;
        }
    }
    return s;
}

// [first, last) of the positions in [lo, hi) where a predicate that is
// monotone over the positions holds.
template <class Pred>
std::pair<std::size_t, std::size_t> holding_range(std::size_t lo, std::size_t hi, Pred pred) {
    if (lo >= hi) return {lo, lo};
    const bool first = pred(lo), last = pred(hi - 1);
    if (first && last) return {lo, hi};
    if (!first && !last) return {lo, lo};
    std::size_t a = lo, b = hi - 1;  // pred(a) == first, pred(b) == last
    while (b - a > 1) {
        const std::size_t mid = a + (b - a) / 2;
        (pred(mid) == first ? a : b) = mid;
    }
    return first ? std::pair{lo, b} : std::pair{b, hi};
}

// Larger of two sums where NaN marks "no path".
inline bool better(double x, double y) { return !std::isnan(x) && (std::isnan(y) || x > y); }

// Range maximum over one layer's sums in rate order.
class RangeMax {
  public:
    void build(const std::vector<double>& v) {
        v_ = &v;
        const std::size_t n = v.size();
        levels_ = n ? static_cast<std::size_t>(std::bit_width(n)) : 0;
        table_.resize(levels_ * n);
        for (std::size_t i = 0; i < n; ++i) table_[i] = static_cast<std::uint32_t>(i);
        for (std::size_t k = 1; k < levels_; ++k) {
            const std::size_t half = std::size_t{1} << (k - 1), span = std::size_t{1} << k;
            const std::uint32_t* prev = &table_[(k - 1) * n];
            std::uint32_t* cur = &table_[k * n];
            for (std::size_t i = 0; i + span <= n; ++i) {
                const std::uint32_t x = prev[i], y = prev[i + half];
                cur[i] = better(v[y], v[x]) ? y : x;
            }
        }
    }
    // Index of the largest sum in [lo, hi), or -1 when empty.
    std::int64_t query(std::size_t lo, std::size_t hi) const {
        if (lo >= hi) return -1;
        const std::size_t n = v_->size();
        const std::size_t k = static_cast<std::size_t>(std::bit_width(hi - lo)) - 1;
        const std::uint32_t x = table_[k * n + lo], y = table_[k * n + hi - (std::size_t{1} << k)];
        return better((*v_)[y], (*v_)[x]) ? y : x;
    }

  private:
    const std::vector<double>* v_ = nullptr;
    std::size_t levels_ = 0;
    std::vector<std::uint32_t> table_;
};

struct BinStats {
    double share = 0.0, count = 0.0, event = 0.0;
};

}  // namespace

bool cut_search_fits(std::size_t n_nodes, const CutSearchRules& rules) {
    const std::size_t with_start = n_nodes + 1;
    return cells_for(with_start, layers_for(rules, with_start > 0 ? with_start - 1 : 0)) <= kMaxCells;
}

std::optional<CutPath> best_cut_path(const CutSearchData& data, std::span<const double> nodes_in,
                                     const CutSearchRules& rules,
                                     std::chrono::steady_clock::time_point deadline) {
    const std::size_t n = data.values.size();
    CutPath result;
    if (n == 0) {
        result.points = {kNaN};
        return result;
    }
    const double vmin = data.values.front(), vmax = data.values.back();
    result.points = {vmin};

    // Nodes: the start, then the distinct given nodes above it, ascending.
    std::vector<double> node{vmin};
    for (double x : nodes_in)
        if (x > vmin) node.push_back(x);
    std::sort(node.begin() + 1, node.end());
    node.erase(std::unique(node.begin() + 1, node.end()), node.end());
    const std::size_t N = node.size();
    // Nodes above the largest value complete a path; the others may carry one on.
    const std::size_t E = static_cast<std::size_t>(
        std::upper_bound(node.begin(), node.end(), vmax) - node.begin());
    std::vector<std::size_t> pos(N);
    for (std::size_t j = 0; j < N; ++j)
        pos[j] = static_cast<std::size_t>(
            std::lower_bound(data.values.begin(), data.values.end(), node[j]) - data.values.begin());

    const Layers layers = layers_for(rules, E);
    const std::size_t L = layers.count;
    auto tri = [](std::size_t a, std::size_t b) { return b * (b - 1) / 2 + a; };
    const std::size_t T = E * (E > 0 ? E - 1 : 0) / 2;
    std::vector<double> rate(T, kNaN);
    std::vector<double> best(L * T, kNaN);  // sum of the best partial path ending with bin (a, b)
    std::vector<std::int32_t> pred(L * T, -1);

    bool found = false;
    double fin = 0.0;
    std::int64_t fin_layer = -1, fin_a = -1, fin_b = 0, fin_c = 0;
    auto offer_complete = [&](double sum, std::int64_t layer, std::int64_t a, std::size_t b, std::size_t c) {
        if (!(sum >= 0.0)) return;  // the best sum starts at 0
        if (!found || sum > fin) {
            found = true;
            fin = sum;
            fin_layer = layer;
            fin_a = a;
            fin_b = static_cast<std::int64_t>(b);
            fin_c = static_cast<std::int64_t>(c);
        }
    };

    // Walks the bins (b, c), c = b + 1 ... N - 1, summing value by value from
    // the bin's first value, and calls f(c, stats, rate, iv) for each bin that
    // passes the one-bin rules.
    auto for_each_bin = [&](std::size_t b, auto&& f) {
        BinStats s;
        std::size_t i = pos[b];
        for (std::size_t c = b + 1; c < N; ++c) {
            for (; i < pos[c]; ++i) {
                s.share += data.share[i];
                s.count += data.count[i];
                s.event += data.event[i];
            }
            if (s.share < rules.distr_min) continue;
            if (s.event == 0) continue;
            const double unevent = s.count - s.event;
            if (unevent == 0) continue;
            const double r = s.event / s.count;
            f(c, r, iv_term(s.event, data.all_event, unevent, data.all_unevent));
        }
    };

    // First bins, from the start.
    for_each_bin(0, [&](std::size_t c, double r, double iv) {
        if (rules.rate_gain_min && r < *rules.rate_gain_min) return;
        const double sum = 0.0 + iv;
        if (std::isnan(sum)) return;
        if (c >= E) {
            offer_complete(sum, -1, -1, 0, c);
        } else if (L >= 1) {
            rate[tri(0, c)] = r;
            best[tri(0, c)] = sum;
        }
    });

    std::vector<std::size_t> order, loose;  // incoming starts: by rate / with NaN rate
    std::vector<double> sorted_rate;
    std::vector<std::vector<double>> sums(L);
    std::vector<RangeMax> rmq(L);
    std::vector<std::int64_t> loose_best(L);

    for (std::size_t b = 1; b < E; ++b) {
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        order.clear();
        loose.clear();
        for (std::size_t a = 0; a < b; ++a) {
            bool any = false;
            for (std::size_t l = 0; l < L && !any; ++l) any = !std::isnan(best[l * T + tri(a, b)]);
            if (!any) continue;
            (std::isnan(rate[tri(a, b)]) ? loose : order).push_back(a);
        }
        if (order.empty() && loose.empty()) continue;
        std::sort(order.begin(), order.end(),
                  [&](std::size_t x, std::size_t y) { return rate[tri(x, b)] < rate[tri(y, b)]; });
        sorted_rate.resize(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) sorted_rate[i] = rate[tri(order[i], b)];
        for (std::size_t l = 0; l < L; ++l) {
            sums[l].resize(order.size());
            for (std::size_t i = 0; i < order.size(); ++i) sums[l][i] = best[l * T + tri(order[i], b)];
            rmq[l].build(sums[l]);
            loose_best[l] = -1;
            for (std::size_t a : loose) {
                const double v = best[l * T + tri(a, b)];
                if (loose_best[l] < 0 || better(v, best[l * T + tri(static_cast<std::size_t>(loose_best[l]), b)]))
                    loose_best[l] = static_cast<std::int64_t>(a);
            }
        }

        for_each_bin(b, [&](std::size_t c, double r, double iv) {
            const StepRule rule = step_rule(rules, node[b], node[c]);
            // Ranges of the rate order whose previous bins the new bin may follow.
            std::pair<std::size_t, std::size_t> ranges[3];
            const std::size_t M = order.size();
            if (std::isnan(r)) {
                ranges[0] = {0, M};
                ranges[1] = ranges[2] = {M, M};
            } else {
                const std::size_t lo = static_cast<std::size_t>(
                    std::lower_bound(sorted_rate.begin(), sorted_rate.end(), r) - sorted_rate.begin());
                const std::size_t hi = static_cast<std::size_t>(
                    std::upper_bound(sorted_rate.begin(), sorted_rate.end(), r) - sorted_rate.begin());
                auto part = [&](std::size_t p, std::size_t q) {
                    auto g = holding_range(p, q, [&](std::size_t i) { return rule.gap_ok(r - sorted_rate[i]); });
                    auto s = holding_range(p, q, [&](std::size_t i) { return rule.shape_ok(r - sorted_rate[i]); });
                    return std::pair{std::max(g.first, s.first), std::min(g.second, s.second)};
                };
                ranges[0] = part(0, lo);
                ranges[1] = (hi > lo && rule.ok(r - sorted_rate[lo])) ? std::pair{lo, hi} : std::pair{lo, lo};
                ranges[2] = part(hi, M);
            }
            for (std::size_t l = 0; l < L; ++l) {
                std::int64_t arg = loose_best[l];  // a start node, or -1
                double top = arg >= 0 ? best[l * T + tri(static_cast<std::size_t>(arg), b)] : kNaN;
                for (const auto& [p, q] : ranges) {
                    const std::int64_t k = rmq[l].query(p, q);
                    if (k >= 0 && better(sums[l][static_cast<std::size_t>(k)], top)) {
                        top = sums[l][static_cast<std::size_t>(k)];
                        arg = static_cast<std::int64_t>(order[static_cast<std::size_t>(k)]);
                    }
                }
                if (arg < 0 || std::isnan(top)) continue;
                const double sum = top + iv;
                if (std::isnan(sum)) continue;
                if (c >= E) {
                    offer_complete(sum, static_cast<std::int64_t>(l), arg, b, c);
                    continue;
                }
                const std::size_t to = layers.limited ? l + 1 : l;
                if (to >= L) continue;  // the bin limit ends this path here
                rate[tri(b, c)] = r;
                double& slot = best[to * T + tri(b, c)];
                if (better(sum, slot)) {
                    slot = sum;
                    pred[to * T + tri(b, c)] = static_cast<std::int32_t>(arg);
                }
            }
        });
    }

    if (!found) return result;
    std::vector<std::size_t> rev{static_cast<std::size_t>(fin_c), static_cast<std::size_t>(fin_b)};
    std::int64_t layer = fin_layer, a = fin_a;
    std::size_t b = static_cast<std::size_t>(fin_b);
    while (a >= 0) {
        rev.push_back(static_cast<std::size_t>(a));
        const std::int32_t p = pred[static_cast<std::size_t>(layer) * T + tri(static_cast<std::size_t>(a), b)];
        b = static_cast<std::size_t>(a);
        a = p;
        if (layers.limited) --layer;
    }
    result.points.clear();
    for (auto it = rev.rbegin(); it != rev.rend(); ++it) result.points.push_back(node[*it]);
    result.sum_iv = fin;
    return result;
}

}  // namespace quorvex::core
