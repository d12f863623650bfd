// _x1Bin.shrink: a shorter list of candidate cut points, from the thresholds
// of a decision tree fitted on the variable's ordinary values.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "Bins/optbin.hpp"
#include "common/generator.hpp"
#include "core/class_tree.hpp"
#include "core/pairs.hpp"
#include "core/shuffle.hpp"
#include "core/tally.hpp"

namespace quorvex::bins {

namespace {

// The tree class and the leaf minimum allow the fit on the distinct (value,
// target) pairs (see fit_pairs): the tree is scikit-learn's own (one put in
// its place gets the rows) and the leaf minimum a share in (0, 1). The share
// is set in `share`.
bool pairs_fit_allowed(const py::object& distr_min, double& share) {
    if (!originals().service_own("DecisionTreeClassifier")) return false;
    if (!py::isinstance<py::float_>(distr_min) || py::isinstance<py::bool_>(distr_min)) return false;
    share = distr_min.cast<double>();
    return share > 0.0 && share < 1.0;
}

// Whether a column's dtype is a numpy number dtype (floats, ints, unsigned).
bool number_dtype(const py::object& col) { return numpy_kind_in(col.attr("dtype"), "fiu"); }

// A fitted scikit-learn tree's split thresholds, ascending.
std::vector<double> tree_thresholds(const py::object& tree) {
    const double undefined = py::float_(service("_tree").attr("TREE_UNDEFINED")).cast<double>();
    ArrayF64 thresholds = as_f64(tree.attr("tree_").attr("threshold"));
    std::vector<double> cuts;
    for (py::ssize_t i = 0; i < thresholds.size(); ++i)
        if (thresholds.data()[i] != undefined) cuts.push_back(thresholds.data()[i]);
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

// The thresholds of the tree fitted on the rows' distinct (value, target)
// pairs, each weighted by its number of rows, with the leaf minimum as a
// share of the weight: with every row weighing 1 it makes the same splits as
// the tree on the rows (the class counts of every node, and so every
// impurity, are the same whole numbers, and a leaf holds at least the share d
// of the n rows exactly when it holds at least ceil(d * n) of them), at the
// cost of the distinct pairs only. Our own tree grows it where it applies; a
// budget or share it does not take goes to scikit-learn's.
std::vector<double> fit_pairs(py::object& tree, const py::object& leaves, double share,
                              const core::PairTally& pairs, const py::object& y_dtype) {
    std::vector<double> cuts;
    if (py::isinstance<py::int_>(leaves) && !py::isinstance<py::bool_>(leaves)) {
        const long budget = leaves.cast<long>();
        bool grown = false;
        {
            py::gil_scoped_release free;
            grown = core::pairs_tree_thresholds(pairs, share, budget, cuts);
        }
        if (grown) {
            std::sort(cuts.begin(), cuts.end());
            return cuts;
        }
    }
    const auto m = static_cast<py::ssize_t>(pairs.x.size());
    ArrayF64 values(m), labels(m), counts(m);
    std::copy(pairs.x.begin(), pairs.x.end(), values.mutable_data());
    std::copy(pairs.y.begin(), pairs.y.end(), labels.mutable_data());
    std::copy(pairs.w.begin(), pairs.w.end(), counts.mutable_data());
    tree = service("DecisionTreeClassifier")("max_leaf_nodes"_a = leaves, "criterion"_a = "entropy",
                                             "min_weight_fraction_leaf"_a = share, "random_state"_a = 0);
    tree.attr("fit")(values.attr("reshape")(-1, 1), labels.attr("astype")(y_dtype), "sample_weight"_a = counts);
    return tree_thresholds(tree);
}

// The pairs fit on rows already drawn in their shuffled order (xs, ys, ws).
// False, with nothing fitted, when the rows do not suit it: weights other
// than 1 (the leaf minimum is a share of rows, not of weight), values that
// are not finite numbers, more than 64 targets, or the checks of
// pairs_fit_allowed.
bool fit_on_pairs(const py::object& leaves, const py::object& distr_min, const py::object& xs, const py::object& ys,
                  const py::object& ws, py::object& tree, std::vector<double>& cuts) {
    double share = 0.0;
    if (!pairs_fit_allowed(distr_min, share) || !number_dtype(xs) || !number_dtype(ys)) return false;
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
    cuts = fit_pairs(tree, leaves, share, pairs, ys.attr("dtype"));
    return true;
}

// The position in `index` of every label of `labels`; false when a label is
// not there (or the labels cannot be read as whole numbers against a range).
bool label_positions(const py::object& index, const py::object& labels, std::vector<std::int64_t>& out) {
    const auto n = static_cast<std::int64_t>(py::len(index));
    out.resize(py::len(labels));
    if (py::isinstance(index, pandas().attr("RangeIndex"))) {
        if (!numpy_kind_in(labels.attr("dtype"), "i")) return false;
        const auto start = index.attr("start").cast<std::int64_t>();
        const auto step = index.attr("step").cast<std::int64_t>();
        ArrayI64 given = as_i64(labels);
        const std::int64_t* g = given.data();
        py::gil_scoped_release free;
        for (std::size_t k = 0; k < out.size(); ++k) {
            const std::int64_t d = g[k] - start;
            if (d % step != 0 || d / step < 0 || d / step >= n) return false;
            out[k] = d / step;
        }
        return true;
    }
    ArrayI64 at = as_i64(index.attr("get_indexer")(labels));
    for (std::size_t k = 0; k < out.size(); ++k) {
        if (at.data()[k] < 0) return false;
        out[k] = at.data()[k];
    }
    return true;
}

// The pairs straight from the value counts the state already holds (cnt_esv,
// and cnt_esvy for the event rows): with every weight 1 and every target 0 or
// 1, the rows of a value are its events and the rest, so the pairs need no
// pass over the rows. Our tree takes these pairs whatever sign a zero is
// shown with (a threshold is the midpoint of two different values, never
// of two zeros), so the generator only moves on as the row permutation moves
// it. False, with nothing drawn, when the state or the settings do not suit
// it (the caller then goes the usual way).
bool fit_from_counts(const py::object& self, const py::object& y, const py::object& w, const py::object& leaves,
                     std::vector<double>& cuts) {
    double share = 0.0;
    if (!py::isinstance<py::int_>(leaves) || py::isinstance<py::bool_>(leaves)) return false;
    if (!pairs_fit_allowed(self.attr("distr_min"), share)) return false;
    py::object x_ava = self.attr("x_ava");
    py::object counts = attr_or(self, "cnt_esv", py::none()), events = attr_or(self, "cnt_esvy", py::none());
    if (!is_series(counts) || !is_series(events) || !number_dtype(x_ava) || !number_dtype(y) ||
        !number_dtype(counts) || !number_dtype(events) || !number_dtype(counts.attr("index")) ||
        !number_dtype(events.attr("index")))
        return false;
    const auto n = static_cast<std::size_t>(py::len(self.attr("x")));
    const auto m = static_cast<std::size_t>(py::len(x_ava));
    if (m == 0 || m > std::numeric_limits<std::uint32_t>::max() || static_cast<std::size_t>(py::len(y)) != n ||
        static_cast<std::size_t>(py::len(w)) != n)
        return false;
    NumberView yv = NumberView::of(y), wv = NumberView::of(w);
    NumberView cv = NumberView::of(counts), ci = NumberView::of(counts.attr("index"));
    NumberView ev = NumberView::of(events), ei = NumberView::of(events.attr("index"));
    const auto nc = static_cast<std::size_t>(py::len(counts)), ne = static_cast<std::size_t>(py::len(events));
    const long budget = leaves.cast<long>();
    core::PairTally pairs;
    bool usable = true;
    {
        py::gil_scoped_release free;
        double events = 0.0;
        usable = unit_rows(wv, yv, n, events);
        double rows = 0.0;
        std::size_t e = 0;
        for (std::size_t i = 0; i < nc && usable; ++i) {
            const double v = ci[i], c = cv[i];
            usable = std::isfinite(v) && (i == 0 || ci[i - 1] < v) && c >= 0.0;
            double hits = 0.0;
            if (usable && e < ne && ei[e] == v) hits = ev[e++];
            usable = usable && hits >= 0.0 && hits <= c;
            if (!usable) break;
            rows += c;
            if (c - hits > 0.0) {
                pairs.x.push_back(v);
                pairs.y.push_back(0.0);
                pairs.w.push_back(c - hits);
            }
            if (hits > 0.0) {
                pairs.x.push_back(v);
                pairs.y.push_back(1.0);
                pairs.w.push_back(hits);
            }
        }
        usable = usable && e == ne && rows == static_cast<double>(m) &&
                 core::pairs_tree_thresholds(pairs, share, budget, cuts);
    }
    if (!usable) return false;
    const bool drawn = on_global_draws("permutation", [&](auto& gen) { core::shuffle_draws(gen, m); });
    if (!drawn) return false;
    std::sort(cuts.begin(), cuts.end());
    return true;
}

// The pairs fit without the shuffled copies of the rows: with every weight 1
// the pairs do not depend on the row order, except for the sign a zero value
// is shown with (that of its first row), so the permutation numpy would draw
// is only drawn (the generator moves on as it moves it) unless the values
// hold zeros of both signs. x, y and w share x's unique row labels. False,
// with nothing drawn nor fitted, when the rows or the settings do not suit it
// (the caller then draws the permutation and fits the usual way).
bool fit_on_pairs_unshuffled(const py::object& self, const py::object& x_ava, const py::object& y,
                             const py::object& w, const py::object& leaves, py::object& tree,
                             std::vector<double>& cuts) {
    double share = 0.0;
    if (!pairs_fit_allowed(self.attr("distr_min"), share) || !number_dtype(x_ava) || !number_dtype(y)) return false;
    const auto m = static_cast<std::size_t>(py::len(x_ava));
    if (m == 0 || m > std::numeric_limits<std::uint32_t>::max()) return false;
    std::vector<std::int64_t> at;
    if (!label_positions(self.attr("x").attr("index"), x_ava.attr("index"), at)) return false;
    ArrayF64 xv = as_f64(x_ava);
    NumberView yv = NumberView::of(y), wv = NumberView::of(w);
    if (static_cast<std::size_t>(py::len(y)) != py::len(self.attr("x")) ||
        static_cast<std::size_t>(py::len(w)) != py::len(self.attr("x")))
        return false;
    std::vector<double> xs(xv.data(), xv.data() + m), ys(m);
    bool usable = true, plus_zero = false, minus_zero = false;
    {
        py::gil_scoped_release free;
        for (std::size_t k = 0; k < m && usable; ++k) {
            const auto p = static_cast<std::size_t>(at[k]);
            ys[k] = yv[p];
            usable = wv[p] == 1.0 && std::isfinite(xs[k]) && std::isfinite(ys[k]);
            if (xs[k] == 0.0) (std::signbit(xs[k]) ? minus_zero : plus_zero) = true;
        }
        usable = usable && core::tally(ys.data(), nullptr, m).values.size() <= 64;
    }
    if (!usable) return false;
    const bool order_matters = plus_zero && minus_zero;
    core::PairTally pairs;
    const bool drawn = on_global_draws("permutation", [&](auto& gen) {
        if (order_matters) {
            const std::vector<std::uint32_t> order = core::permutation(gen, m);
            std::vector<double> px(m), py_(m);
            for (std::size_t k = 0; k < m; ++k) {
                px[k] = xs[order[k]];
                py_[k] = ys[order[k]];
            }
            xs.swap(px);
            ys.swap(py_);
        } else {
            core::shuffle_draws(gen, m);
        }
    });
    if (!drawn) return false;
    {
        py::gil_scoped_release free;
        core::pair_tally(xs.data(), ys.data(), nullptr, m, 64, pairs);
    }
    cuts = fit_pairs(tree, leaves, share, pairs, y.attr("dtype"));
    return true;
}

// The thresholds, ascending, each snapped onto the smallest candidate at or
// above it.
py::list snapped_thresholds(const std::vector<double>& cuts, const py::object& to_shrink_nodes) {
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

// The tree reads its feature as float32. Values beyond float32's range
// (which it cannot read) are given to it as their ranks among the distinct
// values instead: the splits of a tree depend on the order of the values
// alone, and a threshold between the ranks r and r + 1 stands for the
// smallest value above it, distinct[r + 1], onto whose candidate it snaps
// as the threshold between the values would.
struct Ranked {
    py::object ranks;              // the values' ranks, on their rows
    std::vector<double> distinct;  // the distinct values, ascending

    static std::optional<Ranked> of(const py::object& x_ava) {
        ArrayF64 v = as_f64(x_ava, "x");
        const auto n = static_cast<std::size_t>(v.size());
        constexpr double top = std::numeric_limits<float>::max();
        const double* x = v.data();
        if (std::none_of(x, x + n, [](double d) { return std::isfinite(d) && std::fabs(d) > top; }))
            return std::nullopt;
        Ranked r;
        r.distinct.assign(x, x + n);
        std::sort(r.distinct.begin(), r.distinct.end());
        r.distinct.erase(std::unique(r.distinct.begin(), r.distinct.end()), r.distinct.end());
        ArrayF64 ranks(v.size());
        for (std::size_t i = 0; i < n; ++i)
            ranks.mutable_data()[i] = static_cast<double>(
                std::lower_bound(r.distinct.begin(), r.distinct.end(), x[i]) - r.distinct.begin());
        r.ranks = pandas().attr("Series")(ranks, "index"_a = x_ava.attr("index"), "name"_a = x_ava.attr("name"));
        return r;
    }

    // Thresholds over ranks as the values they stand for.
    void to_values(std::vector<double>& cuts) const {
        for (double& t : cuts) {
            const double above = std::floor(t) + 1;
            t = distinct[static_cast<std::size_t>(std::clamp(above, 0.0, static_cast<double>(distinct.size() - 1)))];
        }
    }
};

}  // namespace

py::list x1bin_shrink(py::object self, py::object to_shrink_nodes, py::object nodes_cnt) {
    py::object tree = service("DecisionTreeClassifier")("max_leaf_nodes"_a = nodes_cnt, "criterion"_a = "entropy",
                                                        "min_samples_leaf"_a = self.attr("distr_min"),
                                                        "random_state"_a = 0);
    py::object x_ava = self.attr("x_ava");
    // Both on the row labels of x.
    const auto [y, w] = state_rows(self, self.attr("x"));
    const std::optional<Ranked> ranked = Ranked::of(x_ava);
    if (ranked) x_ava = ranked->ranks;
    auto snapped = [&](std::vector<double>& cuts) {
        if (ranked) ranked->to_values(cuts);
        return snapped_thresholds(cuts, to_shrink_nodes);
    };
    py::object x_index = self.attr("x").attr("index");
    std::vector<double> cuts;
    if (py::bool_(x_index.attr("is_unique")) &&
        ((!ranked && fit_from_counts(self, y, w, nodes_cnt, cuts)) ||
         fit_on_pairs_unshuffled(self, x_ava, y, w, nodes_cnt, tree, cuts)))
        return snapped(cuts);
    py::object order = numpy().attr("random").attr("permutation")(py::len(x_ava));
    py::object xs = x_ava.attr("iloc")[order];
    py::object rows = xs.attr("index");
    // A plain numpy column goes to the tree as a one-column array (the same
    // numbers a frame would give it, without the frame's checks).
    auto features = [](const py::object& col) -> py::object {
        if (numpy_kind_in(col.attr("dtype"), "fi")) return col.attr("to_numpy")().attr("reshape")(-1, 1);
        return col.attr("to_frame")();
    };
    py::object spots = py::none();
    if (py::bool_(x_index.attr("is_unique"))) {
        // Unique row labels shared by x, y and the weights: the rows' positions
        // in x pick the same rows of y and the weights as their labels do.
        py::object at = x_index.attr("get_indexer")(rows);
        if (!py::bool_(at.attr("__lt__")(0).attr("any")())) spots = at;
    } else if (!py::bool_(rows.attr("is_unique"))) {
        // Repeated row labels (tables stacked without a new index) would pick
        // every namesake row: take the rows by position instead.
        spots = service("_spec_del")(self.attr("x").attr("reset_index")("drop"_a = true), self.attr("spec_value"))
                    .attr("index").attr("to_numpy")();
        spots = spots[order];
        xs = ranked ? x_ava.attr("iloc")[order] : self.attr("x").attr("iloc")[spots];
    }
    py::object fit_y = spots.is_none() ? y.attr("loc")[rows] : y.attr("iloc")[spots];
    py::object fit_w = spots.is_none() ? w.attr("loc")[rows] : w.attr("iloc")[spots];
    // A row without a weight counts nowhere, in the tree either.
    if (std::optional<py::array_t<bool>> weighed = rows_with_weight(fit_w)) {
        xs = xs[*weighed];
        fit_y = fit_y[*weighed];
        fit_w = fit_w[*weighed];
    }
    if (!fit_on_pairs(nodes_cnt, self.attr("distr_min"), xs, fit_y, fit_w, tree, cuts)) {
        tree.attr("fit")(features(xs), fit_y, "sample_weight"_a = fit_w);
        cuts = tree_thresholds(tree);
    }
    return snapped(cuts);
}

}  // namespace quorvex::bins
