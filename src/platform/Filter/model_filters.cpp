// Filters for the variable filtering step: five indicators of every variable
// of the training set's optimal-bin statistics, each over the data sets that
// filter_data_names chooses for its filter (or its default), and the removal
// reasons of the filters that `filters` sets:
//   small_iv         iv           the smallest IV                  (training set)
//   big_miss         miss         the largest weighted missing share  (training set)
//   big_homogeneity  homogeneity  the largest bin share            (training set)
//   big_psi          psi          the largest PSI against the training set
//                                 (every other data set)
//   big_ivCoV        ivCoV        std / mean of the IVs (every data set with a target)
// small_iv removes a variable below its threshold, the others above theirs;
// a missing indicator removes nothing. The PSI of every compared data set is
// kept as an intermediate table.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/kinds.hpp"
#include "core/indicators.hpp"
#include "platform/Filter/filter.hpp"

namespace quorvex::filter {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum class Kind { iv, miss, homogeneity, psi, iv_cov };

struct Indicator {
    const char* filter;     // the name in `filters` and filter_data_names
    const char* name;       // the name of its indicator table
    Kind kind;
    bool low_is_worse;      // true: the smallest value decides and a value below the threshold removes
};

constexpr Indicator kIndicators[] = {
    {"small_iv", "iv", Kind::iv, true},
    {"big_miss", "miss", Kind::miss, false},
    {"big_homogeneity", "homogeneity", Kind::homogeneity, false},
    {"big_psi", "psi", Kind::psi, false},
    {"big_ivCoV", "ivCoV", Kind::iv_cov, false},
};

const Indicator* indicator_of(const py::handle& filter) {
    for (const Indicator& f : kIndicators)
        if (py::str(f.filter).equal(filter)) return &f;
    return nullptr;
}

std::string filter_names() {
    std::string out;
    for (const Indicator& f : kIndicators) out += (out.empty() ? "" : ", ") + std::string(f.filter);
    return out;
}

}  // namespace

void check_model_filter_settings(const py::object& filters, const py::object& chosen) {
    const std::pair<const char*, const py::object*> settings[] = {{"filters", &filters},
                                                                  {"filter_data_names", &chosen}};
    for (const auto& [setting, value] : settings) {
        if (!value->is_none() && !is_mapping(*value))
            raise(PyExc_ValueError, msgf("3536", setting, py::repr(*value)));
    }
    if (!filters.is_none()) {
        for (py::handle item : filters.attr("items")()) {
            py::object filter = item[py::int_(0)];
            if (!indicator_of(filter)) raise(PyExc_ValueError, msgf("3520", py::repr(filter), filter_names()));
            threshold_of(filter, item[py::int_(1)], "3521");
        }
    }
    if (!chosen.is_none())
        for (py::handle filter : chosen)
            if (!indicator_of(filter))
                raise(PyExc_ValueError, msgf("3522", py::repr(filter), filter_names()));
}

namespace {

// Every filter of `filters` and every key of filter_data_names is one of the
// five, and every threshold a number; checked before any work.
void check_settings(const py::object& flow) {
    check_model_filter_settings(flow.attr("filters"), flow.attr("filter_data_names"));
}

struct Context {
    py::object flow;
    py::object stats;      // optbins_stat
    DataSet train;
    py::object train_stats;  // the training set's statistics by variable
    py::list variables;
    py::object bins_col, share_col;
};

py::object set_stats(const Context& c, const DataSet& set) { return c.stats[set.use][set.name]; }

bool carries_iv(const py::object& bins_stats) {
    for (py::handle item : bins_stats.attr("values")())
        if (item.attr("columns").contains("IV")) return true;
    return false;
}

// The data sets of one indicator: those filter_data_names names, or its default.
std::vector<DataSet> data_sets_of(const Context& c, const Indicator& f) {
    std::vector<DataSet> sets = named_data_sets(c.flow, py::str(f.filter), c.stats, "3523");
    if (!sets.empty()) return sets;
    if (f.kind == Kind::psi || f.kind == Kind::iv_cov) {
        for (py::handle use_item : c.stats.attr("items")()) {
            py::object use = use_item[py::int_(0)];
            for (py::handle data : use_item[py::int_(1)]) {
                DataSet set{use, py::reinterpret_borrow<py::object>(data)};
                const bool is_train = use.equal(c.train.use) && set.name.equal(c.train.name);
                if (f.kind == Kind::psi ? !is_train : carries_iv(set_stats(c, set))) sets.push_back(set);
            }
        }
        return sets;
    }
    return {c.train};
}

double first_value(const py::object& column) {
    if (py::len(column) == 0) return kNaN;
    return py::float_(column.attr("iloc")[py::int_(0)]).cast<double>();
}

double largest(const py::object& column) {
    if (py::len(column) == 0) return kNaN;
    return py::float_(column.attr("max")()).cast<double>();
}

// Bin texts and shares of one statistics table.
struct Shares {
    std::vector<std::string> bins;
    std::vector<double> shares;
};

Shares shares_of(const Context& c, const py::object& table) {
    Shares s;
    for (py::handle bin : table[c.bins_col]) s.bins.push_back(py::str(bin));
    ArrayF64 values = as_f64(table[c.share_col], "shares");
    s.shares.assign(values.data(), values.data() + values.size());
    return s;
}

// The PSI of a data set's bins against the training set's, bins matched by
// their text; a bin one side lacks counts with a share of 0.
double psi_of(const Shares& expected, const Shares& actual) {
    std::vector<double> e = expected.shares, a(expected.bins.size(), kNaN);
    std::vector<bool> matched(actual.bins.size(), false);
    for (std::size_t k = 0; k < expected.bins.size(); ++k)
        for (std::size_t j = 0; j < actual.bins.size(); ++j)
            if (!matched[j] && actual.bins[j] == expected.bins[k]) {
                a[k] = actual.shares[j];
                matched[j] = true;
                break;
            }
    for (std::size_t j = 0; j < actual.bins.size(); ++j)
        if (!matched[j]) {
            e.push_back(kNaN);
            a.push_back(actual.shares[j]);
        }
    return core::psi(e.data(), a.data(), e.size());
}

// The indicator of every variable in one data set; NaN where the data set
// has no statistics of the variable.
std::vector<double> values_in(const Context& c, const Indicator& f, const DataSet& set) {
    if (f.kind == Kind::miss) return missing_shares(c.flow, set, c.variables);
    std::vector<double> values(c.variables.size(), kNaN);
    py::object bins_stats = set_stats(c, set);
    for (std::size_t k = 0; k < c.variables.size(); ++k) {
        py::object var = c.variables[k];
        if (!bins_stats.contains(var)) continue;
        py::object table = bins_stats[var];
        if (f.kind == Kind::homogeneity) {
            values[k] = largest(table[c.share_col]);
        } else if (f.kind == Kind::psi) {
            values[k] = psi_of(shares_of(c, c.train_stats[var]), shares_of(c, table));
        } else {
            if (!table.attr("columns").contains("IV"))
                raise(PyExc_ValueError, msgf("3524", f.filter, py::repr(set.name), py::repr(set.use)));
            values[k] = first_value(table["IV"]);
        }
    }
    return values;
}

// One indicator over its data sets: per variable the deciding value and
// where it came from.
struct Outcome {
    std::vector<double> value;
    std::vector<py::str> where;  // the deciding data set (ivCoV: its data sets joined by ",")
};

Outcome evaluate(const Context& c, const Indicator& f, const std::vector<DataSet>& sets,
                 std::vector<std::vector<double>>& per_set) {
    const std::size_t n = c.variables.size();
    for (const DataSet& set : sets) per_set.push_back(values_in(c, f, set));
    Outcome out{std::vector<double>(n, kNaN), std::vector<py::str>(n)};
    for (std::size_t k = 0; k < n; ++k) {
        if (f.kind == Kind::iv_cov) {
            std::vector<double> ivs;
            std::string where;
            for (std::size_t s = 0; s < sets.size(); ++s) {
                if (std::isnan(per_set[s][k])) continue;
                ivs.push_back(per_set[s][k]);
                where += (where.empty() ? "" : ",") + std::string(sets[s].label());
            }
            out.value[k] = core::coefficient_of_variation(ivs.data(), ivs.size());
            out.where[k] = py::str(where);
            continue;
        }
        for (std::size_t s = 0; s < sets.size(); ++s) {
            const double v = per_set[s][k];
            if (std::isnan(v)) continue;
            if (std::isnan(out.value[k]) || (f.low_is_worse ? v < out.value[k] : v > out.value[k])) {
                out.value[k] = v;
                out.where[k] = sets[s].label();
            }
        }
    }
    return out;
}

// By variable: one PSI column per compared data set, the largest and where it is.
py::dict psi_tables(const Context& c, const std::vector<DataSet>& sets, const std::vector<std::vector<double>>& per_set,
                    const Outcome& psi) {
    py::dict middle;
    if (sets.empty()) return middle;
    py::object pd = pandas();
    py::dict columns;
    for (std::size_t s = 0; s < sets.size(); ++s) columns[sets[s].label()] = py::cast(per_set[s]);
    columns["PSI_MAX"] = py::cast(psi.value);
    py::list where;
    for (std::size_t k = 0; k < c.variables.size(); ++k)
        where.append(std::isnan(psi.value[k]) ? py::object(py::none()) : py::object(psi.where[k]));
    columns["MAX_LOC"] = pd.attr("Series")(where, "dtype"_a = "object");
    py::object table = pd.attr("DataFrame")(columns);
    table.attr("index") = pd.attr("Index")(c.variables, "dtype"_a = "object");
    middle[msg("0062")] = table;
    return middle;
}

}  // namespace

py::object model_filters(const py::object& flow, bool is_rej) {
    check_settings(flow);
    Context c;
    c.flow = flow;
    c.stats = flow.attr("optbins_stat");
    c.train = training_of(flow, is_rej);
    if (!c.stats.contains(c.train.use) || !c.stats[c.train.use].contains(c.train.name))
        raise(PyExc_ValueError, msgf("3527", py::repr(c.train.name), c.train.use));
    c.train_stats = set_stats(c, c.train);
    c.variables = py::list(c.train_stats.attr("keys")());
    c.bins_col = msg("Bins");
    c.share_col = msg("Distribution");
    const std::size_t n = c.variables.size();

    py::dict col_indices, middle;
    std::vector<Outcome> outcomes;
    for (const Indicator& f : kIndicators) {
        std::vector<DataSet> sets = data_sets_of(c, f);
        std::vector<std::vector<double>> per_set;
        outcomes.push_back(evaluate(c, f, sets, per_set));
        col_indices[py::str(f.name)] = indicator_series(outcomes.back().value, c.variables, f.name);
        if (f.kind == Kind::psi) middle = psi_tables(c, sets, per_set, outcomes.back());
    }

    std::vector<std::vector<std::string>> reasons(n);
    py::object filters = flow.attr("filters");
    if (!filters.is_none()) {
        for (py::handle item : filters.attr("items")()) {
            py::object threshold = item[py::int_(1)];
            const Indicator& f = *indicator_of(item[py::int_(0)]);
            const double limit = threshold_of(item[py::int_(0)], threshold, "3521");
            const Outcome& o = outcomes[static_cast<std::size_t>(&f - kIndicators)];
            for (std::size_t k = 0; k < n; ++k) {
                const double v = o.value[k];
                const bool removes = !std::isnan(v) && (f.low_is_worse ? v < limit : v > limit);
                if (removes) reasons[k].push_back(msgf("3525", f.name, f.low_is_worse ? "<" : ">", threshold, o.where[k]));
            }
        }
    }
    return filter_result(col_indices, removal_texts(c.variables, reasons), middle);
}

}  // namespace quorvex::filter
