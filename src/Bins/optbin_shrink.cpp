// _x1Bin.shrink: a shorter list of candidate cut points, from the thresholds
// of a decision tree fitted on the variable's ordinary values.
#include <algorithm>

#include "Bins/optbin.hpp"

namespace quorvex::bins {

py::list x1bin_shrink(py::object self, py::object to_shrink_nodes, py::object nodes_cnt) {
    py::object tree = name("DecisionTreeClassifier")("max_leaf_nodes"_a = nodes_cnt, "criterion"_a = "entropy",
                                                     "min_samples_leaf"_a = self.attr("distr_min"),
                                                     "random_state"_a = 0);
    py::object x_ava = self.attr("x_ava"), y = self.attr("y"), w = self.attr("weight");
    py::object order = numpy().attr("random").attr("permutation")(py::len(x_ava));
    py::object xs = x_ava.attr("iloc")[order];
    py::object rows = xs.attr("index");
    py::object x_index = self.attr("x").attr("index");
    const bool aligned = py::bool_(y.attr("index").attr("equals")(x_index)) &&
                         py::bool_(w.attr("index").attr("equals")(x_index));
    // A plain numpy column goes to the tree as a one-column array (the same
    // numbers a frame would give it, without the frame's checks).
    auto features = [](const py::object& col) -> py::object {
        py::object dtype = col.attr("dtype");
        if (py::isinstance(dtype, numpy().attr("dtype"))) {
            const std::string kind = py::str(dtype.attr("kind"));
            if (kind == "f" || kind == "i") return col.attr("to_numpy")().attr("reshape")(-1, 1);
        }
        return col.attr("to_frame")();
    };
    py::object spots = py::none();
    if (aligned && py::bool_(x_index.attr("is_unique"))) {
        // Unique row labels shared by x, y and the weights: the rows' positions
        // in x pick the same rows of y and the weights as their labels do.
        py::object at = x_index.attr("get_indexer")(rows);
        if (!py::bool_(at.attr("__lt__")(0).attr("any")())) spots = at;
    } else if (aligned && !py::bool_(rows.attr("is_unique"))) {
        // Repeated row labels (tables stacked without a new index) would pick
        // every namesake row: take the rows by position instead.
        spots = name("_spec_del")(self.attr("x").attr("reset_index")("drop"_a = true), self.attr("spec_value"))
                    .attr("index").attr("to_numpy")();
        spots = spots[order];
        xs = self.attr("x").attr("iloc")[spots];
    }
    if (spots.is_none())
        tree.attr("fit")(features(xs), y.attr("loc")[rows], "sample_weight"_a = w.attr("loc")[rows]);
    else
        tree.attr("fit")(features(xs), y.attr("iloc")[spots], "sample_weight"_a = w.attr("iloc")[spots]);
    const double undefined = py::float_(name("_tree").attr("TREE_UNDEFINED")).cast<double>();
    ArrayF64 thresholds = as_f64(tree.attr("tree_").attr("threshold"));
    std::vector<double> cuts;
    for (py::ssize_t i = 0; i < thresholds.size(); ++i)
        if (thresholds.data()[i] != undefined) cuts.push_back(thresholds.data()[i]);
    std::sort(cuts.begin(), cuts.end());

    // Each threshold snaps onto the smallest candidate at or above it.
    py::list cands(to_shrink_nodes);
    std::vector<double> at;
    for (py::handle c : cands) at.push_back(py::float_(py::reinterpret_borrow<py::object>(c)).cast<double>());
    py::list out;
    for (double t : cuts) {
        auto it = std::lower_bound(at.begin(), at.end(), t);
        if (it == at.end())
            out.append(py::float_(t));
        else
            out.append(cands[static_cast<std::size_t>(it - at.begin())]);
    }
    return out;
}
}  // namespace quorvex::bins
