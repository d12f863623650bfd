// Test hooks for the cut-point graph search: the best path over given shares,
// either every edge in table order or the envelope search used for large
// graphs, so that the tests can compare the two on small distributions; and
// the equal-frequency cut under a clock that runs out on the first passes.
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "common/toolkit.hpp"
#include "core/cutgraph.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

void register_cutgraph(py::module_& m) {
    m.def(
        "best_graph_path",
        [](const std::vector<double>& shares, const std::vector<std::size_t>& nodes, double target, double min_share,
           bool envelope) {
            auto found = quorvex::core::best_graph_path(
                shares.data(), shares.size(), nodes, target, min_share, [] { return true; },
                envelope ? 0 : std::numeric_limits<std::size_t>::max());
            return py::make_tuple(found.done, found.path, found.weight);
        },
        "shares"_a, "nodes"_a, "target"_a, "min_share"_a, "envelope"_a);

    // The graphs of the first `timeouts` passes run out of time after their
    // first from-node; `at_once` passes run out before it.
    m.def(
        "equal_frequency_cut",
        [](const std::vector<double>& values, const std::vector<double>& shares, bool ascending, double target,
           double min_share, int timeouts, int at_once) {
            int pass = 0;
            auto found = quorvex::core::equal_frequency_cut(
                values.data(), shares.data(), values.size(), ascending, target, min_share, [&] {
                    const int this_pass = pass++;
                    auto checks = std::make_shared<int>(0);
                    return std::function<bool()>([=] {
                        ++*checks;
                        if (this_pass < at_once) return false;
                        return this_pass >= timeouts || *checks == 1;
                    });
                });
            return py::dict("keys"_a = found.keys, "shares"_a = found.shares, "path"_a = found.path,
                            "coarsened"_a = found.coarsened, "end_marker"_a = found.end_marker, "passes"_a = pass);
        },
        "values"_a, "shares"_a, "ascending"_a, "target"_a, "min_share"_a, "timeouts"_a = 0, "at_once"_a = 0);
}
