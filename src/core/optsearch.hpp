// The optimal cut-point search of one numeric variable: the admissible
// sequence of interval bins with the highest summed information value.
//
// A path starts at the smallest value and runs through increasing cut nodes to
// a node beyond the largest value; the bin [p, q) holds the values v with
// p <= v < q. Every rule on a bin involves the bin alone (share, events,
// non-events, first-bin rate) or the bin and the one before it (rate gap,
// monotone or U shape), so the best path is found by a dynamic programme over
// (previous cut, cut) pairs instead of by enumerating paths. A bin's share,
// count and events are summed value by value from the bin's first value, the
// same floating-point sums a direct scan of the bin gives.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvex::core {

// Per distinct non-special value, ascending by value (no NaN among the values).
struct CutSearchData {
    std::span<const double> values;
    std::span<const double> share;  // weighted share of all rows of the variable
    std::span<const double> count;  // weighted row count
    std::span<const double> event;  // weighted event count (0 where none)
    double all_event = 0.0;         // totals over all rows, special values included
    double all_unevent = 0.0;
};

enum class ShapeRule { none, linear, u_shape };

struct CutSearchRules {
    double distr_min = 0.02;                    // least share of a bin
    std::optional<double> rate_gain_min;        // least rate gap and least first-bin rate
    std::optional<std::int64_t> bin_cnt_max;    // most interval bins
    ShapeRule shape = ShapeRule::none;
    double gradient = 0.0;   // linear: sign of the allowed rate direction
    double opt_point = 0.0;  // U shape: turning point
    double a_derict = 0.0;   // U shape: positive for a valley, negative for a hill
};

struct CutPath {
    std::vector<double> points;  // start value, cut points, end node; only the start value when no path qualifies
    double sum_iv = 0.0;
};

// Whether the exact search over `n_nodes` nodes (cut candidates and end node)
// fits the size limit under which it finishes well within the search's time
// limit and memory budget. A problem beyond it goes straight to a smaller
// candidate list.
bool cut_search_fits(std::size_t n_nodes, const CutSearchRules& rules);

// The admissible complete path of highest summed IV over the given nodes
// (candidate cut points, then the end node, ascending; nodes not above the
// smallest value are never used, and a node above the largest value completes a
// path). Complete paths whose sum is negative or not a number do not count.
// Returns std::nullopt when the clock passes `deadline` before the search ends.
std::optional<CutPath> best_cut_path(const CutSearchData& data, std::span<const double> nodes,
                                     const CutSearchRules& rules,
                                     std::chrono::steady_clock::time_point deadline =
                                         std::chrono::steady_clock::time_point::max());

}  // namespace quorvex::core
