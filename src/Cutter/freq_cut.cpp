// The equal-frequency cut: the least-squares best path through the cut-point
// graph of a column's weighted value shares, coarsening the shares and trying
// again when the graph runs out of time; and labelling columns with its bins.
#include <cmath>
#include <memory>

#include "Cutter/graph.hpp"
#include "Cutter/precision.hpp"
#include "common/counts.hpp"
#include "common/labels.hpp"
#include "common/originals.hpp"
#include "core/cutgraph.hpp"

namespace quorvex::cutter {

namespace {

// The value shares of the ordinary values, sorted in the bin direction, and
// the special-value labels to put after the intervals.
struct Shares {
    py::object distr;  // Series: value -> share
    py::object spec_value;
    std::vector<double> values, shares;  // the same, for the cut
};

// Tool's counting services as Cutter found them when it loaded. While Tool
// still has these, the shares may be taken in one pass over the column.
const Originals* tool_counting = nullptr;

// The shares through the Tool services: the column rounded (auto_round_one),
// its weighted value counts, without the special values.
Shares ordinary_shares(const py::object& data, const py::object& weight, const py::object& spec_value,
                       bool ascending) {
    py::object rounded = auto_round_one(data, spec_value, false);
    py::tuple counted = service("quorvex.Tool", "value_counts_weight")(rounded, weight);
    // The counting judged each weight; weights that leave every row without
    // weight leave no share either, and are refused by the same rule.
    if (!weight.is_none() && !(py::float_(counted[0].attr("sum")()).cast<double>() > 0.0))
        checked_weights(aligned_rows(weight, data, "weight", "data"), "weight", kCallWeights);
    py::object distr = counted[1];
    py::object index = distr.attr("index");
    py::object specials = service("quorvex.Tool", "_spec_None")(index, spec_value);
    py::object as_series = pandas().attr("Series")(index, "index"_a = index);
    py::object kept = service("quorvex.Tool", "_spec_del")(as_series, specials);
    distr = distr.attr("loc")[kept.attr("to_numpy")()];
    Shares out{distr.attr("sort_index")("ascending"_a = ascending), specials, {}, {}};
    ArrayF64 values = as_f64(out.distr.attr("index"), "data"), shares = as_f64(out.distr, "weight");
    out.values.assign(values.data(), values.data() + values.size());
    out.shares.assign(shares.data(), shares.data() + shares.size());
    return out;
}

// The same shares, unweighted, from one pass over a plain numeric column
// (rounded_counts): no rounded copy of the column, no pandas selection.
// False, with nothing drawn, for a column that pass does not take.
bool counted_shares(const py::object& data, const py::object& spec_value, bool ascending, Shares& out) {
    RoundedCounts c;
    if (!rounded_counts(data, spec_value, c)) return false;
    // Each share is the count over all rows, special and missing ones too,
    // as the weighted counting divides it.
    const auto total = static_cast<double>(c.rows);
    const std::size_t m = c.values.size();
    out.values.resize(m);
    out.shares.resize(m);
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t from = ascending ? k : m - 1 - k;
        out.values[k] = c.values[from];
        out.shares[k] = c.counts[from] / total;
    }
    py::object pd = pandas();
    py::object index_values;
    if (c.mixed) {
        // Ints among floats held as objects: each value as the object it is.
        core::MixedTally t;
        for (std::size_t k = 0; k < m; ++k) {
            const std::size_t from = ascending ? k : m - 1 - k;
            t.groups.values.push_back(c.values[from]);
            t.whole.push_back(c.whole[from]);
            t.shown_whole.push_back(c.shown_whole[from]);
        }
        index_values = mixed_values(t, false);
    } else if (c.integers) {
        py::array_t<std::int64_t> whole(static_cast<py::ssize_t>(m));
        for (std::size_t k = 0; k < m; ++k) whole.mutable_data()[k] = c.whole[ascending ? k : m - 1 - k];
        index_values = whole;
    } else {
        index_values = py::array_t<double>(static_cast<py::ssize_t>(m), out.values.data());
    }
    py::object index = pd.attr("Index")(index_values, "name"_a = data.attr("name"),
                                        "dtype"_a = c.mixed ? py::object(py::str("object")) : py::none());
    out.distr = pd.attr("Series")(py::array_t<double>(static_cast<py::ssize_t>(m), out.shares.data()),
                                  "index"_a = index);
    // The labels given, then "{None}" when missing values are left that no
    // label takes.
    py::list specials;
    if (!spec_value.is_none())
        for (py::handle b : spec_value) specials.append(b);
    if (c.any_missing && !labels::covers_none(spec_value)) specials.append(py::str("{None}"));
    out.spec_value = specials;
    return true;
}

// The two shares of a cut, judged before the column is read: a target share
// above 0 (above 1 a number of bins) and a least share from 0 to 1. NaN, a
// target of 0 or below, or an infinite one would give one bin without a word.
void check_shares(double threshold_distr, double min_distr) {
    if (!(threshold_distr > 0.0 && std::isfinite(threshold_distr)))
        raise(PyExc_ValueError, msgf("4555", "threshold_distr", py::repr(py::float_(threshold_distr))));
    if (!(min_distr >= 0.0 && min_distr <= 1.0))
        raise(PyExc_ValueError, msgf("4556", "min_distr", py::repr(py::float_(min_distr))));
}

// A column given as a list, a tuple, an array or an Index is taken by
// position, as a Series (an Index's keeping its name, the others without
// one), as the binning calls take their per-row arguments.
py::object as_column(const py::object& data) {
    if (is_series(data)) return data;
    require_one_column(data, "data");
    py::object name = py::none();
    if (py::isinstance(data, pandas().attr("Index"))) name = data.attr("name");
    return pandas().attr("Series")(data, "name"_a = name);
}

py::object freq_cut(py::object data, double threshold_distr, double min_distr, py::object weight,
                    py::object spec_value, bool ascending) {
    check_shares(threshold_distr, min_distr);
    data = as_column(data);
    labels::require_spec_list(spec_value, "spec_value");
    // A label given twice is one bin, as matching keeps it.
    spec_value = labels::distinct_bins(spec_value);
    Shares sh;
    // Whole numbers beyond int64 would be cut as the floats they round to:
    // refused, by the one pass over the column where it counts the shares
    // (it takes no such column), else before the general counting.
    if (!(weight.is_none() && tool_counting->still_own() && counted_shares(data, spec_value, ascending, sh))) {
        require_int64_range(data, "data");
        sh = ordinary_shares(data, weight, spec_value, ascending);
    }
    if (threshold_distr > 1) threshold_distr = 1 / threshold_distr;
    py::object index = sh.distr.attr("index");
    core::FreqCut cut;
    {
        py::gil_scoped_release nogil;
        cut = core::equal_frequency_cut(sh.values.data(), sh.shares.data(), sh.values.size(), ascending,
                                        threshold_distr, min_distr, [] {
                                            auto clock = std::make_shared<GraphClock>(false);
                                            return std::function<bool()>([clock] { return clock->keep_going(); });
                                        });
    }
    // The distribution that was cut: the coarsened groups keyed by their last value.
    py::object distr = sh.distr;
    if (cut.coarsened)
        distr = pandas().attr("Series")(py::array_t<double>(static_cast<py::ssize_t>(cut.shares.size()),
                                                            cut.shares.data()),
                                        "index"_a = index_values(index, cut.keys), "name"_a = "__weight");
    py::object gen_bins = service("gen_bins");
    // No path: one interval over the values, then the special-value labels.
    if (cut.path.empty()) return gen_bins(py::list(), distr, sh.spec_value);
    std::vector<std::size_t> inner;
    for (std::size_t i = 0; i + 1 < cut.path.size(); ++i) inner.push_back(cut.keys[cut.path[i]]);
    py::list path = index_values(index, inner).attr("tolist")();
    path.append(py::float_(cut.end_marker));
    return gen_bins(path, distr, sh.spec_value);
}

py::tuple freq_cut_data(py::object data, double threshold_distr, double min_distr, py::object weight,
                        py::object spec_value, bool ascending) {
    data = as_column(data);
    py::object bins = freq_cut(data, threshold_distr, min_distr, weight, spec_value, ascending);
    py::tuple cut = service("cut_by_bins")(data, bins);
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
    py::object cut_by_bins = service("cut_by_bins");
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
    tool_counting = new Originals(
        {{"quorvex.Tool", "value_counts_weight"}, {"quorvex.Tool", "_spec_None"}, {"quorvex.Tool", "_spec_del"}});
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
