// Filters: the indicator tables and removal reasons of the flow's variables.
// The pre-filter mode (is_fore) applies the pre-filters of `fore_filters` to
// the equal-frequency results of step 2: "small_iv" (IV below its threshold),
// "big_miss" (share of missing values above it) and "big_homogeneity" (share
// of the largest bin above it), each judged by its worst value over the data
// sets it looks at.
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/Filter/filter.hpp"

namespace quorvex::filter {

namespace {

constexpr int kFilterStep = 7;

struct PreFilter {
    const char* filter;     // the name in fore_filters
    const char* indicator;  // the name of its indicator table
    bool low_is_worse;      // true: a value below the threshold removes
    const char* comparison;
};

constexpr PreFilter kPreFilters[] = {
    {"small_iv", "iv", true, "<"},
    {"big_miss", "miss", false, ">"},
    {"big_homogeneity", "homogeneity", false, ">"},
};

const PreFilter& pre_filter(const py::object& name) {
    for (const PreFilter& f : kPreFilters)
        if (name.equal(py::str(f.filter))) return f;
    raise(PyExc_ValueError, msgf("1009", name));
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct DataSet {
    py::object use, name;
};

// The data sets a pre-filter looks at: the names of filter_data_names[filter]
// under every data use that holds them; without an entry the training set.
std::vector<DataSet> data_sets(const py::object& flow, const py::object& filter, const py::object& stats) {
    py::object names = py::none();
    py::object chosen = flow.attr("filter_data_names");
    if (!chosen.is_none() && chosen.contains(filter)) names = chosen[filter];
    std::vector<DataSet> sets;
    if (names.is_none() || py::len(names) == 0) {
        py::str use("modelData");
        py::object train = flow.attr("train_data_name");
        if (!stats.contains(use) || !stats[use].contains(train))
            raise(PyExc_ValueError, msgf("3394", filter, py::repr(train)));
        sets.push_back({use, train});
        return sets;
    }
    for (py::handle n : names) {
        py::object data = py::reinterpret_borrow<py::object>(n);
        bool found = false;
        for (py::handle use : stats) {
            if (!stats[use].contains(data)) continue;
            sets.push_back({py::reinterpret_borrow<py::object>(use), data});
            found = true;
        }
        if (!found) raise(PyExc_ValueError, msgf("3394", filter, py::repr(data)));
    }
    return sets;
}

double as_double(const py::object& v) { return py::float_(v).cast<double>(); }

// The indicator of every variable in one data set; NaN where the data set
// has no statistics of the variable.
std::vector<double> indicator_values(const py::object& flow, const PreFilter& f, const DataSet& set,
                                     const py::list& variables) {
    std::vector<double> values(variables.size(), kNaN);
    py::object bins_stats = flow.attr("freqbins_stat")[set.use][set.name];
    const std::string kind = f.indicator;
    if (kind == "miss") {
        // Share of missing values, weighted by the data set's sample weight.
        py::object slice = flow.attr("_get_Xyw")(set.use, set.name);
        py::object X = slice[py::int_(0)], w = slice[py::int_(2)];
        py::object columns = X.attr("columns");
        py::list present;
        for (py::handle v : variables)
            if (columns.contains(v)) present.append(v);
        py::object missing = X[present].attr("isna")();
        py::object shares = w.is_none() ? missing.attr("mean")()
                                        : missing.attr("mul")(w, "axis"_a = 0).attr("sum")() / w.attr("sum")();
        for (std::size_t k = 0; k < variables.size(); ++k)
            if (columns.contains(variables[k])) values[k] = as_double(shares[variables[k]]);
        return values;
    }
    py::object column = kind == "iv" ? py::object(py::str("IV")) : msg("Distribution");
    for (std::size_t k = 0; k < variables.size(); ++k) {
        if (!bins_stats.contains(variables[k])) continue;
        py::object table = bins_stats[variables[k]];
        if (!table.attr("columns").contains(column)) {
            if (kind == "iv") raise(PyExc_ValueError, msgf("3395", py::repr(set.name), py::repr(set.use)));
            continue;
        }
        values[k] = kind == "iv" ? as_double(table[column].attr("iloc")[py::int_(0)])
                                 : as_double(table[column].attr("max")());
    }
    return values;
}

py::object pre_filters(const py::object& flow) {
    py::object pd = pandas();
    py::list variables(flow.attr("train_freqbins").attr("keys")());
    py::object stats = flow.attr("freqbins_stat");
    py::dict col_indices;
    std::vector<std::vector<std::string>> reasons(variables.size());

    for (py::handle item : flow.attr("fore_filters").attr("items")()) {
        py::object filter = item[py::int_(0)], threshold = item[py::int_(1)];
        const PreFilter& f = pre_filter(filter);
        if (!(PyLong_Check(threshold.ptr()) || PyFloat_Check(threshold.ptr())) || PyBool_Check(threshold.ptr()))
            raise(PyExc_ValueError, msgf("3396", filter, py::repr(threshold)));
        const double limit = as_double(threshold);

        // The worst value over the data sets, and the data set that gave it.
        std::vector<double> worst(variables.size(), kNaN);
        std::vector<const DataSet*> decided(variables.size(), nullptr);
        std::vector<DataSet> sets = data_sets(flow, filter, stats);
        for (const DataSet& set : sets) {
            std::vector<double> values = indicator_values(flow, f, set, variables);
            for (std::size_t k = 0; k < values.size(); ++k) {
                const double v = values[k];
                if (std::isnan(v)) continue;
                if (std::isnan(worst[k]) || (f.low_is_worse ? v < worst[k] : v > worst[k])) {
                    worst[k] = v;
                    decided[k] = &set;
                }
            }
        }
        py::object index = pd.attr("Index")(variables, "dtype"_a = "object");
        col_indices[py::str(f.indicator)] =
            pd.attr("Series")(py::cast(worst), "index"_a = index, "name"_a = f.indicator, "dtype"_a = "float64");
        for (std::size_t k = 0; k < variables.size(); ++k) {
            const bool removes = !std::isnan(worst[k]) && (f.low_is_worse ? worst[k] < limit : worst[k] > limit);
            if (!removes) continue;
            py::str where = py::str(decided[k]->name) + py::str("(") + py::str(decided[k]->use) + py::str(")");
            reasons[k].push_back(msgf("3393", f.indicator, f.comparison, threshold, where));
        }
    }
    py::dict filtered_cols;
    for (std::size_t k = 0; k < variables.size(); ++k) {
        if (reasons[k].empty()) continue;
        std::string text;
        for (const std::string& line : reasons[k]) text += (text.empty() ? "" : "\n") + line;
        filtered_cols[variables[k]] = py::str(text);
    }
    return py::module_::import("types").attr("SimpleNamespace")(
        "col_indices"_a = col_indices, "filtered_cols"_a = filtered_cols, "filters_middle_data"_a = py::dict());
}

py::object filters(py::object flow, py::object is_fore, py::object /*is_rej*/) {
    if (!py::bool_(is_fore)) not_built("Filters", kFilterStep);
    return pre_filters(flow);
}

}  // namespace

void register_filters(py::module_& m) {
    m.def("Filters", &filters, "flow"_a, "is_fore"_a = false, "is_rej"_a = false,
          "The indicators (col_indices), removal reasons (filtered_cols) and intermediate tables\n"
          "(filters_middle_data) of the flow's variables. With is_fore, the pre-filters of\n"
          "fore_filters on the equal-frequency statistics: small_iv, big_miss and big_homogeneity.");
}

}  // namespace quorvex::filter
