// The cut-point graph of an equal-frequency cut and its longest path.
//
// A value distribution is an array of shares in distribution order (ascending
// or descending values). Nodes are positions into it; position n stands for
// the end marker one step beyond the last value. A cut point at position q
// ends one bin just before q and starts the next bin at q, so the bin from
// node p to node q holds the shares of positions p .. q-1.
//
// The graph lists, from-node by from-node (the first value, then every
// candidate), an edge to each later node whose bin holds at least the least
// share; its weight is minus the squared distance between the bin's share and
// the target share. The path of greatest weight from the first value to the
// end marker is the least-squares cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace quorvex::core {

// Sum of a run of doubles in the order numpy's add.reduce adds them (pairwise
// blocks of 128, eight partial sums), so that totals match numpy and pandas.
double pairwise_sum(const double* a, std::size_t n);

// Positions that may serve as cut points: a position k qualifies when the
// shares before k and the shares from k on both reach `min_share` (running
// sums compared with strict less-than; the first position never qualifies).
std::vector<std::size_t> candidate_points(const double* shares, std::size_t n, double min_share);

// Groups of a coarsened distribution: runs of consecutive positions closed as
// soon as their running share reaches `threshold`, at a position whose value
// equals `last_value` (the last value of a sorted distribution) and at the
// last position, so no share is ever left out. Gives the last position of each
// run and the run's total.
struct Groups {
    std::vector<std::size_t> keys;
    std::vector<double> totals;
};
Groups group_rare_runs(const double* shares, const double* values, std::size_t n, double threshold,
                       double last_value);

// Weight of an edge whose bin holds `share`: minus the squared distance to
// the target share.
inline double edge_weight(double share, double target) {
    const double d = share - target;
    return -(d * d);
}

// Edges of the cut-point graph in table order. `nodes` are the positions of
// the to-nodes in the order given (candidates; any position in [0, n) is
// accepted), the end marker is appended after them. From-node 0 is position 0;
// from-node k (k >= 1) is nodes[k-1]; from-node k reaches nodes[k ..] and the
// end marker, so the end marker is never a from-node.
// The share of the bin from p to a node at q is the running sum of shares
// p .. q-1 (empty, minus the share at q, when q lies before p); to the end
// marker it is the sum of p .. n-1.
//
// `on_from(k)` is called before the edges of from-node k are made; when it
// returns false the walk stops and walk_cut_graph returns false.
// `on_edge(k, slot, weight)` receives each edge: slot in [0, nodes.size()]
// names the to-node, nodes.size() being the end marker.
template <class OnFrom, class OnEdge>
bool walk_cut_graph(const double* shares, std::size_t n, const std::vector<std::size_t>& nodes, double target,
                    double min_share, OnFrom&& on_from, OnEdge&& on_edge) {
    if (n == 0) return true;
    const std::size_t m = nodes.size();
    std::vector<double> run(n + 1);
    for (std::size_t k = 0; k <= m; ++k) {
        if (!on_from(k)) return false;
        const std::size_t p = k == 0 ? 0 : nodes[k - 1];
        double s = 0.0;
        run[p] = 0.0;
        for (std::size_t q = p; q < n; ++q) {
            s += shares[q];
            run[q + 1] = s;
        }
        for (std::size_t slot = k; slot <= m; ++slot) {
            double share;
            if (slot == m) {
                share = run[n];
            } else {
                const std::size_t q = nodes[slot];
                share = q >= p ? run[q] : -shares[q];
            }
            if (share >= min_share) on_edge(k, slot, edge_weight(share, target));
        }
    }
    return true;
}

// Longest path through the cut-point graph of walk_cut_graph, computed in the
// same pass as its edges (the same shares, weights and relaxation order, so
// the same path as a search over the table). `nodes` must be strictly
// increasing positions after position 0 (as candidate_points gives them).
// Ties keep the path found first in table order. `keep_going` is asked before
// each from-node; when it says no, `finished` is false.
//
// Graphs of more than `exact_up_to` candidates (up to ~n^2/2 edges) are
// searched over an upper envelope of lines instead, in linear time, with bin
// shares taken as differences of one prefix sum: the same optimum up to
// rounding, ties broken its own way.
struct GraphPath {
    bool finished = true;            // false when `keep_going` stopped the walk
    bool done = false;               // a path from the first value to the end exists
    std::vector<std::size_t> path;   // positions, first value first, n (end marker) last
    double weight = 0.0;
};
GraphPath best_graph_path(const double* shares, std::size_t n, const std::vector<std::size_t>& nodes, double target,
                          double min_share, const std::function<bool()>& keep_going,
                          std::size_t exact_up_to = 5000);

// The largest (or smallest) value, NaN ignored; NaN when there is none.
double extreme_value(const double* values, std::size_t n, bool largest);

// The end marker of a distribution: one step beyond its largest value when
// ascending, below its smallest otherwise (+-0.0001, or the next double where
// that sum would give the value itself); NaN for a distribution without values.
double end_marker(const double* values, std::size_t n, bool ascending);

// The equal-frequency cut of a distribution (values in bin direction, shares):
// the best path of its cut-point graph; when the graph runs out of time the
// distribution is coarsened (group_rare_runs with a threshold starting at
// 0.0014 and growing by 0.0004 per pass, each pass coarsening the one before)
// and tried again. `new_clock()` gives the time check of one graph. It ends
// without a path when the graph has no complete path (the values hold less
// than min_share) or when the time runs out before the first from-node or on
// a distribution of at most one value, where no coarser one can help.
struct FreqCut {
    std::vector<std::size_t> keys;  // positions (in the input) of the distribution that was cut
    std::vector<double> shares;     // its shares (coarsened group totals after a coarsening)
    std::vector<std::size_t> path;  // nodes as indices into keys, keys.size() for the end marker; empty: no path
    double end_marker = 0.0;
    bool coarsened = false;
};
FreqCut equal_frequency_cut(const double* values, const double* shares, std::size_t n, bool ascending, double target,
                            double min_share, const std::function<std::function<bool()>()>& new_clock);

// Longest path of a general directed acyclic graph given as an edge list over
// node ids 0 .. node_count-1 (ids in order of first appearance in the table).
// Edges are relaxed from-node by from-node in the smallest topological order
// by id, each node's edges in list order; ties keep the path found first.
struct DagPath {
    bool cyclic = false;            // the edges hold a cycle
    bool done = false;              // a path from `start` to `end` exists
    std::vector<std::int64_t> path;  // node ids, start first, end last
    double weight = 0.0;
};
DagPath dag_longest_path(std::size_t node_count, const std::vector<std::int64_t>& from,
                         const std::vector<std::int64_t>& to, const std::vector<double>& weight, std::int64_t start,
                         std::int64_t end);

}  // namespace quorvex::core
