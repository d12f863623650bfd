// Test hook for the cut-point graph search: the best path over given shares,
// either every edge in table order or the envelope search used for large
// graphs, so that the tests can compare the two on small distributions.
#include <limits>
#include <vector>

#include "common/toolkit.hpp"
#include "core/cutgraph.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

void register_cutgraph(py::module_& m) {
    m.def(
        "best_cut_path",
        [](const std::vector<double>& shares, const std::vector<std::size_t>& nodes, double target, double min_share,
           bool envelope) {
            auto found = quorvex::core::best_cut_path(
                shares.data(), shares.size(), nodes, target, min_share, [] { return true; },
                envelope ? 0 : std::numeric_limits<std::size_t>::max());
            return py::make_tuple(found.done, found.path, found.weight);
        },
        "shares"_a, "nodes"_a, "target"_a, "min_share"_a, "envelope"_a);
}
