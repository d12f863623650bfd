#include "core/optsearch.hpp"

#include <algorithm>
#include <array>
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

// Weighted sums of one bin, value by value from its first value.
struct BinStats {
    double share = 0.0, count = 0.0, event = 0.0;
};

// The dynamic programme of one search. A partial path is known by its last
// bin, the pair (previous cut, cut) of node indices, and by its layer (its
// bin count, when a bin limit keeps counts apart). For each pair it keeps the
// best sum, the last bin's event rate and the previous cut that gave it.
class PairSearch {
  public:
    PairSearch(const CutSearchData& data, std::span<const double> given_nodes, const CutSearchRules& rules)
        : data_(data), rules_(rules) {
        place_nodes(given_nodes);
        layers_ = layers_for(rules, carrying_);
        pair_count_ = carrying_ * (carrying_ > 0 ? carrying_ - 1 : 0) / 2;
        rate_.assign(pair_count_, kNaN);
        best_.assign(layers_.count * pair_count_, kNaN);
        previous_.assign(layers_.count * pair_count_, -1);
        incoming_sums_.resize(layers_.count);
        incoming_max_.resize(layers_.count);
        best_loose_.resize(layers_.count);
    }

    // Runs the programme: first bins from the start, then every cut that may
    // carry a path on, in node order. False when the deadline passed.
    bool run(std::chrono::steady_clock::time_point deadline) {
        start_paths();
        for (std::size_t cut = 1; cut < carrying_; ++cut) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (gather_incoming(cut)) extend_from(cut);
        }
        return true;
    }

    // The best complete path, or the start value alone when none qualifies.
    CutPath result() const {
        CutPath out;
        out.points = {node_.front()};
        if (!complete_.found) return out;
        std::vector<std::size_t> reversed{complete_.end, complete_.cut};
        std::int64_t layer = complete_.layer, before = complete_.previous;
        std::size_t cut = complete_.cut;
        while (before >= 0) {
            reversed.push_back(static_cast<std::size_t>(before));
            const std::int32_t earlier =
                previous_[cell(static_cast<std::size_t>(layer), static_cast<std::size_t>(before), cut)];
            cut = static_cast<std::size_t>(before);
            before = earlier;
            if (layers_.limited) --layer;
        }
        out.points.clear();
        for (auto it = reversed.rbegin(); it != reversed.rend(); ++it) out.points.push_back(node_[*it]);
        out.sum_iv = complete_.sum;
        return out;
    }

  private:
    // Nodes: the start (the smallest value), then the distinct given nodes
    // above it, ascending. Nodes above the largest value complete a path; the
    // others (the first `carrying_`) may carry one on.
    void place_nodes(std::span<const double> given) {
        const double smallest = data_.values.front(), largest = data_.values.back();
        node_ = {smallest};
        for (double x : given)
            if (x > smallest) node_.push_back(x);
        std::sort(node_.begin() + 1, node_.end());
        node_.erase(std::unique(node_.begin() + 1, node_.end()), node_.end());
        carrying_ = static_cast<std::size_t>(std::upper_bound(node_.begin(), node_.end(), largest) - node_.begin());
        first_value_.resize(node_.size());
        for (std::size_t j = 0; j < node_.size(); ++j)
            first_value_[j] = static_cast<std::size_t>(
                std::lower_bound(data_.values.begin(), data_.values.end(), node_[j]) - data_.values.begin());
    }

    // Index of the pair (previous cut, cut), previous < cut < carrying_.
    static std::size_t pair(std::size_t previous, std::size_t cut) { return cut * (cut - 1) / 2 + previous; }
    std::size_t cell(std::size_t layer, std::size_t previous, std::size_t cut) const {
        return layer * pair_count_ + pair(previous, cut);
    }

    // Calls f(next, rate, iv) for each bin from node `from` to a later node
    // that passes the one-bin rules (share, events and non-events present).
    template <class F>
    void for_each_bin(std::size_t from, F&& f) const {
        BinStats s;
        std::size_t i = first_value_[from];
        for (std::size_t next = from + 1; next < node_.size(); ++next) {
            for (; i < first_value_[next]; ++i) {
                s.share += data_.share[i];
                s.count += data_.count[i];
                s.event += data_.event[i];
            }
            if (s.share < rules_.distr_min) continue;
            if (s.event == 0) continue;
            const double unevent = s.count - s.event;
            if (unevent == 0) continue;
            f(next, s.event / s.count, iv_term(s.event, data_.all_event, unevent, data_.all_unevent));
        }
    }

    // A complete path: kept when its sum is the largest so far (and not
    // negative: the best sum starts at 0).
    void offer_complete(double sum, std::int64_t layer, std::int64_t previous, std::size_t cut, std::size_t end) {
        if (!(sum >= 0.0)) return;
        if (!complete_.found || sum > complete_.sum) complete_ = {true, sum, layer, previous, cut, end};
    }

    // The first bins, from the start; the first bin's rate must reach the
    // least rate gap.
    void start_paths() {
        for_each_bin(0, [&](std::size_t next, double rate, double iv) {
            if (rules_.rate_gain_min && rate < *rules_.rate_gain_min) return;
            const double sum = 0.0 + iv;
            if (std::isnan(sum)) return;
            if (next >= carrying_) {
                offer_complete(sum, -1, -1, 0, next);
            } else if (layers_.count >= 1) {
                rate_[pair(0, next)] = rate;
                best_[pair(0, next)] = sum;
            }
        });
    }

    // The partial paths ending at `cut`: those whose last bin has a rate,
    // sorted by it with a range maximum of their sums per layer, and the best
    // per layer of those without one. False when no path ends there.
    bool gather_incoming(std::size_t cut) {
        by_rate_.clear();
        loose_.clear();
        for (std::size_t before = 0; before < cut; ++before) {
            bool any = false;
            for (std::size_t l = 0; l < layers_.count && !any; ++l) any = !std::isnan(best_[cell(l, before, cut)]);
            if (!any) continue;
            (std::isnan(rate_[pair(before, cut)]) ? loose_ : by_rate_).push_back(before);
        }
        if (by_rate_.empty() && loose_.empty()) return false;
        std::sort(by_rate_.begin(), by_rate_.end(),
                  [&](std::size_t x, std::size_t y) { return rate_[pair(x, cut)] < rate_[pair(y, cut)]; });
        sorted_rate_.resize(by_rate_.size());
        for (std::size_t i = 0; i < by_rate_.size(); ++i) sorted_rate_[i] = rate_[pair(by_rate_[i], cut)];
        for (std::size_t l = 0; l < layers_.count; ++l) {
            incoming_sums_[l].resize(by_rate_.size());
            for (std::size_t i = 0; i < by_rate_.size(); ++i) incoming_sums_[l][i] = best_[cell(l, by_rate_[i], cut)];
            incoming_max_[l].build(incoming_sums_[l]);
            best_loose_[l] = -1;
            for (std::size_t before : loose_) {
                const double v = best_[cell(l, before, cut)];
                if (best_loose_[l] < 0 || better(v, best_[cell(l, static_cast<std::size_t>(best_loose_[l]), cut)]))
                    best_loose_[l] = static_cast<std::int64_t>(before);
            }
        }
        return true;
    }

    // The ranges of the rate order whose last bins a new bin of rate `rate`
    // may follow under the neighbour rules: below, equal to and above it.
    std::array<std::pair<std::size_t, std::size_t>, 3> admissible(double rate, const StepRule& rule) const {
        std::array<std::pair<std::size_t, std::size_t>, 3> ranges;
        const std::size_t m = by_rate_.size();
        if (std::isnan(rate)) {
            ranges[0] = {0, m};
            ranges[1] = ranges[2] = {m, m};
            return ranges;
        }
        const auto lo = static_cast<std::size_t>(
            std::lower_bound(sorted_rate_.begin(), sorted_rate_.end(), rate) - sorted_rate_.begin());
        const auto hi = static_cast<std::size_t>(
            std::upper_bound(sorted_rate_.begin(), sorted_rate_.end(), rate) - sorted_rate_.begin());
        auto part = [&](std::size_t p, std::size_t q) {
            auto gap = holding_range(p, q, [&](std::size_t i) { return rule.gap_ok(rate - sorted_rate_[i]); });
            auto shape = holding_range(p, q, [&](std::size_t i) { return rule.shape_ok(rate - sorted_rate_[i]); });
            return std::pair{std::max(gap.first, shape.first), std::min(gap.second, shape.second)};
        };
        ranges[0] = part(0, lo);
        ranges[1] = (hi > lo && rule.ok(rate - sorted_rate_[lo])) ? std::pair{lo, hi} : std::pair{lo, lo};
        ranges[2] = part(hi, m);
        return ranges;
    }

    // Every bin from `cut` extends, per layer, the best admissible path ending
    // at `cut`; a bin that reaches past the largest value completes it.
    void extend_from(std::size_t cut) {
        for_each_bin(cut, [&](std::size_t next, double rate, double iv) {
            const auto ranges = admissible(rate, step_rule(rules_, node_[cut], node_[next]));
            for (std::size_t l = 0; l < layers_.count; ++l) {
                std::int64_t before = best_loose_[l];  // a node, or -1
                double top = before >= 0 ? best_[cell(l, static_cast<std::size_t>(before), cut)] : kNaN;
                for (const auto& [p, q] : ranges) {
                    const std::int64_t k = incoming_max_[l].query(p, q);
                    if (k >= 0 && better(incoming_sums_[l][static_cast<std::size_t>(k)], top)) {
                        top = incoming_sums_[l][static_cast<std::size_t>(k)];
                        before = static_cast<std::int64_t>(by_rate_[static_cast<std::size_t>(k)]);
                    }
                }
                if (before < 0 || std::isnan(top)) continue;
                const double sum = top + iv;
                if (std::isnan(sum)) continue;
                if (next >= carrying_) {
                    offer_complete(sum, static_cast<std::int64_t>(l), before, cut, next);
                    continue;
                }
                const std::size_t to = layers_.limited ? l + 1 : l;
                if (to >= layers_.count) continue;  // the bin limit ends this path here
                rate_[pair(cut, next)] = rate;
                double& slot = best_[cell(to, cut, next)];
                if (better(sum, slot)) {
                    slot = sum;
                    previous_[cell(to, cut, next)] = static_cast<std::int32_t>(before);
                }
            }
        });
    }

    const CutSearchData& data_;
    const CutSearchRules& rules_;
    std::vector<double> node_;
    std::vector<std::size_t> first_value_;  // per node: the first value at or above it
    std::size_t carrying_ = 0;              // nodes that may carry a path on
    Layers layers_;
    std::size_t pair_count_ = 0;
    std::vector<double> rate_;              // per pair: the last bin's event rate
    std::vector<double> best_;              // per layer and pair: the best partial sum (NaN: none)
    std::vector<std::int32_t> previous_;    // per layer and pair: the cut before, -1 at the start

    // The paths ending at the cut in hand (gather_incoming).
    std::vector<std::size_t> by_rate_, loose_;
    std::vector<double> sorted_rate_;
    std::vector<std::vector<double>> incoming_sums_;
    std::vector<RangeMax> incoming_max_;
    std::vector<std::int64_t> best_loose_;

    struct Complete {
        bool found = false;
        double sum = 0.0;
        std::int64_t layer = -1, previous = -1;
        std::size_t cut = 0, end = 0;
    } complete_;
};

}  // namespace

bool cut_search_fits(std::size_t n_nodes, const CutSearchRules& rules) {
    const std::size_t with_start = n_nodes + 1;
    return cells_for(with_start, layers_for(rules, with_start > 0 ? with_start - 1 : 0)) <= kMaxCells;
}

std::optional<CutPath> best_cut_path(const CutSearchData& data, std::span<const double> nodes,
                                     const CutSearchRules& rules,
                                     std::chrono::steady_clock::time_point deadline) {
    if (data.values.empty()) {
        CutPath nothing;
        nothing.points = {kNaN};
        return nothing;
    }
    PairSearch search(data, nodes, rules);
    if (!search.run(deadline)) return std::nullopt;
    return search.result();
}

}  // namespace quorvex::core
