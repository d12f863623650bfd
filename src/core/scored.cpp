#include "core/scored.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "core/pairs.hpp"

namespace quorvex::core {

SortedScores sort_scores(const double* target, const double* score, const double* weight, std::size_t n) {
    SortedScores s;
    s.rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double y = target[i], v = score[i], w = weight ? weight[i] : 1.0;
        if (std::isnan(y) || std::isnan(v) || std::isnan(w)) continue;
        const bool event = y == 1.0;
        (event ? s.events : s.unevents) += w;
        s.rows.push_back({v, w, event});
    }
    std::sort(s.rows.begin(), s.rows.end(), [](const ScoredRow& a, const ScoredRow& b) { return a.score < b.score; });
    return s;
}

namespace {

// A power of two that brings `total` to [0.5, 1): multiplying by it is
// exact, so it changes no bit of a sum or a product it scales. A total so
// small (subnormal) that this power exceeds the largest double takes the
// largest power of two instead, which still lifts the total, and every part
// of it down to the smallest double, well into the range of normal numbers:
// the products of the walk then lose no bit either.
double unit_scale(double total) {
    int exponent = 0;
    std::frexp(total, &exponent);
    return std::ldexp(1.0, std::min(-exponent, std::numeric_limits<double>::max_exponent - 1));
}

// The weighted ROC area built up group by group of equal scores, walking
// away from the side where events should lie: each event outranks the
// non-events of every earlier group and ties with those of its own. Each
// class's weights are scaled by a power of two that brings its total near 1,
// so that the products of an event's and a non-event's weights neither
// overflow (weights of 1e160) nor vanish (weights of 1e-300): the area is
// the same whatever the scale of the weights, and bit for bit what the
// unscaled products give wherever those neither overflow nor vanish.
class AucWalk {
  public:
    AucWalk(double events, double unevents)
        : event_scale_(unit_scale(events)), unevent_scale_(unit_scale(unevents)), events_(events),
          unevents_(unevents) {}
    void group(double event, double unevent) {
        area_ += (event * event_scale_) * ((unevent_before_ + 0.5 * unevent) * unevent_scale_);
        unevent_before_ += unevent;
    }
    double share() const { return area_ / ((events_ * event_scale_) * (unevents_ * unevent_scale_)); }

  private:
    double event_scale_, unevent_scale_, events_, unevents_;
    double unevent_before_ = 0.0, area_ = 0.0;
};

}  // namespace

double sorted_auc(const SortedScores& s, bool events_low) {
    if (!s.two_classes()) return std::numeric_limits<double>::quiet_NaN();
    AucWalk walk(s.events, s.unevents);
    for_each_tie_group(s.rows, events_low, [&](double event, double unevent) { walk.group(event, unevent); });
    return walk.share();
}

double score_auc(const double* target, const double* score, const double* weight, std::size_t n) {
    std::vector<double> y, x, w;
    bool missing = false;
    for (std::size_t i = 0; i < n && !missing; ++i) missing = std::isnan(target[i]) || std::isnan(score[i]);
    if (missing) {
        for (std::size_t i = 0; i < n; ++i) {
            if (std::isnan(target[i]) || std::isnan(score[i])) continue;
            y.push_back(target[i]);
            x.push_back(score[i]);
            if (weight) w.push_back(weight[i]);
        }
        target = y.data();
        score = x.data();
        if (weight) weight = w.data();
        n = y.size();
    }
    PairTally pairs;
    pair_tally(score, target, weight, n, 2, pairs);
    double events = 0.0, unevents = 0.0;
    for (std::size_t k = 0; k < pairs.x.size(); ++k) (pairs.y[k] == 1.0 ? events : unevents) += pairs.w[k];
    if (!(events > 0.0 && unevents > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    // The pairs run by ascending score, then target: a score's groups are side by side.
    AucWalk walk(events, unevents);
    for (std::size_t k = 0; k < pairs.x.size();) {
        const double v = pairs.x[k];
        double event = 0.0, unevent = 0.0;
        for (; k < pairs.x.size() && pairs.x[k] == v; ++k) (pairs.y[k] == 1.0 ? event : unevent) += pairs.w[k];
        walk.group(event, unevent);
    }
    return walk.share();
}

namespace {

// Sorts values ascending (equal values in any order), carrying `payload`
// along when it is not empty: the values are spread over about n / 4 buckets
// by their position between the lowest and the highest (a bucket only ever
// holds values no greater than those of the next), then each bucket is put in
// order by insertion. Linear in n unless the values crowd into few buckets.
void sort_values(std::vector<double>& v, std::vector<double>& payload, AucWork& work) {
    const std::size_t n = v.size();
    if (n < 2) return;
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (double x : v) {
        if (std::isfinite(x)) {
            low = std::min(low, x);
            high = std::max(high, x);
        }
    }
    const std::size_t buckets = std::max<std::size_t>(1, n / 4);
    // Values near both ends of the double range span more than a double
    // holds: their positions are then taken on halves, so that x - low never
    // overflows into an infinity (and an infinity times 0 into a NaN).
    const bool halves = std::isinf(high - low);
    const double span = halves ? high / 2 - low / 2 : high - low;
    // A span so narrow (subnormal) that buckets / span overflows: the
    // positions are taken on differences raised by 2^600 first (exact, as the
    // differences are below the span), so that the scale stays finite.
    const double lift = std::isinf(static_cast<double>(buckets) / span) ? std::ldexp(1.0, 600) : 1.0;
    const double scale = high > low ? static_cast<double>(buckets) / (span * lift) : 0.0;
    const double last = static_cast<double>(buckets - 1);
    // The spreading, with the lift compiled in only where it is needed: the
    // loops below run twice over every value of every candidate's measure.
    auto spread = [&](auto lifted) {
        auto bucket = [&](double x) -> std::size_t {
            if (!(x > low)) return 0;  // the lowest, and -inf
            if (!(x < high)) return buckets - 1;
            double d = halves ? x / 2 - low / 2 : x - low;
            if constexpr (decltype(lifted)::value) d *= lift;
            const double at = d * scale;
            // Compared before the cast, which is defined only for positions a size_t holds.
            return at < last ? static_cast<std::size_t>(at) : buckets - 1;
        };
        std::vector<std::size_t>& start = work.start;
        start.assign(buckets + 1, 0);
        for (double x : v) ++start[bucket(x) + 1];
        for (std::size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
        std::vector<double>& v2 = work.values2;
        std::vector<double>& p2 = work.weights2;
        v2.resize(n);
        p2.resize(payload.empty() ? 0 : n);
        std::vector<std::size_t>& at = work.at;
        at.assign(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t k = at[bucket(v[i])]++;
            v2[k] = v[i];
            if (!payload.empty()) p2[k] = payload[i];
        }
        for (std::size_t b = 0; b < buckets; ++b) {
            for (std::size_t i = start[b] + 1; i < start[b + 1]; ++i) {
                const double x = v2[i], q = p2.empty() ? 0.0 : p2[i];
                std::size_t j = i;
                for (; j > start[b] && v2[j - 1] > x; --j) {
                    v2[j] = v2[j - 1];
                    if (!p2.empty()) p2[j] = p2[j - 1];
                }
                v2[j] = x;
                if (!p2.empty()) p2[j] = q;
            }
        }
        v.swap(v2);
        payload.swap(p2);
    };
    if (lift == 1.0)
        spread(std::false_type{});
    else
        spread(std::true_type{});
}

double logistic(double eta) { return 1.0 / (1.0 + std::exp(-eta)); }

// Whether the predictions of two neighbouring values a < b of eta may be
// equal: their difference, about p (1 - p) (b - a), must then be within a few
// units in the last place of p, which holds only when b - a is below
// 1e-15 times max(1, e^a) (for a > 0, 1 - p is about e^-a and p near 1 has a
// unit of 1.1e-16; for a < 0, p is about e^a and its unit is 2.2e-16 of it).
// The bound is kept a thousandfold wide.
bool may_tie(double a, double b) {
    const double gap = b - a;
    if (gap <= 1e-12) return true;
    if (a <= 0.0) return false;
    if (a < 20.0 && gap > 5e-4) return false;  // e^20 * 1e-12 is below 5e-4
    return gap <= 1e-12 * std::exp(std::min(a, 700.0));
}

}  // namespace

double logistic_auc(const double* target, const double* eta, const double* weight, std::size_t n, AucWork* work) {
    AucWork own;
    AucWork& w_ = work ? *work : own;
    std::vector<double>* values = w_.values;
    std::vector<double>* weights = w_.weights;
    double total[2] = {0.0, 0.0};
    for (int c = 0; c < 2; ++c) {
        values[c].clear();
        weights[c].clear();
        values[c].reserve(n);
        if (weight) weights[c].reserve(n);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double y = target[i], v = eta[i], w = weight ? weight[i] : 1.0;
        if (std::isnan(y) || std::isnan(v) || std::isnan(w)) continue;
        const int c = y == 1.0 ? 1 : 0;
        values[c].push_back(v);
        if (weight) weights[c].push_back(w);
        total[c] += w;
    }
    if (!(total[0] > 0.0 && total[1] > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    for (int c = 0; c < 2; ++c) sort_values(values[c], weights[c], w_);
    // Walk the groups of equal eta from the lowest up, both classes at once;
    // a group joins the one before when their predictions are equal.
    std::size_t at[2] = {0, 0};
    AucWalk walk(total[1], total[0]);
    double event = 0.0, unevent = 0.0;  // the open group of equal predictions
    bool open = false;
    double last = 0.0;  // its highest eta
    auto close = [&] {
        walk.group(event, unevent);
        event = unevent = 0.0;
    };
    while (at[0] < values[0].size() || at[1] < values[1].size()) {
        double v = std::numeric_limits<double>::infinity();
        for (int c = 0; c < 2; ++c)
            if (at[c] < values[c].size()) v = std::min(v, values[c][at[c]]);
        if (open && !(may_tie(last, v) && logistic(last) == logistic(v))) close();
        for (int c = 0; c < 2; ++c) {
            for (; at[c] < values[c].size() && values[c][at[c]] == v; ++at[c])
                (c ? event : unevent) += weight ? weights[c][at[c]] : 1.0;
        }
        open = true;
        last = v;
    }
    close();
    return walk.share();
}

double sorted_ks(const SortedScores& s) {
    if (!s.two_classes()) return std::numeric_limits<double>::quiet_NaN();
    double event = 0.0, unevent = 0.0, best = 0.0;
    for_each_tie_group(s.rows, false, [&](double e, double u) {
        event += e;
        unevent += u;
        best = std::max(best, std::fabs(event / s.events - unevent / s.unevents));
    });
    return best;
}

}  // namespace quorvex::core
