// Score bands of a scored binary target and the figures of each band: counts,
// cumulative counts, shares, event rates, odds and lift, ordered from the
// riskiest band; plus the lift of the riskiest share of the weight.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "core/scored.hpp"

namespace quorvex::core {

// Inner band edges at the weighted quantiles step, 2*step, ... below 1 of the
// sorted scores, ascending, repeated edges merged. A quantile q is the first
// score whose share of the cumulative weight reaches q (the inverse of the
// empirical distribution function). Infinite scores make no edge.
std::vector<double> quantile_edges(const SortedScores& s, double step);

// Weight of all rows, events and non-events per band [edges[b-1], edges[b]),
// band 0 open below and the last band open above; ascending band order.
struct BandCounts {
    std::vector<double> total, event, unevent;
};
BandCounts band_counts(const SortedScores& s, const std::vector<double>& edges);

// The 17 columns of a band table, in this order.
enum BandColumn : std::size_t {
    kTotal, kEvent, kUnevent,
    kCumTotal, kCumEvent, kCumUnevent,
    kShareTotal, kShareEvent, kShareUnevent,
    kCumShareTotal, kCumShareEvent, kCumShareUnevent,
    kEventRate, kCumEventRate, kOdds, kCumOdds, kLift,
    kBandColumns
};

struct BandTable {
    std::vector<std::size_t> bands;                     // ascending band number of each row
    std::array<std::vector<double>, kBandColumns> col;  // one value per row
};

// The band table ordered from the riskiest band: the lowest scores first when
// `risky_low`, the highest first otherwise; only the first `head` rows are
// kept (cumulative figures still start at the riskiest band). Shares divide by
// the data set's totals, odds are non-events over events and lift is the
// cumulative event rate over the overall event rate; 0/0 gives NaN.
BandTable band_table(const BandCounts& counts, bool risky_low, std::size_t head);

// Event rate of the riskiest `share` (0 < share <= 1) of the weight over the
// overall event rate. A group of equal scores that straddles the boundary
// adds its events in proportion to the part of its weight taken.
double top_lift(const SortedScores& s, double share, bool risky_low);

}  // namespace quorvex::core
