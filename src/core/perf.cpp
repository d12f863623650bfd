#include "core/perf.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvex::core {

namespace {

// Quantiles at or above this share count as 1 (k * step can land a hair
// below 1 by rounding) and make no edge.
constexpr double kLastShare = 1.0 - 1e-10;

// Number of quantiles k * step (k = 1, 2, ...) at or below c.
double quantiles_up_to(double c, double step) {
    double m = std::floor(c / step);
    if (m >= 1.0 && m * step > c) m -= 1.0;
    else if ((m + 1.0) * step <= c) m += 1.0;
    return std::max(m, 0.0);
}

}  // namespace

std::vector<double> quantile_edges(const SortedScores& s, double step) {
    std::vector<double> edges;
    double total = 0.0;  // summed in sorted order, as the cumulative sums run
    for (const ScoredRow& r : s.rows) total += r.weight;
    if (!(total > 0.0) || !(step > 0.0) || !(step < kLastShare)) return edges;
    double last = quantiles_up_to(kLastShare, step);
    if (last * step >= kLastShare) last -= 1.0;

    // The quantiles reached by the cumulative share at a row are its edges:
    // a row where the count of reached quantiles grows is the first row whose
    // share reaches them.
    double cum = 0.0, reached = 0.0;
    for (const ScoredRow& r : s.rows) {
        if (reached >= last) break;
        cum += r.weight;
        const double now = std::min(quantiles_up_to(cum / total, step), last);
        if (now > reached) {
            reached = now;
            if (std::isfinite(r.score) && (edges.empty() || edges.back() != r.score))
                edges.push_back(r.score + 0.0);  // no negative zero in a label
        }
    }
    return edges;
}

BandCounts band_counts(const SortedScores& s, const std::vector<double>& edges) {
    BandCounts c;
    const std::size_t n_bands = edges.size() + 1;
    c.total.assign(n_bands, 0.0);
    c.event.assign(n_bands, 0.0);
    c.unevent.assign(n_bands, 0.0);
    std::size_t b = 0;
    for (const ScoredRow& r : s.rows) {
        while (b < edges.size() && r.score >= edges[b]) ++b;
        c.total[b] += r.weight;
        (r.event ? c.event : c.unevent)[b] += r.weight;
    }
    return c;
}

BandTable band_table(const BandCounts& counts, bool risky_low, std::size_t head) {
    const std::size_t n_bands = counts.total.size();
    double all = 0.0, events = 0.0, unevents = 0.0;
    for (std::size_t b = 0; b < n_bands; ++b) {
        all += counts.total[b];
        events += counts.event[b];
        unevents += counts.unevent[b];
    }
    const double overall_rate = events / all;

    BandTable t;
    const std::size_t rows = std::min(head, n_bands);
    for (auto& c : t.col) c.reserve(rows);
    double cum_all = 0.0, cum_event = 0.0, cum_unevent = 0.0;
    for (std::size_t k = 0; k < rows; ++k) {
        const std::size_t b = risky_low ? k : n_bands - 1 - k;
        const double a = counts.total[b], e = counts.event[b], u = counts.unevent[b];
        cum_all += a;
        cum_event += e;
        cum_unevent += u;
        const double values[kBandColumns] = {
            a, e, u,
            cum_all, cum_event, cum_unevent,
            a / all, e / events, u / unevents,
            cum_all / all, cum_event / events, cum_unevent / unevents,
            e / a, cum_event / cum_all, u / e, cum_unevent / cum_event,
            (cum_event / cum_all) / overall_rate,
        };
        t.bands.push_back(b);
        for (std::size_t c = 0; c < kBandColumns; ++c) t.col[c].push_back(values[c]);
    }
    return t;
}

double top_lift(const SortedScores& s, double share, bool risky_low) {
    const double all = s.events + s.unevents;
    const double wanted = share * all;
    double taken = 0.0, events = 0.0;
    bool done = !(wanted > 0.0);
    for_each_tie_group(s.rows, !risky_low, [&](double e, double u) {
        if (done) return;
        const double w = e + u;
        if (taken + w >= wanted) {
            if (w > 0.0) events += e * ((wanted - taken) / w);
            taken = wanted;
            done = true;
        } else {
            taken += w;
            events += e;
        }
    });
    if (!(taken > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    return (events / taken) / (s.events / all);
}

}  // namespace quorvex::core
