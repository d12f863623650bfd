// Test hooks for the optimal cut-point search: the engine itself, and a
// brute-force enumerator that walks every path the plain way (a stack of
// partial paths, each bin summed by scanning the values it holds), so that the
// tests can compare the two on small variables.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/toolkit.hpp"
#include "core/binstats.hpp"
#include "core/optsearch.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

using quorvex::core::CutSearchRules;
using quorvex::core::ShapeRule;

// One cut-point search problem. `share`, `count` and `event` run parallel to `values`, one entry
// per value, and `all_event` and `all_unevent` are the totals the IV terms are taken against.
struct Problem {
    std::vector<double> values, share, count, event, nodes;
    double all_event = 0, all_unevent = 0;
    CutSearchRules rules;
};

// Accepts any Python iterable and casts each item to double; an item that cannot be cast raises.
std::vector<double> doubles(const py::object& o) {
    std::vector<double> out;
    for (py::handle h : o) out.push_back(h.cast<double>());
    return out;
}

Problem problem(const py::object& values, const py::object& share, const py::object& count,
                const py::object& event, double all_event, double all_unevent, const py::object& nodes,
                double distr_min, std::optional<double> rate_gain_min, std::optional<std::int64_t> bin_cnt_max,
                const std::string& shape, double gradient, double opt_point, double a_derict) {
    Problem p;
    p.values = doubles(values);
    p.share = doubles(share);
    p.count = doubles(count);
    p.event = doubles(event);
    p.nodes = doubles(nodes);
    p.all_event = all_event;
    p.all_unevent = all_unevent;
    p.rules.distr_min = distr_min;
    p.rules.rate_gain_min = rate_gain_min;
    p.rules.bin_cnt_max = bin_cnt_max;
    // "L" asks for a linear shape and "U" for a U shape. Any other text, the default "N" included,
    // sets no shape rule.
    p.rules.shape = shape == "L" ? ShapeRule::linear : shape == "U" ? ShapeRule::u_shape : ShapeRule::none;
    p.rules.gradient = gradient;
    p.rules.opt_point = opt_point;
    p.rules.a_derict = a_derict;
    return p;
}

py::tuple engine(const Problem& p) {
    quorvex::core::CutSearchData data{p.values, p.share, p.count, p.event, p.all_event, p.all_unevent};
    auto r = quorvex::core::best_cut_path(data, p.nodes, p.rules);
    return py::make_tuple(py::cast(r->points), r->sum_iv);
}

// Every admissible complete path with its sum, and the best one as the plain
// search keeps it (a later path with an equal sum replaces the earlier).
py::tuple brute(const Problem& p) {
    // A partial path: the cut points so far (starting at the smallest value), the IV sum of its
    // bins, and the event rate of its last bin, which is empty before the first bin.
    struct Path {
        std::vector<double> points;
        double sum;
        std::optional<double> last_rate;
    };
    const auto& rules = p.rules;
    const bool empty = p.values.empty();
    // The first and last values are taken as the minimum and maximum, so `values` must be sorted
    // ascending. With no values both are NaN, no node compares above NaN, and the result is [NaN],
    // 0 and an empty list.
    const double vmin = empty ? NAN : p.values.front(), vmax = empty ? NAN : p.values.back();
    std::vector<Path> stack{{{vmin}, 0.0, std::nullopt}};
    std::vector<double> best_points{vmin};
    double best_sum = 0.0;
    py::list complete;
    while (!stack.empty()) {
        Path bp = std::move(stack.back());
        stack.pop_back();
        const double last = bp.points.back();
        for (double i : p.nodes) {
            if (!(i > last)) continue;
            double share = 0, count = 0, event = 0;
            for (std::size_t v = 0; v < p.values.size(); ++v) {
                // A bin covers the half-open range [last, i). With last=1 and i=3 it sums the
                // values 1 and 2 but not 3.
                if (p.values[v] >= last && p.values[v] < i) {
                    share += p.share[v];
                    count += p.count[v];
                    event += p.event[v];
                }
            }
            // Bins below the minimum share are skipped, and so are bins with no events or no
            // non-events.
            if (share < rules.distr_min) continue;
            if (event == 0) continue;
            const double unevent = count - event;
            if (unevent == 0) continue;
            const double rate = event / count;
            // The first bin's rate must be at least rate_gain_min. Each later bin must differ from
            // the previous rate by at least it: with minimum 0.05 and previous 0.10, a rate of
            // 0.13 is rejected.
            if (rules.rate_gain_min && !bp.last_rate && rate < *rules.rate_gain_min) continue;
            if (rules.rate_gain_min && bp.last_rate && std::fabs(rate - *bp.last_rate) < *rules.rate_gain_min)
                continue;
            // In linear shape, the change in rate must not run against the sign of gradient. With
            // gradient 1, previous 0.20 and rate 0.15, the product is -0.05 and the bin is
            // rejected.
            if (bp.last_rate && rules.shape == ShapeRule::linear && (rate - *bp.last_rate) * rules.gradient < 0)
                continue;
            // The U-shape rule applies only when both bin ends lie on the same side of opt_point
            // (touching counts). Left of it the scaled step must not be positive, right of it not
            // negative. With a_derict 1, opt_point 5, bin 2..4 and rates 0.30→0.35, the step 0.05
            // is rejected.
            if (bp.last_rate && rules.shape == ShapeRule::u_shape &&
                (last - rules.opt_point) * (i - rules.opt_point) >= 0) {
                const double step = (rate - *bp.last_rate) * rules.a_derict;
                if (i <= rules.opt_point ? step > 0 : step < 0) continue;
            }
            Path next{bp.points, bp.sum + quorvex::core::iv_term(event, p.all_event, unevent, p.all_unevent), rate};
            next.points.push_back(i);
            // A node above the largest value closes the last bin over it, so the path is complete.
            // The `>=` lets a later path with an equal sum replace the best.
            if (i > vmax) {
                complete.append(py::make_tuple(py::cast(next.points), next.sum));
                if (next.sum >= best_sum) {
                    best_sum = next.sum;
                    best_points = next.points;
                }
            } else if (!rules.bin_cnt_max ||
                       static_cast<std::int64_t>(next.points.size()) <= *rules.bin_cnt_max) {
                stack.push_back(std::move(next));
            }
        }
    }
    return py::make_tuple(py::cast(best_points), best_sum, complete);
}

}  // namespace

void register_optsearch(py::module_& m) {
    // Wraps engine or brute in the shared Python signature and builds the Problem from the call's
    // arguments before handing it over.
    auto args = [](auto f) {
        return [f](py::object values, py::object share, py::object count, py::object event, double all_event,
                   double all_unevent, py::object nodes, double distr_min, std::optional<double> rate_gain_min,
                   std::optional<std::int64_t> bin_cnt_max, const std::string& shape, double gradient,
                   double opt_point, double a_derict) {
            return f(problem(values, share, count, event, all_event, all_unevent, nodes, distr_min, rate_gain_min,
                             bin_cnt_max, shape, gradient, opt_point, a_derict));
        };
    };
    // Returns a fresh tuple of keyword arguments and defaults on each call. Both `m.def` calls can
    // then unpack it, giving cut_search and cut_search_brute the same signature.
    const auto names = [] {
        return std::make_tuple("values"_a, "share"_a, "count"_a, "event"_a, "all_event"_a, "all_unevent"_a,
                               "nodes"_a, "distr_min"_a = 0.02, "rate_gain_min"_a = py::none(),
                               "bin_cnt_max"_a = py::none(), "shape"_a = "N", "gradient"_a = 0.0,
                               "opt_point"_a = 0.0, "a_derict"_a = 0.0);
    };
    std::apply([&](auto... a) { m.def("cut_search", args(&engine), a...); }, names());
    std::apply([&](auto... a) { m.def("cut_search_brute", args(&brute), a...); }, names());
    m.def("cut_search_fits", [](std::size_t n_nodes, std::optional<std::int64_t> bin_cnt_max) {
        // Only bin_cnt_max is set here; every other rule keeps its CutSearchRules default.
        CutSearchRules r;
        r.bin_cnt_max = bin_cnt_max;
        return quorvex::core::cut_search_fits(n_nodes, r);
    }, "n_nodes"_a, "bin_cnt_max"_a = py::none());
}
