#include "core/precision.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <string>

#include "core/cutgraph.hpp"
#include "core/numtext.hpp"
#include "core/tally.hpp"

namespace quorvex::core {

namespace {

// The most distinct values a column's tally is first tried by hashing with.
constexpr std::size_t kFewDistinct = std::size_t{1} << 16;

// numpy's power_of_ten: a table up to 1e8, then repeated products.
double np_power_of_ten(int n) {
    static const double p10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    if (n < 9) return p10[n];
    double r = 1e9;
    while (n-- > 9) r *= 10.0;
    return r;
}

// The whole number 10**k as a float64, correctly rounded (as Python converts
// a big int).
double whole_power_of_ten(int k) {
    const std::string text = "1e" + std::to_string(k);
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

double np_around(double v, int decimals) {
    if (decimals == 0) return round_even(v);
    if (decimals > 0) {
        const double f = np_power_of_ten(decimals);
        return round_even(v * f) / f;
    }
    const double f = np_power_of_ten(-decimals);
    return round_even(v / f) * f;
}

double round_at(double v, int p) { return RoundAt(p)(v); }

RoundAt::RoundAt(int p)
    : p_(p),
      scale_(p > 0 ? np_power_of_ten(p) : p < 0 ? std::pow(10.0, static_cast<double>(p)) : 1.0),
      whole_(p < 0 ? whole_power_of_ten(-p) : 1.0) {}

int max_decimal_places(const double* values, std::size_t n, int enough) {
    int p = 0;
    for (std::size_t i = 0; i < n && p <= enough; ++i) p = std::max(p, decimal_places(values[i]));
    return p;
}

int settle_precision(std::vector<double> values, int p, bool trunc_int, int max_places) {
    const double rows = static_cast<double>(values.size());
    if (p > max_places) {
        const RoundAt round(max_places);
        for (double& v : values) v = round(v);
        p = max_places;
    }
    if (!trunc_int && p == 0) return p;
    // Distinct values (ascending) with their row counts. Rounding keeps the
    // order, so each coarser pass only merges neighbours.
    Tally<double> t, fine;
    if (p > 0) {
        // The search first looks at units: the values rounded step by step
        // down to units, as the passes below round them. Each finer precision
        // splits the groups at units, so it has at least as many distinct
        // values and its 10 most frequent hold no more rows. When units fail
        // both tests, with a margin of a row against rounding in the shares,
        // every finer precision fails them too and the passes down to units
        // can be skipped.
        std::vector<RoundAt> steps;
        for (int q = p - 1; q >= 0; --q) steps.emplace_back(q);
        auto to_units = [&](double v) {
            for (const RoundAt& round : steps) v = round(v);
            return v;
        };
        Tally<double> at_units;
        if (tally_few(values.data(), nullptr, values.size(), kFewDistinct, fine)) {
            // Few distinct values: their tally is the one the passes below
            // start from, and the units come from it. Rounding keeps the
            // order, so equal units are neighbours, and their counts (whole
            // numbers) add up exactly in any order.
            for (std::size_t i = 0; i < fine.values.size(); ++i) {
                const double v = to_units(fine.values[i]);
                if (!at_units.values.empty() && v == at_units.values.back()) {
                    at_units.sums.back() += fine.sums[i];
                } else {
                    at_units.values.push_back(v);
                    at_units.sums.push_back(fine.sums[i]);
                }
            }
        } else {
            std::vector<double> units(values.size());
            for (std::size_t i = 0; i < values.size(); ++i) units[i] = to_units(values[i]);
            at_units = tally(units.data(), nullptr, units.size());
        }
        if (at_units.values.size() > 500) {
            std::vector<double> top(at_units.sums);
            std::partial_sort(top.begin(), top.begin() + 10, top.end(), std::greater<>());
            double most = 0.0;
            for (int i = 0; i < 10; ++i) most += top[i];
            if (most <= 0.05 * rows - 1.0) {
                if (!trunc_int) return 0;
                t = std::move(at_units);
                p = 0;
            }
        }
    }
    if (t.values.empty()) t = fine.values.empty() ? tally(values.data(), nullptr, values.size()) : std::move(fine);
    values = std::vector<double>();
    std::vector<double>& distinct = t.values;
    std::vector<double>& counts = t.sums;
    auto merge_equal = [&] {
        std::size_t out = 0;
        for (std::size_t i = 0; i < distinct.size(); ++i) {
            if (out > 0 && distinct[i] == distinct[out - 1]) {
                counts[out - 1] += counts[i];
            } else {
                distinct[out] = distinct[i];
                counts[out] = counts[i];
                ++out;
            }
        }
        distinct.resize(out);
        counts.resize(out);
    };
    for (;;) {
        if (!trunc_int && p == 0) return p;
        if (distinct.size() <= 500) return p;
        std::vector<double> top(counts);
        std::partial_sort(top.begin(), top.begin() + 10, top.end(), std::greater<>());
        double shares[10];
        for (int i = 0; i < 10; ++i) shares[i] = top[i] / rows;
        if (pairwise_sum(shares, 10) > 0.05) return p;
        --p;
        const RoundAt round(p);
        for (double& v : distinct) v = round(v);
        merge_equal();
    }
}

}  // namespace quorvex::core
