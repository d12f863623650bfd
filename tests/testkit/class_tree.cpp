// Test hook for the classification tree that shortens candidate lists: its
// split thresholds on a column, its targets and whole-number weights, or None
// when the column does not suit it.
#include <vector>

#include "common/toolkit.hpp"
#include "core/class_tree.hpp"
#include "core/pairs.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

py::object class_tree_thresholds(const quorvex::ArrayF64& x, const quorvex::ArrayF64& y, py::object w,
                                 double min_weight_fraction, long max_leaf_nodes) {
    const auto n = static_cast<std::size_t>(x.size());
    if (static_cast<std::size_t>(y.size()) != n) throw py::value_error("x and y differ in length");
    quorvex::ArrayF64 weights = w.is_none() ? quorvex::ArrayF64() : quorvex::as_f64(w, "w");
    quorvex::core::PairTally pairs;
    std::vector<double> cuts;
    if (!quorvex::core::pair_tally(x.data(), y.data(), w.is_none() ? nullptr : weights.data(), n, 64, pairs) ||
        !quorvex::core::pairs_tree_thresholds(pairs, min_weight_fraction, max_leaf_nodes, cuts))
        return py::none();
    return py::array_t<double>(static_cast<py::ssize_t>(cuts.size()), cuts.data());
}

}  // namespace

void register_class_tree(py::module_& m) {
    m.def("class_tree_thresholds", &class_tree_thresholds, "x"_a, "y"_a, "w"_a = py::none(),
          "min_weight_fraction"_a, "max_leaf_nodes"_a);
}
