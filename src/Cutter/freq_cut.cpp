// The equal-frequency cut: the least-squares best path through the cut-point
// graph of a column's weighted value shares, coarsening the shares and trying
// again when the graph runs out of time; and labelling columns with its bins.
#include <cmath>
#include <numeric>

#include "Cutter/graph.hpp"
#include "Cutter/precision.hpp"
#include "core/cutgraph.hpp"

namespace quorvex::cutter {

namespace {

py::object tool() { return py::module_::import("quorvex.Tool"); }

bool non_decreasing(const std::vector<double>& v) {
    for (std::size_t i = 1; i < v.size(); ++i)
        if (!(v[i - 1] <= v[i])) return false;
    return true;
}

// The value shares of the ordinary values, sorted in the bin direction, and
// the special-value labels to put after the intervals.
struct Shares {
    py::object distr;  // Series: value -> share
    py::object spec_value;
};

Shares ordinary_shares(const py::object& data, const py::object& weight, const py::object& spec_value,
                       bool ascending) {
    py::object t = tool();
    py::object distr = t.attr("value_counts_weight")(data, weight)[py::int_(1)];
    py::object index = distr.attr("index");
    py::object spec = t.attr("_spec_None")(index, spec_value);
    py::object as_series = pandas().attr("Series")(index, "index"_a = index);
    py::object kept = t.attr("_spec_del")(as_series, spec);
    distr = distr.attr("loc")[kept.attr("to_numpy")()];
    return {distr.attr("sort_index")("ascending"_a = ascending), spec};
}

py::object freq_cut(py::object data, double threshold_distr, double min_distr, py::object weight,
                    py::object spec_value, bool ascending) {
    py::object rounded = auto_round_one(data, spec_value, false);
    if (threshold_distr > 1) threshold_distr = 1 / threshold_distr;
    Shares sh = ordinary_shares(rounded, weight, spec_value, ascending);
    py::object index = sh.distr.attr("index");
    ArrayF64 values_in = as_f64(index), shares_in = as_f64(sh.distr);
    std::vector<double> values(values_in.data(), values_in.data() + values_in.size());
    std::vector<double> shares(shares_in.data(), shares_in.data() + shares_in.size());
    std::vector<std::size_t> keypos(values.size());
    std::iota(keypos.begin(), keypos.end(), std::size_t{0});
    py::object gen_bins = cutter_module().attr("gen_bins");

    // The distribution of the current pass as a Series (keys of the coarsened groups).
    auto current = [&](bool coarsened) -> py::object {
        if (!coarsened) return sh.distr;
        py::array_t<std::int64_t> take(static_cast<py::ssize_t>(keypos.size()));
        for (std::size_t i = 0; i < keypos.size(); ++i) take.mutable_data()[i] = static_cast<std::int64_t>(keypos[i]);
        return pandas().attr("Series")(py::array_t<double>(static_cast<py::ssize_t>(shares.size()), shares.data()),
                                       "index"_a = index.attr("take")(take), "name"_a = "__weight");
    };

    double shrink_thv = 0.001;
    for (bool first = true;; first = false) {
        if (!first) {
            shrink_thv += 0.0004;
            const double last = extreme_value(values.data(), values.size(), ascending);
            core::Groups g = core::group_rare_runs(shares.data(), values.data(), values.size(), shrink_thv, last);
            std::vector<double> v2(g.keys.size());
            std::vector<std::size_t> k2(g.keys.size());
            for (std::size_t i = 0; i < g.keys.size(); ++i) {
                v2[i] = values[g.keys[i]];
                k2[i] = keypos[g.keys[i]];
            }
            values.swap(v2);
            keypos.swap(k2);
            shares = std::move(g.totals);
        }
        const std::size_t n = values.size();
        core::CutPath found;
        std::size_t checks = 0;
        {
            py::gil_scoped_release nogil;
            std::vector<std::size_t> nodes = core::candidate_points(shares.data(), n, min_distr);
            GraphClock clock(false);
            found = core::best_cut_path(shares.data(), n, nodes, threshold_distr, min_distr, [&] {
                ++checks;
                return clock.keep_going();
            });
        }
        if (found.finished && found.done) {
            py::array_t<std::int64_t> take(static_cast<py::ssize_t>(found.path.size() - 1));
            for (std::size_t i = 0; i + 1 < found.path.size(); ++i)
                take.mutable_data()[i] = static_cast<std::int64_t>(keypos[found.path[i]]);
            py::list path = index.attr("take")(take).attr("tolist")();
            path.append(py::float_(end_marker(values.data(), n, non_decreasing(values))));
            return gen_bins(path, current(!first), sh.spec_value);
        }
        // No complete path (the ordinary values hold less than min_distr), or
        // a time limit that no coarser distribution can meet: one interval
        // over the values, then the special-value labels.
        if (found.finished || checks <= 1 || n <= 1) return gen_bins(py::list(), current(!first), sh.spec_value);
    }
}

py::tuple freq_cut_data(py::object data, double threshold_distr, double min_distr, py::object weight,
                        py::object spec_value, bool ascending) {
    py::object bins = freq_cut(data, threshold_distr, min_distr, weight, spec_value, ascending);
    py::tuple cut = cutter_module().attr("cut_by_bins")(data, bins);
    return py::make_tuple(cut[0], cut[2]);
}

py::tuple cut_array(py::object datas, double threshold_distr, double min_distr, py::object cutby, py::object weight,
                    py::object spec_value, bool ascending) {
    py::object bins = PyList_Check(cutby.ptr())
                          ? cutby
                          : freq_cut(datas[cutby], threshold_distr, min_distr, weight, spec_value, ascending);
    const bool is_dict = PyDict_Check(datas.ptr());
    // The columns are walked twice: take them once, so any iterable serves.
    py::list keys, columns;
    if (is_dict) {
        for (py::handle item : datas.attr("items")()) {
            keys.append(item[py::int_(0)]);
            columns.append(item[py::int_(1)]);
        }
    } else {
        for (py::handle col : datas) columns.append(col);
    }
    py::object cut_by_bins = cutter_module().attr("cut_by_bins");
    for (py::handle col : columns) bins = py::tuple(cut_by_bins(col, bins))[2];
    py::dict by_key;
    py::list in_order;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        py::tuple cut = cut_by_bins(columns[i], bins);
        bins = cut[2];
        if (is_dict) {
            by_key[keys[i]] = cut[0];
        } else {
            in_order.append(cut[0]);
        }
    }
    return py::make_tuple(is_dict ? py::object(by_key) : py::object(in_order), bins);
}

}  // namespace

void register_freq_cut(py::module_& m) {
    m.def("freq_cut", &freq_cut, "data"_a, "threshold_distr"_a, "min_distr"_a, "weight"_a = py::none(),
          "spec_value"_a = py::list(), "ascending"_a = true,
          "Equal-frequency bins of a column: among the cuts whose bins all hold at least min_distr of the\n"
          "(weighted) column, the one whose bin shares are closest to threshold_distr (a share, or above 1\n"
          "a number of bins) in the least-squares sense; then the special-value labels.");
    m.def("freq_cut_data", &freq_cut_data, "data"_a, "threshold_distr"_a, "min_distr"_a, "weight"_a = py::none(),
          "spec_value"_a = py::list(), "ascending"_a = true,
          "(labels, bins): the freq_cut bins of the column and its labels under them (cut_by_bins).");
    m.def("cut_array", &cut_array, "datas"_a, "threshold_distr"_a, "min_distr"_a, "cutby"_a = 0,
          "weight"_a = py::none(), "spec_value"_a = py::list(), "ascending"_a = true,
          "(labels, bins): several columns labelled with one bin list, cutby itself when it is a list,\n"
          "else the freq_cut bins of datas[cutby], widened over every column.");
}

}  // namespace quorvex::cutter
