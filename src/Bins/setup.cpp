// What loading Bins does: bind the services of the modules below it and of
// the libraries, switch warnings off for the process, set `offset`; plus the
// helpers every area of the module shares and the data-set picker __i_dats.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

#include "Bins/bins.hpp"
#include "common/bin_match.hpp"
#include "common/cate_match.hpp"
#include "common/kinds.hpp"
#include "common/labels.hpp"
#include "common/target.hpp"
#include "core/binstats.hpp"
#include "core/match.hpp"

namespace quorvex::bins {

namespace {
const Originals* kept = nullptr;
// What a table call's target passes through on its way to the variables.
const Originals* target_path = nullptr;
}  // namespace

void keep_originals(py::module_& m) {
    constexpr const char* kModule = "quorvex.Bins";
    py::object x1bin = m.attr("_x1Bin");
    kept = new Originals({{kModule, "cut_by_bins"},
                          {kModule, "cate_to_cateBin"},
                          {kModule, "freq_cut"},
                          {kModule, "auto_round_one"},
                          {kModule, "_spec_None"},
                          {kModule, "_spec_del"},
                          {kModule, "value_counts_weight"},
                          {kModule, "DecisionTreeClassifier"},
                          {kModule, "to_series"},
                          {kModule, "KS"},
                          {kModule, "_x1trans_woe_value"},
                          {kModule, "_get_gradient"},
                          {kModule, "_U_style_map"}},
                         {{x1bin, "_calc_data_info"}, {x1bin, "get_bins"}, {x1bin, "shrink"},
                          {x1bin, "_spec_combine"}});
    target_path = new Originals({{kModule, "_x1FreqBin"},
                                 {kModule, "_x1OptBin"},
                                 {kModule, "_x1MonoSuggest"},
                                 {kModule, "_x1Bin"},
                                 {kModule, "cate_to_num"},
                                 {kModule, "trans_y"},
                                 {"quorvex.Tool", "trans_y"},
                                 {"quorvex.Category", "to_series"},
                                 {"quorvex.Category", "value_counts_weight_y"}});
}

const Originals& originals() { return *kept; }

void bind_names(py::module_& m) {
    // 1. Cutter and Tool services, numpy, pandas, processes, the tree and copy.
    bind_from(m, "quorvex.Cutter",
              {"trancate_by_distr", "gen_bins", "sort_label", "eq_bin", "_is_spec_bin", "cut_by_bins", "freq_cut",
               "auto_round_one"});
    bind_from(m, "quorvex.Tool", {"_Bin_Path", "trans_y", "value_counts_weight", "_spec_del", "_spec_None"});
    m.attr("np") = py::module_::import("numpy");
    m.attr("pd") = py::module_::import("pandas");
    m.attr("os") = py::module_::import("os");
    bind_from(m, "multiprocessing", {"Manager", "Pool"});
    bind_from(m, "sklearn.tree", {"DecisionTreeClassifier", "_tree"});
    m.attr("copy") = py::module_::import("copy");

    // The libraries bound in step 5 are imported now: some add warning filters
    // of their own when first imported, which would otherwise end up in front
    // of the filter of step 2.
    for (const char* library : {"statsmodels.api", "statsmodels.genmod.families.links", "sklearn.linear_model"})
        py::module_::import(library);

    // 2. No warning is shown from here on, whoever raises it: one filter in
    // front of all others.
    py::module_ warnings = py::module_::import("warnings");
    m.attr("warnings") = warnings;
    warnings.attr("simplefilter")("ignore");

    // 3. Category services and the message mapping.
    bind_from(m, "quorvex.Category", {"cate_to_num", "numInterval_to_cateBin", "cate_to_cateBin"});
    bind_from(m, "quorvex.Glosset", {"Glosset"});

    // 4. The end-point offset of the optimal search.
    m.attr("offset") = py::float_(0.0001);

    // 5. The rest of the services.
    bind_from(m, "quorvex.Tool", {"to_series"});
    m.attr("sys") = py::module_::import("sys");
    m.attr("threading") = py::module_::import("threading");
    bind_from(m, "datetime", {"datetime"});
    m.attr("time") = py::module_::import("time");
    bind_from(m, "statsmodels.api", {"GLM"});
    bind_from(m, "statsmodels.genmod.families", {"Binomial"});
    bind_from(m, "statsmodels.genmod.families.links", {"logit"});
    m.attr("sm") = py::module_::import("statsmodels.api");
    bind_from(m, "sklearn", {"linear_model"});
    // The suggestion measures the non-special rows of each data set, whose
    // weights may all be 0: as the package's own caller of KS.
    bind_own_forms(m, "quorvex.Index", {"KS"});
}

// ---------------------------------------------------------------- helpers

py::str bin_text(py::handle bin) { return py::str(bin); }

py::object own_bin(py::handle bin) {
    if (py::isinstance<py::list>(bin)) {
        PyObject* copy = PySequence_List(bin.ptr());  // a new list, never the same object
        if (!copy) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(copy);
    }
    return py::reinterpret_borrow<py::object>(bin);
}

namespace {

// Groups distinct label objects (given per row as codes into `distinct`) by
// their bin text.
RowGroups group_distinct(std::vector<std::int64_t> codes, const std::vector<py::object>& distinct) {
    RowGroups g;
    std::unordered_map<std::string, std::int64_t> by_text;
    std::vector<std::int64_t> to_group(distinct.size());
    for (std::size_t k = 0; k < distinct.size(); ++k) {
        py::str text = bin_text(distinct[k]);
        auto [it, fresh] = by_text.try_emplace(std::string(text), static_cast<std::int64_t>(g.bins.size()));
        if (fresh) {
            g.bins.push_back(distinct[k]);
            g.texts.push_back(text);
        }
        to_group[k] = it->second;
    }
    bool identity = true;
    for (std::size_t k = 0; k < to_group.size(); ++k) identity = identity && to_group[k] == static_cast<std::int64_t>(k);
    if (identity) {
        g.codes = std::move(codes);
        return g;
    }
    g.codes.resize(codes.size());
    {
        py::gil_scoped_release free;
        core::gather(codes.data(), codes.size(), to_group.data(), g.codes.data());
    }
    return g;
}

}  // namespace

RowGroups group_labels(py::handle labels) {
    py::object values = has_attr(labels, "to_numpy") ? labels.attr("to_numpy")("dtype"_a = "object")
                                                         : py::reinterpret_borrow<py::object>(labels);
    py::array arr = numpy().attr("ascontiguousarray")(values);
    if (arr.ndim() != 1 || arr.dtype().kind() != 'O') arr = pandas().attr("Series")(labels, "dtype"_a = "object").attr("to_numpy")();
    std::size_t n = static_cast<std::size_t>(arr.size());
    auto* const* cells = static_cast<PyObject* const*>(arr.data());
    std::vector<std::int64_t> codes(n);
    std::vector<std::size_t> first;
    {
        py::gil_scoped_release free;
        first = core::factorize(reinterpret_cast<const std::uintptr_t*>(cells), n, codes.data());
    }
    std::vector<py::object> distinct;
    distinct.reserve(first.size());
    for (std::size_t pos : first) distinct.push_back(py::reinterpret_borrow<py::object>(cells[pos]));
    return group_distinct(std::move(codes), distinct);
}

CutRows cut_rows(py::handle column, py::handle bins, std::string_view what) {
    CutRows out;
    py::object cut = service("cut_by_bins");
    if (!originals().service_own("cut_by_bins")) {
        py::tuple made = cut(column, bins);
        out.groups = group_labels(made[0]);
        out.changed = py::bool_(made[1]);
        out.bins = made[2];
        return out;
    }
    matching::BinMatch match = matching::match_bins(column, bins, what);
    std::vector<py::object> distinct;
    for (py::handle b : match.bins) distinct.push_back(py::reinterpret_borrow<py::object>(b));
    out.groups = group_distinct(std::move(match.code), distinct);
    out.changed = match.changed;
    out.bins = std::move(match.bins);
    return out;
}

namespace {

// Cutter's sort_label of each bin (the module's own name, a user's
// replacement included).
py::list sort_label_keys(const std::vector<py::object>& bins) {
    py::object sort_label = service("sort_label");
    py::list keys;
    for (const auto& b : bins) keys.append(sort_label(b));
    return keys;
}

std::vector<std::size_t> sorted_by_keys(const py::list& keys) {
    py::module_ builtins = py::module_::import("builtins");
    py::object order =
        builtins.attr("sorted")(builtins.attr("range")(py::len(keys)), "key"_a = keys.attr("__getitem__"));
    std::vector<std::size_t> out;
    for (py::handle i : order) out.push_back(i.cast<std::size_t>());
    return out;
}

// The place of every label of a bin list among its labels, members of a
// combine bin one by one (a label listed twice keeps its first place).
std::unordered_map<std::string, std::size_t> label_places(py::handle listed) {
    std::unordered_map<std::string, std::size_t> place;
    std::size_t at = 0;
    for (py::handle b : listed)
        for (std::string& member : labels::members_of(b)) place.try_emplace(std::move(member), at++);
    return place;
}

// The labels of a bin with their places in a list (its length for a label
// the list does not hold) and the values each takes, as matching reads
// them. A label that does not read (one a replaced cutter let through)
// counts as taking no value: what it takes is not known, so it is linked to
// no other.
std::vector<core::ListedLabel> listed_labels(py::handle bin, const std::unordered_map<std::string, std::size_t>& place) {
    std::vector<core::ListedLabel> out;
    for (const std::string& member : labels::members_of(bin)) {
        core::ListedLabel l;
        auto it = place.find(member);
        l.at = it != place.end() ? it->second : place.size();
        try {
            l.takes = matching::MemberMap::from_bins(py::make_tuple(py::str(member))).specials();
        } catch (const core::LabelError&) {
        }
        out.push_back(std::move(l));
    }
    return out;
}

}  // namespace

namespace {

// Runs of bins that sort alike, over the bins in key order (by_key):
// consecutive places of equal keys share one number.
std::vector<std::size_t> key_runs(const py::list& keys, const std::vector<std::size_t>& by_key) {
    std::vector<std::size_t> run(by_key.size(), 0);
    for (std::size_t r = 1; r < by_key.size(); ++r) {
        const int same = PyObject_RichCompareBool(keys[by_key[r]].ptr(), keys[by_key[r - 1]].ptr(), Py_EQ);
        if (same < 0) throw py::error_already_set();
        run[r] = run[r - 1] + (same == 1 ? 0 : 1);
    }
    return run;
}

// A bin that reads as labels: a label, or a combine bin of labels.
bool reads_as_labels(py::handle bin) {
    if (PyUnicode_Check(bin.ptr())) return true;
    if (!labels::is_combine(bin)) return false;
    for (py::handle m : bin)
        if (!PyUnicode_Check(m.ptr())) return false;
    return true;
}

bool names_values_apart(py::handle bin) {
    for (const std::string& member : labels::members_of(bin)) {
        const std::string_view s = core::strip(member);
        if (!s.empty() && s.front() == '{') return true;
    }
    return false;
}

// Which of the bins (in key order, runs as key_runs gives them) hold labels
// of values binned apart; empty when they all sort alike, as nothing links
// bins of two runs then: most lists stop here.
std::vector<bool> apart_in_two_runs(const std::vector<py::object>& in_key_order, const std::vector<std::size_t>& run) {
    std::vector<bool> apart(in_key_order.size(), false);
    std::optional<std::size_t> a_run;
    bool two_runs = false;
    for (std::size_t r = 0; r < in_key_order.size(); ++r) {
        if (!reads_as_labels(in_key_order[r]) || !names_values_apart(in_key_order[r])) continue;
        apart[r] = true;
        two_runs = two_runs || (a_run && *a_run != run[r]);
        a_run = run[r];
    }
    if (!two_runs) apart.clear();
    return apart;
}

}  // namespace

std::vector<std::size_t> numeric_row_order(const RowGroups& g, py::handle listed, std::vector<std::size_t> picked,
                                           py::handle given) {
    // Ascending bin text (code-point order = UTF-8 byte order), then stably
    // by sort key.
    std::vector<std::string> texts;
    for (const auto& t : g.texts) texts.push_back(std::string(t));
    std::stable_sort(picked.begin(), picked.end(), [&](std::size_t a, std::size_t b) { return texts[a] < texts[b]; });
    std::vector<py::object> by_text;
    for (std::size_t j : picked) by_text.push_back(g.bins[j]);
    const py::list keys = sort_label_keys(by_text);
    const std::vector<std::size_t> by_key = sorted_by_keys(keys);

    // Bins of equal keys form runs; in each, labels of values binned apart
    // that share a value go in the order of the list the rows were cut by,
    // where the first of them took it.
    const auto place = label_places(listed);
    const std::size_t n = by_key.size();
    const std::vector<std::size_t> run = key_runs(keys, by_key);
    std::vector<std::vector<core::ListedLabel>> labels_of(n);
    for (std::size_t r = 0; r < n; ++r) labels_of[r] = listed_labels(g.bins[picked[by_key[r]]], place);
    std::vector<std::size_t> in_order = core::linked_in_list_order(run, labels_of);
    std::vector<py::object> in_key_order;
    if (!given.is_none())
        for (std::size_t r = 0; r < n; ++r) in_key_order.push_back(g.bins[picked[by_key[r]]]);
    if (const std::vector<bool> apart = apart_in_two_runs(in_key_order, run); !apart.empty()) {
        // A label that took a value before a combine bin sorting among the
        // intervals that names it too stands before that bin. Which took it
        // is read from the list as given: matching moves a combine bin to
        // the place of its first interval, not its labels of values binned
        // apart.
        const auto given_place = label_places(given);
        std::vector<std::vector<core::ListedLabel>> given_labels(n);
        for (std::size_t r = 0; r < n; ++r)
            if (apart[r]) given_labels[r] = listed_labels(in_key_order[r], given_place);
        in_order = core::linked_across_runs(in_order, run, given_labels);
    }
    std::vector<std::size_t> out;
    for (std::size_t r : in_order) out.push_back(picked[by_key[r]]);
    return out;
}

std::vector<std::size_t> order_by_sort_label_linked(const std::vector<py::object>& bins) {
    const py::list keys = sort_label_keys(bins);
    const std::vector<std::size_t> by_key = sorted_by_keys(keys);
    const std::vector<std::size_t> run = key_runs(keys, by_key);
    // Only labels of values binned apart link bins, and only bins of two
    // runs can stand against the order that counted.
    std::vector<py::object> in_key_order;
    for (std::size_t j : by_key) in_key_order.push_back(bins[j]);
    const std::vector<bool> apart = apart_in_two_runs(in_key_order, run);
    if (apart.empty()) return by_key;
    // Places in the list as it stands (the table's rows), of the bins that
    // read as labels.
    py::list readable;
    for (const auto& b : bins)
        if (reads_as_labels(b)) readable.append(b);
    const auto place = label_places(readable);
    std::vector<std::vector<core::ListedLabel>> labels_of(by_key.size());
    std::vector<std::size_t> in_order(by_key.size());
    for (std::size_t r = 0; r < by_key.size(); ++r) {
        in_order[r] = r;
        if (apart[r]) labels_of[r] = listed_labels(in_key_order[r], place);
    }
    std::vector<std::size_t> out;
    for (std::size_t r : core::linked_across_runs(in_order, run, labels_of)) out.push_back(by_key[r]);
    return out;
}

std::vector<std::size_t> merged_list_order(const std::vector<py::object>& bins, py::handle listed) {
    const auto place = label_places(listed);
    std::vector<std::vector<core::ListedLabel>> labels_of;
    for (const auto& b : bins) labels_of.push_back(listed_labels(b, place));
    return core::linked_in_list_order(std::vector<std::size_t>(bins.size(), 0), labels_of);
}

RowGroups group_categories(py::handle column, py::handle bins) {
    py::object lookup = service("cate_to_cateBin");
    if (!originals().service_own("cate_to_cateBin")) {
        // A lookup of the user's own is asked for every value.
        py::list labels;
        for (py::handle value : column) labels.append(lookup(value, bins));
        return group_labels(labels);
    }
    matching::CategoryMatch found = matching::match_categories(column, bins, py::str("**"));
    // The last group stands for the values no bin holds (their bin is None).
    std::vector<py::object> distinct = std::move(found.bins);
    const auto none = static_cast<std::int64_t>(distinct.size());
    distinct.push_back(py::none());
    for (std::int64_t& code : found.code)
        if (code < 0) code = none;
    return group_distinct(std::move(found.code), distinct);
}

std::vector<std::size_t> order_by_sort_label(const std::vector<py::object>& bins) {
    return sorted_by_keys(sort_label_keys(bins));
}

py::object recode_target(const py::object& y, const py::object& y_label) {
    return recoded_series(y, y_label, service("trans_y"));
}

namespace {

// The Series y coded by y_label as recode_target codes it; nullopt when it
// needs no coding, or the coding fails.
std::optional<py::object> coded_series(const py::object& y, const py::object& y_label, const ArrayF64* coded) {
    if (!is_series(y) || !y_label_sound(y_label)) return std::nullopt;
    if (dtype_kind(y.attr("dtype")).in("biuf") && default_y_label(y_label)) return std::nullopt;
    ArrayF64 codes;
    if (coded) {
        codes = *coded;
    } else if (!quietly([&] { codes = quorvex::recode_target(y, y_label, service("trans_y")); })) {
        return std::nullopt;
    }
    const double* v = codes.data();
    const bool missing = std::any_of(v, v + codes.size(), [](double d) { return std::isnan(d); });
    py::object values = codes;
    if (!missing) values = values.attr("astype")("int64");
    return pandas().attr("Series")(values, "index"_a = y.attr("index"), "name"_a = y.attr("name"));
}

}  // namespace

HandedTarget handed_target(const py::object& y, const py::object& y_label, const ArrayF64* coded) {
    if (!target_path->still_own()) return {y, y_label};
    std::optional<py::object> made = coded_series(y, y_label, coded);
    if (!made) return {y, y_label};
    return {*made, py::none()};
}

HandedTarget handed_targets(const py::object& y_dats, const py::object& y_label) {
    if (!py::isinstance<py::dict>(y_dats)) return handed_target(y_dats, y_label);
    if (!target_path->still_own()) return {y_dats, y_label};
    py::dict coded;
    for (auto item : py::reinterpret_borrow<py::dict>(y_dats)) {
        std::optional<py::object> made = coded_series(py::reinterpret_borrow<py::object>(item.second), y_label, nullptr);
        if (!made) return {y_dats, y_label};
        coded[item.first] = *made;
    }
    return {coded, py::none()};
}

Coded code_categories(const py::object& x, const py::object& is_order, const py::object& spec_value,
                      const py::object& no_wild_treat, const py::object& order_list, const py::object& y,
                      const py::object& y_label, const py::object& weight, const py::object& unorder_combine_thv) {
    py::tuple made = service("cate_to_num")("dat"_a = x, "is_order"_a = is_order, "spec_value"_a = spec_value,
                                            "no_wild_treat"_a = no_wild_treat, "order_list"_a = order_list, "y"_a = y,
                                            "y_label"_a = y_label, "weight"_a = weight,
                                            "unorder_combine_thv"_a = unorder_combine_thv);
    py::object codes = made[0], encoder = made[1];
    // Categories an order leaves out become the wildcard, which a treatment
    // other than L, H, M and m gives no code: they would reach the binning
    // as text.
    const py::str wild("**");
    if (py::bool_(is_order) && !order_list.is_none() && is_series(codes) && is_series(encoder) &&
        !encoder.attr("index").contains(wild)) {
        py::object left = codes.attr("isin")(py::make_tuple(wild)).attr("to_numpy")();
        if (py::bool_(left.attr("any")())) {
            py::object values = pandas().attr("Series")(x).attr("to_numpy")();
            py::list absent = pandas().attr("unique")(values[left]).attr("tolist")();
            raise(PyExc_ValueError, msgf("4927", py::repr(attr_or(x, "name", py::none())), py::repr(order_list),
                                         py::repr(absent), py::repr(no_wild_treat)));
        }
    }
    return {codes, encoder};
}

py::object number_column(const py::object& x, const std::string& what) {
    if (!is_series(x)) return x;
    require_int64_range(x, what);
    if (numpy_kind_in(x.attr("dtype"), "fiu")) return x;
    return pandas().attr("Series")(as_f64(x, what), "index"_a = x.attr("index"), "name"_a = x.attr("name"));
}

py::object onto_finite_range(const py::object& x, const py::object& spec_value, const std::string& what) {
    if (!is_series(x) || numpy_kind_in(x.attr("dtype"), "iub")) return x;
    const NumberView v = NumberView::of(x);
    const std::vector<double> special = labels::merged_specials(spec_value).numbers;
    const auto n = static_cast<std::size_t>(py::len(x));
    auto is_special = [&](double d) { return std::find(special.begin(), special.end(), d) != special.end(); };
    // Most columns hold no infinite value: one pass without a branch per row
    // tells so before any extreme is sought.
    bool infinite = false;
    v.visit([&](const auto* p) {
        unsigned any = 0;
        for (std::size_t i = 0; i < n; ++i)
            any |= unsigned(std::fabs(static_cast<double>(p[i])) == std::numeric_limits<double>::infinity());
        infinite = any != 0;
    });
    if (!infinite) return x;
    bool high = false, low = false, finite = false;
    double least = 0, greatest = 0;
    v.visit([&](const auto* p) {
        for (std::size_t i = 0; i < n; ++i) {
            const auto d = static_cast<double>(p[i]);
            if (std::isnan(d) || is_special(d)) continue;
            if (std::isinf(d)) {
                (d > 0 ? high : low) = true;
            } else if (!finite) {
                least = greatest = d;
                finite = true;
            } else {
                least = std::min(least, d);
                greatest = std::max(greatest, d);
            }
        }
    });
    if (!high && !low) return x;
    if (!finite) raise(PyExc_ValueError, msgf("4204", what, high ? "inf" : "-inf"));
    py::object out = x;
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (high) out = out.attr("mask")(x.attr("eq")(inf).attr("fillna")(false), greatest);
    if (low) out = out.attr("mask")(x.attr("eq")(-inf).attr("fillna")(false), least);
    return out;
}

void require_table(py::handle table, const char* what) {
    if (!is_frame(table)) raise(PyExc_TypeError, msgf("4552", what, py::type::handle_of(table).attr("__name__")));
}

void require_unique_columns(py::handle table, const std::string& what, py::handle used) {
    py::object columns = table.attr("columns");
    if (py::bool_(columns.attr("is_unique"))) return;
    py::object repeated = columns[columns.attr("duplicated")("keep"_a = false)].attr("unique")();
    for (py::handle label : repeated) {
        if (!used.is_none() && !py::bool_(used.attr("__contains__")(label))) continue;
        py::object times = columns.attr("to_series")().attr("eq")(label).attr("sum")();
        raise(PyExc_ValueError, msgf("4201", what, times, py::repr(label)));
    }
}

void require_each_variable(py::handle columns, py::handle per_variable, const char* name, py::handle fallback,
                           const char* fallback_name, const char* note_key,
                           const std::function<void(py::handle, const std::string&)>& check) {
    if (!is_mapping(per_variable)) return;
    bool fallback_judged = false;
    for (py::handle column : columns) {
        noted(
            [&] {
                if (per_variable.contains(column)) {
                    const std::string entry = std::string(name) + "[" + py::repr(column).cast<std::string>() + "]";
                    check(per_variable[column], entry);
                } else if (!fallback_judged) {
                    check(fallback, fallback_name);
                    fallback_judged = true;
                }
            },
            [&] { return msgf(note_key, column); });
    }
}

void require_spec_values(py::handle columns, py::handle spec_value, py::handle default_spec_value,
                         const char* note_key) {
    require_each_variable(columns, spec_value, "spec_value", default_spec_value, "default_spec_value", note_key,
                          [](py::handle v, const std::string& what) { labels::require_spec_list(v, what); });
}

bool equals_true(py::handle value) {
    int r = PyObject_RichCompareBool(value.ptr(), Py_True, Py_EQ);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// ---------------------------------------------------------------- __i_dats

namespace {
py::object i_dats(py::handle dats, py::handle i) {
    if (py::isinstance<py::dict>(dats)) {
        py::dict out;
        for (auto item : py::reinterpret_borrow<py::dict>(dats)) out[item.first] = item.second[i];
        return out;
    }
    return dats[i];
}
}  // namespace

void register_dats(py::module_& m) {
    m.def("__i_dats", &i_dats, "dats"_a, "i"_a,
          "The column `i` of a table, or of every table of a mapping data name -> table\n"
          "(a new mapping, keys in the same order).");
}

}  // namespace quorvex::bins
