// _x1Bin.shrink: a shorter list of candidate cut points, from the thresholds
// of a decision tree fitted on the variable's ordinary values.
#include <algorithm>
#include <cmath>

#include "Bins/optbin.hpp"
#include "core/pairs.hpp"

namespace quorvex::bins {

namespace {

// The tree fitted on the rows' distinct (value, target) pairs, each weighted
// by its number of rows, with the leaf minimum as a share of the weight: with
// every row weighing 1 it makes the same splits as the tree on the rows (the
// class counts of every node, and so every impurity, are the same whole
// numbers, and a leaf holds at least the share d of the n rows exactly when
// it holds at least ceil(d * n) of them), at the cost of the distinct pairs
// only. False, with nothing fitted, when the rows do not suit it: weights
// other than 1 (the share is one of rows, not of weight), a leaf minimum that
// is not a share in (0, 1), values that are not finite numbers, or a tree
// class that is not scikit-learn's own (one put in its place gets the rows).
bool fit_on_pairs(const py::object& leaves, const py::object& distr_min, const py::object& xs, const py::object& ys,
                  const py::object& ws, py::object& tree) {
    if (!name("DecisionTreeClassifier").is(py::module_::import("sklearn.tree").attr("DecisionTreeClassifier")))
        return false;
    if (!py::isinstance<py::float_>(distr_min) || py::isinstance<py::bool_>(distr_min)) return false;
    const double share = distr_min.cast<double>();
    if (!(share > 0.0 && share < 1.0)) return false;
    for (const py::object* col : {&xs, &ys}) {
        py::object dtype = col->attr("dtype");
        if (!py::isinstance(dtype, numpy().attr("dtype"))) return false;
        const std::string kind = py::str(dtype.attr("kind"));
        if (kind != "f" && kind != "i" && kind != "u") return false;
    }
    ArrayF64 x = as_f64(xs), y = as_f64(ys), w = as_f64(ws);
    const auto n = static_cast<std::size_t>(x.size());
    if (n == 0 || static_cast<std::size_t>(y.size()) != n || static_cast<std::size_t>(w.size()) != n) return false;
    core::PairTally pairs;
    bool usable = true;
    {
        py::gil_scoped_release free;
        for (std::size_t i = 0; i < n && usable; ++i)
            usable = w.data()[i] == 1.0 && std::isfinite(x.data()[i]) && std::isfinite(y.data()[i]);
        usable = usable && core::pair_tally(x.data(), y.data(), nullptr, n, 64, pairs);
    }
    if (!usable) return false;
    const auto m = static_cast<py::ssize_t>(pairs.x.size());
    ArrayF64 values(m), labels(m), counts(m);
    std::copy(pairs.x.begin(), pairs.x.end(), values.mutable_data());
    std::copy(pairs.y.begin(), pairs.y.end(), labels.mutable_data());
    std::copy(pairs.w.begin(), pairs.w.end(), counts.mutable_data());
    tree = name("DecisionTreeClassifier")("max_leaf_nodes"_a = leaves, "criterion"_a = "entropy",
                                          "min_weight_fraction_leaf"_a = share, "random_state"_a = 0);
    tree.attr("fit")(values.attr("reshape")(-1, 1), labels.attr("astype")(ys.attr("dtype")),
                     "sample_weight"_a = counts);
    return true;
}

}  // namespace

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
    py::object fit_y = spots.is_none() ? y.attr("loc")[rows] : y.attr("iloc")[spots];
    py::object fit_w = spots.is_none() ? w.attr("loc")[rows] : w.attr("iloc")[spots];
    if (!fit_on_pairs(nodes_cnt, self.attr("distr_min"), xs, fit_y, fit_w, tree))
        tree.attr("fit")(features(xs), fit_y, "sample_weight"_a = fit_w);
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
