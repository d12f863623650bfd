// Filters: the indicator tables and removal reasons of the flow's variables,
// in two modes. The pre-filter mode (is_fore) applies the pre-filters of
// `fore_filters` to the equal-frequency results of step 2: "small_iv" (IV
// below its threshold), "big_miss" (share of missing values above it) and
// "big_homogeneity" (share of the largest bin above it), each judged by its
// worst value over the data sets it looks at. The other mode, for the
// variable filtering step, lives in model_filters.cpp. This file also holds
// what both modes share.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/kinds.hpp"
#include "core/indicators.hpp"
#include "platform/Filter/filter.hpp"

namespace quorvex::filter {

// Builds the label from name then use, so the data name "test" under the use "modelData" reads
// "test(modelData)".
py::str DataSet::label() const { return py::str(py::str(name) + py::str("(") + py::str(use) + py::str(")")); }

// The result follows the filter's names in their given order and, for each name, the uses of
// `stats` in their iteration order. A present but empty list also gives no sets, so the caller
// falls back to its default.
std::vector<DataSet> named_data_sets(const py::object& flow, const py::object& filter, const py::object& stats,
                                     const char* unknown_key) {
    py::object names = py::none();
    py::object chosen = flow.attr("filter_data_names");
    // filter_data_names may be None, and then every filter uses its default; contains is only
    // asked of a real setting.
    if (!chosen.is_none() && chosen.contains(filter)) names = chosen[filter];
    std::vector<DataSet> sets;
    if (names.is_none()) return sets;
    // Only a list or tuple is taken. A string or other iterable is refused with message 3526
    // rather than read as names, and unknown_key is not used here.
    if (!PyList_Check(names.ptr()) && !PyTuple_Check(names.ptr()))
        raise(PyExc_ValueError, msgf("3526", py::repr(filter), py::repr(names)));
    for (py::handle n : names) {
        py::object data = py::reinterpret_borrow<py::object>(n);
        bool found = false;
        // There is no break, so a name held by two uses yields two data sets, and both are judged.
        for (py::handle use : stats) {
            if (!stats[use].contains(data)) continue;
            sets.push_back({py::reinterpret_borrow<py::object>(use), data});
            found = true;
        }
        if (!found) raise(PyExc_ValueError, msgf(unknown_key, filter, py::repr(data)));
    }
    return sets;
}

DataSet training_of(const py::object& flow, bool is_rej) {
    // The reject-inference flow reads its synthetic set under the flow's REJ_DATA use instead of
    // the literal "modelData".
    if (is_rej) return {flow.attr("REJ_DATA"), flow.attr("SYN_DATA_NAME")};
    return {py::str("modelData"), flow.attr("train_data_name")};
}

DataSet training_set(const py::object& flow, const py::object& filter, const py::object& stats,
                     const char* unknown_key, bool is_rej) {
    DataSet train = training_of(flow, is_rej);
    // The use is checked before it indexes `stats`, so an absent use gives the same ValueError as
    // an absent name rather than a lookup error.
    if (!stats.contains(train.use) || !stats[train.use].contains(train.name))
        raise(PyExc_ValueError, msgf(unknown_key, filter, py::repr(train.name)));
    return train;
}

// Slot 0 of the _get_Xyw slice is the feature frame and slot 2 the weight. The weights are checked
// once and the same pointer serves every variable. Without a weight column, core gets a null
// weight pointer.
std::vector<double> missing_shares(const py::object& flow, const DataSet& set, const py::list& variables) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> shares(variables.size(), kNaN);
    py::object slice = flow.attr("_get_Xyw")(set.use, set.name);
    py::object X = slice[py::int_(0)], weight = slice[py::int_(2)];
    ArrayF64 w(0);
    // w stays empty unless there is a weight, and wp is only taken from it in that case.
    if (!weight.is_none()) {
        w = checked_weights(weight, "weight", kCountWeights);
    }
    const double* wp = weight.is_none() ? nullptr : w.data();
    py::object columns = X.attr("columns");
    for (std::size_t k = 0; k < variables.size(); ++k) {
        // A variable the data set lacks keeps its NaN, which the callers skip when picking the
        // worst value.
        if (!columns.contains(variables[k])) continue;
        py::object col = X[variables[k]];
        // Float columns are read as they are; any other column through its
        // missing-value flags.
        if (dtype_kind(col.attr("dtype")).letter == 'f') {
            ArrayF64 values = as_f64(col, "values");
            const std::size_t n = static_cast<std::size_t>(values.size());
            // The GIL is released only after every Python object has been read. The numeric
            // buffers are owned by `values` or `flags`, which outlive the call.
            py::gil_scoped_release free;
            shares[k] = core::missing_share(values.data(), wp, n);
        } else {
            auto flags = py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>(
                col.attr("isna")().attr("to_numpy")("dtype"_a = "uint8"));
            const std::size_t n = static_cast<std::size_t>(flags.size());
            py::gil_scoped_release free;
            shares[k] = core::flagged_share(flags.data(), wp, n);
        }
    }
    return shares;
}

// Python's True is an int, so bools are refused on their own; a threshold of True is never read as
// 1.0.
double threshold_of(const py::object& filter, const py::object& threshold, const char* wrong_key) {
    if (!is_real_number(threshold) || PyBool_Check(threshold.ptr()))
        raise(PyExc_ValueError, msgf(wrong_key, filter, py::repr(threshold)));
    return py::float_(threshold).cast<double>();
}

// `reasons` runs parallel to `variables` and needs at least as many entries. For example, lines
// {"a","b"} become "a\nb", and a variable with no lines gets no key at all.
py::dict removal_texts(const py::list& variables, const std::vector<std::vector<std::string>>& reasons) {
    py::dict texts;
    for (std::size_t k = 0; k < variables.size(); ++k) {
        if (reasons[k].empty()) continue;
        std::string text;
        for (const std::string& line : reasons[k]) text += (text.empty() ? "" : "\n") + line;
        texts[variables[k]] = py::str(text);
    }
    return texts;
}

// The result is a SimpleNamespace, so callers read result.col_indices and the others as
// attributes.
py::object filter_result(const py::dict& col_indices, const py::dict& filtered_cols, const py::dict& middle) {
    return py::module_::import("types").attr("SimpleNamespace")("col_indices"_a = col_indices,
                                                                "filtered_cols"_a = filtered_cols,
                                                                "filters_middle_data"_a = middle);
}

py::object indicator_series(const std::vector<double>& values, const py::list& variables, const char* name) {
    py::object pd = pandas();
    // An object index keeps the variable names exactly as the flow holds them, whatever their
    // type.
    py::object index = pd.attr("Index")(variables, "dtype"_a = "object");
    return pd.attr("Series")(py::cast(values), "index"_a = index, "name"_a = name, "dtype"_a = "float64");
}

namespace {

struct PreFilter {
    const char* filter;     // the name in fore_filters
    const char* indicator;  // the name of its indicator table
    bool low_is_worse;      // true: a value below the threshold removes
    // This is the operator printed in the removal reason; it must agree with low_is_worse.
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
    // Any name but the three raises, so callers never get a missing entry.
    raise(PyExc_ValueError, msgf("1009", name));
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double as_double(const py::object& v) { return py::float_(v).cast<double>(); }

// The indicator of every variable in one data set; NaN where the data set
// has no statistics of the variable.
std::vector<double> indicator_values(const py::object& flow, const PreFilter& f, const DataSet& set,
                                     const py::list& variables) {
    const std::string kind = f.indicator;
    // Missing shares come from the raw data, not the bin statistics, so they take the weighting
    // path of missing_shares.
    if (kind == "miss") return missing_shares(flow, set, variables);
    std::vector<double> values(variables.size(), kNaN);
    // This indexing is not checked here. The set has already passed named_data_sets or
    // training_set against the same freqbins_stat.
    py::object bins_stats = flow.attr("freqbins_stat")[set.use][set.name];
    py::object column = kind == "iv" ? py::object(py::str("IV")) : msg("Distribution");
    for (std::size_t k = 0; k < variables.size(); ++k) {
        if (!bins_stats.contains(variables[k])) continue;
        py::object table = bins_stats[variables[k]];
        // A table without an IV column is an error for small_iv. A table without a share column
        // only leaves big_homogeneity at NaN for that variable.
        if (!table.attr("columns").contains(column)) {
            if (kind == "iv") raise(PyExc_ValueError, msgf("3395", py::repr(set.name), py::repr(set.use)));
            continue;
        }
        // IV is read from the table's first row. Homogeneity is the largest bin share; for
        // example, shares 0.2, 0.7 and 0.1 give 0.7.
        values[k] = kind == "iv" ? as_double(table[column].attr("iloc")[py::int_(0)])
                                 : as_double(table[column].attr("max")());
    }
    return values;
}

}  // namespace

// Returns nothing useful; only the raising matters. The lookups are repeated in pre_filters, so
// the check there fails before any statistics are read.
void check_pre_filter_settings(const py::object& fore_filters) {
    if (fore_filters.is_none()) return;
    if (!is_mapping(fore_filters)) raise(PyExc_ValueError, msgf("3536", "fore_filters", py::repr(fore_filters)));
    for (py::handle item : fore_filters.attr("items")()) {
        py::object filter = item[py::int_(0)];
        pre_filter(filter);
        threshold_of(filter, item[py::int_(1)], "3396");
    }
}

py::object pre_filters(const py::object& flow, bool is_rej) {
    // Every pre-filter judged before any work, as the other mode judges its filters.
    check_pre_filter_settings(flow.attr("fore_filters"));
    // The keys of train_freqbins fix the variable order of every indicator series and of the
    // removal reasons.
    py::list variables(flow.attr("train_freqbins").attr("keys")());
    py::object stats = flow.attr("freqbins_stat");
    py::dict col_indices;
    std::vector<std::vector<std::string>> reasons(variables.size());

    for (py::handle item : flow.attr("fore_filters").attr("items")()) {
        py::object filter = item[py::int_(0)], threshold = item[py::int_(1)];
        const PreFilter& f = pre_filter(filter);
        const double limit = threshold_of(filter, threshold, "3396");

        // The worst value over the data sets, and the data set that gave it.
        std::vector<double> worst(variables.size(), kNaN);
        // These are pointers into `sets`. They stay valid because `sets` is not resized after the
        // default is pushed and lives until the reasons below are built.
        std::vector<const DataSet*> decided(variables.size(), nullptr);
        std::vector<DataSet> sets = named_data_sets(flow, filter, stats, "3394");
        // With no named data sets, only the training set is judged, and it is checked against the
        // statistics first.
        if (sets.empty()) sets.push_back(training_set(flow, filter, stats, "3394", is_rej));
        for (const DataSet& set : sets) {
            std::vector<double> values = indicator_values(flow, f, set, variables);
            for (std::size_t k = 0; k < values.size(); ++k) {
                const double v = values[k];
                if (std::isnan(v)) continue;
                // The first real value always wins. After that, small_iv keeps the lower value and
                // the others the higher. For example, IVs of 0.05 in training and 0.03 in test
                // give 0.03 from test.
                if (std::isnan(worst[k]) || (f.low_is_worse ? v < worst[k] : v > worst[k])) {
                    worst[k] = v;
                    decided[k] = &set;
                }
            }
        }
        // The series is stored whether or not anything is removed. Mapping keys are unique and
        // each pre-filter has its own indicator, so no series is overwritten.
        col_indices[py::str(f.indicator)] = indicator_series(worst, variables, f.indicator);
        for (std::size_t k = 0; k < variables.size(); ++k) {
            // NaN never removes, and a value equal to the threshold is kept. With big_miss at 0.9,
            // a worst value of 0.95 removes the variable and 0.9 does not.
            const bool removes = !std::isnan(worst[k]) && (f.low_is_worse ? worst[k] < limit : worst[k] > limit);
            if (!removes) continue;
            // The threshold goes in as the user's object, so the reason shows it as the user wrote
            // it, next to the label of the data set that decided.
            reasons[k].push_back(msgf("3393", f.indicator, f.comparison, threshold, decided[k]->label()));
        }
    }
    // This mode has no intermediate tables, so filters_middle_data is an empty dict.
    return filter_result(col_indices, removal_texts(variables, reasons), py::dict());
}

namespace {

py::object filters(py::object flow, py::object is_fore, py::object is_rej) {
    // Both flags are read by Python truthiness, so values such as 0 or "" also count as false.
    const bool rej = py::bool_(is_rej);
    return py::bool_(is_fore) ? pre_filters(flow, rej) : model_filters(flow, rej);
}

}  // namespace

void register_filters(py::module_& m) {
    // The checks are bound as separate functions so a caller can judge the settings without a
    // flow. Filters is still the only entry that computes.
    m.def("Filters", &filters, "flow"_a, "is_fore"_a = false, "is_rej"_a = false,
          "The indicators (col_indices), removal reasons (filtered_cols) and intermediate tables\n"
          "(filters_middle_data) of the flow's variables.\n\n"
          "With is_fore, the pre-filters of fore_filters on the equal-frequency statistics: small_iv,\n"
          "big_miss and big_homogeneity. Without it, the filters of `filters` on the optimal-bin\n"
          "statistics: small_iv, big_miss, big_homogeneity, big_psi and big_ivCoV; the five\n"
          "indicators iv, miss, homogeneity, psi and ivCoV are computed whatever `filters` holds.\n"
          "filter_data_names (filter -> data names) chooses the data sets of each filter.\n\n"
          "With is_rej, the flow is the reject-inference flow: its training set is the synthetic set\n"
          "(SYN_DATA_NAME under REJ_DATA), weighted as its slice gives it.");
    m.def("check_pre_filters", &check_pre_filter_settings, "fore_filters"_a,
          "Judges fore_filters as Filters(flow, is_fore=True) judges it before any work: every\n"
          "pre-filter one of small_iv, big_miss and big_homogeneity, every threshold a number (None:\n"
          "no pre-filter). A refusal is a ValueError; returns None.");
    m.def("check_filters", &check_model_filter_settings, "filters"_a, "filter_data_names"_a = py::none(),
          "Judges filters and filter_data_names as Filters(flow) judges them before any work: mappings\n"
          "(or None), every filter and every key of filter_data_names one of the five filters, every\n"
          "threshold a number. A refusal is a ValueError naming the setting; returns None.");
}

}  // namespace quorvex::filter
