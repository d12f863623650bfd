/*
 * Grows a best-first entropy tree over one feature and returns its split thresholds. The Builder
 * constructor turns the per-group class weights into running prefix sums of class weight and of
 * total weight, and marks where a new value begins. With these, add_node scores each split of a
 * range in O(k). grow keeps a max-heap of node records keyed by improvement and splits the top
 * record until the leaf budget is spent. pairs_tree_thresholds first collapses a pair tally into
 * float32 groups with per-class weights.
 */
#include "core/class_tree.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace quorvex::core {

namespace {

// Two sorted values closer than this (in float32 arithmetic) are one value.
constexpr float kTieMargin = 1e-7f;
// An impurity at or below this is zero; an improvement this far below zero
// makes no split.
constexpr double kEpsilon = DBL_EPSILON;

// The entropy (in bits) of the class weights s[0..k) summing to `total`,
// evaluated term by term in class order.
double entropy(const double* s, std::size_t k, double total) {
    // The entropy is in bits, from natural logs divided by ln 2. Classes with no weight are
    // skipped, as 0 log 0 counts as zero. For example, weights {1, 1} with total 2 give 1 bit.
    static const double ln2 = std::log(2.0);
    double e = 0.0;
    for (std::size_t c = 0; c < k; ++c) {
        double share = s[c];
        if (share > 0.0) {
            share /= total;
            e -= share * (std::log(share) / ln2);
        }
    }
    return e;
}

// A node over groups [start, end): pos is its split position (end when there is none), with the
// impurities of the node and of both children, and the split's improvement and threshold.
struct Record {
    std::size_t start, end, pos;
    double impurity, impurity_left, impurity_right, improvement, threshold;
    bool is_leaf;
};

// The frontier's order: the largest improvement on top.
bool lower_improvement(const Record& a, const Record& b) { return a.improvement < b.improvement; }

class Builder {
public:
    // Row i+1 of prefix_ holds the class sums over groups [0, i], and weight_[i+1] holds their
    // total weight, so the sums of any range are the difference of two rows. boundary_[0] stays 0.
    Builder(const float* x, const double* w, std::size_t m, std::size_t k, double min_weight_fraction)
        : x_(x), m_(m), k_(k), prefix_((m + 1) * k, 0.0), weight_(m + 1, 0.0), boundary_(m, 0) {
        for (std::size_t i = 0; i < m; ++i) {
            double row = 0.0;
            for (std::size_t c = 0; c < k; ++c) {
                prefix_[(i + 1) * k + c] = prefix_[i * k + c] + w[i * k + c];
                row += w[i * k + c];
            }
            weight_[i + 1] = weight_[i] + row;
            if (i > 0) {
                // The margin is added in float32, so the tie test rounds as float arithmetic does.
                // A position is a boundary only when its value lies beyond the previous value plus
                // the margin.
                const float next_after_tie = x[i - 1] + kTieMargin;
                boundary_[i] = !(x[i] <= next_after_tie);
            }
        }
        total_ = weight_[m];
        min_weight_leaf_ = min_weight_fraction * total_;
        left_.resize(k);
        right_.resize(k);
        node_sums_.resize(k);
    }

    // The node of groups [start, end) with its best split, as a frontier record.
    Record add_node(std::size_t start, std::size_t end, bool first, double impurity) {
        // A record starts as a leaf, and its children's impurities default to its own.
        Record r{start, end, end, impurity, impurity, impurity, 0.0, 0.0, true};
        const double wn = weight_[end] - weight_[start];
        for (std::size_t c = 0; c < k_; ++c) node_sums_[c] = prefix_[end * k_ + c] - prefix_[start * k_ + c];
        // Only the root computes its own impurity. Each child reuses the impurity its parent
        // computed while choosing the split.
        if (first) r.impurity = r.impurity_left = r.impurity_right = entropy(node_sums_.data(), k_, wn);
        // A node with under twice the leaf minimum cannot give both sides the minimum.
        const bool leaf = end - start < 2 || wn < 2 * min_weight_leaf_ || r.impurity <= kEpsilon;
        if (leaf) return r;
        std::size_t best_pos = end;
        double best_proxy = -std::numeric_limits<double>::infinity(), threshold = 0.0;
        const float last_tie = x_[start] + kTieMargin;
        // When every value of the range lies within the margin of its first value, no split is
        // searched and best_pos stays end.
        if (!(x_[end - 1] <= last_tie)) {
            // The positions whose left side reaches the leaf minimum: the left
            // weight grows with the position, so the first is found by bisection.
            const double need = weight_[start] + min_weight_leaf_;
            // lower_bound finds the first p in (start, end) with weight_[p] >= need, which skips
            // the positions whose left side is too light.
            std::size_t p = static_cast<std::size_t>(
                std::lower_bound(weight_.begin() + static_cast<std::ptrdiff_t>(start) + 1,
                                 weight_.begin() + static_cast<std::ptrdiff_t>(end), need) -
                weight_.begin());
            for (; p < end; ++p) {
                if (!boundary_[p]) continue;
                const double wl = weight_[p] - weight_[start];
                const double wr = wn - wl;
                if (wl < min_weight_leaf_) continue;
                if (wr < min_weight_leaf_) break;  // only shrinks from here on
                double il, ir;
                children(start, p, wl, wr, il, ir);
                // Maximising this proxy minimises the weighted child impurity. The strict > keeps
                // the first of equally good positions.
                const double proxy = -wr * ir - wl * il;
                if (proxy > best_proxy) {
                    best_proxy = proxy;
                    best_pos = p;
                    // This is the midpoint of the last value on the left and the first on the
                    // right; for example, 1.0 and 2.0 give 1.5.
                    threshold = static_cast<double>(x_[p - 1]) / 2.0 + static_cast<double>(x_[p]) / 2.0;
                }
            }
        }
        if (best_pos >= end) return r;
        const double wl = weight_[best_pos] - weight_[start];
        const double wr = wn - wl;
        double il, ir;
        children(start, best_pos, wl, wr, il, ir);
        // For example, with wn = total = 10, impurity 1, wl = wr = 5 and pure children, the
        // improvement is 10/10 * (1 - 0 - 0) = 1.
        const double improvement = (wn / total_) * (r.impurity - (wr / wn * ir) - (wl / wn * il));
        // An improvement slightly below zero, within epsilon, still makes the split.
        if (improvement + kEpsilon < 0.0) return r;
        r.pos = best_pos;
        r.is_leaf = false;
        r.improvement = improvement;
        r.impurity_left = il;
        r.impurity_right = ir;
        r.threshold = threshold;
        return r;
    }

    // The root is pushed first. A popped leaf is dropped without spending a split, and each split
    // record spends one of max_leaf_nodes - 1 splits and pushes both children. With max_leaf_nodes
    // of 1 or less, no threshold is produced.
    std::vector<double> grow(long max_leaf_nodes) {
        std::vector<double> thresholds;
        std::vector<Record> frontier;
        auto push = [&](const Record& r) {
            frontier.push_back(r);
            std::push_heap(frontier.begin(), frontier.end(), lower_improvement);
        };
        push(add_node(0, m_, true, 0.0));
        long splits_left = max_leaf_nodes - 1;
        while (!frontier.empty() && splits_left > 0) {
            std::pop_heap(frontier.begin(), frontier.end(), lower_improvement);
            // The record is copied before pop_back removes it from the heap's storage.
            const Record r = frontier.back();
            frontier.pop_back();
            if (r.is_leaf) continue;
            --splits_left;
            thresholds.push_back(r.threshold);
            const Record left = add_node(r.start, r.pos, false, r.impurity_left);
            const Record right = add_node(r.pos, r.end, false, r.impurity_right);
            push(left);
            push(right);
        }
        return thresholds;
    }

private:
    // The left class sums come from the prefix rows, and the right ones are the node's sums minus
    // the left. node_sums_ must therefore still hold this node's sums, which add_node set just
    // before.
    void children(std::size_t start, std::size_t p, double wl, double wr, double& il, double& ir) {
        for (std::size_t c = 0; c < k_; ++c) {
            left_[c] = prefix_[p * k_ + c] - prefix_[start * k_ + c];
            right_[c] = node_sums_[c] - left_[c];
        }
        il = entropy(left_.data(), k_, wl);
        ir = entropy(right_.data(), k_, wr);
    }

    const float* x_;
    std::size_t m_, k_;
    std::vector<double> prefix_, weight_;
    std::vector<char> boundary_;
    std::vector<double> left_, right_, node_sums_;
    double total_ = 0.0, min_weight_leaf_ = 0.0;
};

}  // namespace

std::vector<double> class_tree_thresholds(const float* x, const double* w, std::size_t m, std::size_t k,
                                          double min_weight_fraction, long max_leaf_nodes) {
    // Empty input has no split, so no thresholds are returned.
    if (m == 0 || k == 0) return {};
    Builder b(x, w, m, k, min_weight_fraction);
    return b.grow(max_leaf_nodes);
}

bool pairs_tree_thresholds(const PairTally& pairs, double min_weight_fraction, long max_leaf_nodes,
                           std::vector<double>& out) {
    out.clear();
    const std::size_t n = pairs.x.size();
    if (n == 0 || !(min_weight_fraction > 0.0 && min_weight_fraction <= 0.5) || max_leaf_nodes < 2) return false;
    // The classes, ascending, as the tree codes them.
    std::vector<double> classes(pairs.y);
    std::sort(classes.begin(), classes.end());
    classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
    for (double c : classes)
        if (!std::isfinite(c) || c != std::trunc(c)) return false;
    const std::size_t k = classes.size();
    // Groups of equal float32 values: the pairs are ascending by value, and so
    // are their float32 roundings.
    std::vector<float> xs;
    std::vector<double> ws;
    xs.reserve(n);
    ws.reserve(n * k);
    for (std::size_t i = 0; i < n; ++i) {
        const float v = static_cast<float>(pairs.x[i]);
        const double wi = pairs.w[i];
        // Capping each weight below 2^53 keeps it a whole number that a double holds exactly.
        if (!std::isfinite(v) || !(wi > 0.0) || wi != std::trunc(wi) || wi > 9.0e15) return false;
        // A new group starts whenever the float32 rounding changes. Distinct doubles that round to
        // the same float32 merge into one group, which works because equal roundings are adjacent
        // in ascending input.
        if (xs.empty() || v != xs.back()) {
            xs.push_back(v);
            ws.resize(ws.size() + k, 0.0);
        }
        // The target is always found, since classes was built from pairs.y.
        const auto c = static_cast<std::size_t>(std::lower_bound(classes.begin(), classes.end(), pairs.y[i]) -
                                                classes.begin());
        ws[(xs.size() - 1) * k + c] += wi;
    }
    out = class_tree_thresholds(xs.data(), ws.data(), xs.size(), k, min_weight_fraction, max_leaf_nodes);
    return true;
}

}  // namespace quorvex::core
