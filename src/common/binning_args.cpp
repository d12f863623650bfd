/*
 * Checks the binning calls' arguments before any work. Each function either returns what it finds
 * (a CountFault, a ShareFault or a GroupSetting) or raises a TypeError, ValueError or KeyError
 * whose message msgf builds, naming the argument and, for a mapping, the entry. group_setting is
 * the shared lookup: require_reachable_share calls it once for the policy and once for the share,
 * and require_reachable_shares calls that for every label the four mappings name, then once with
 * None. The weight and data checks stand alone.
 */
#include "common/binning_args.hpp"

#include <cmath>

#include "common/kinds.hpp"

namespace quorvex {

CountFault freq_bin_count_fault(const py::object& freqBin_cnt, bool setting) {
    // Checks run in order. A bool or a value that is no real number is a kind fault before its
    // value is read, and under `setting` a fractional value is one too: 2.5 is a kind fault for a
    // setting but goes on to the value checks otherwise.
    if (PyBool_Check(freqBin_cnt.ptr()) || !is_real_number(freqBin_cnt)) return CountFault::kind;
    if (setting && !is_whole_valued(freqBin_cnt)) return CountFault::kind;
    // The share of a bin is 1 / count: an infinity, or an int too large for a
    // double, leaves no share to aim at.
    const double count = double_of(freqBin_cnt);
    if (std::isinf(count)) return CountFault::value;
    // NaN fails this comparison, so it is a value fault, as is 0.5; exactly 1.0 passes.
    return count >= 1.0 ? CountFault::none : CountFault::value;
}

void require_variable_mapping(py::handle per_variable, const char* name, bool none_allowed) {
    // None passes only where allowed, and the message code depends on none_allowed, so the error
    // tells which shapes are taken.
    if (is_mapping(per_variable) || (none_allowed && per_variable.is_none())) return;
    raise(PyExc_TypeError, msgf(none_allowed ? "4913" : "4912", name, py::repr(per_variable)));
}

void check_category_orders(const py::object& order_cate_vars, const std::string& name, PyObject* type) {
    if (!is_mapping(order_cate_vars)) return;
    for (py::handle item : order_cate_vars.attr("items")()) {
        // items() yields (key, value) pairs: index 1 is the order being judged, and index 0 is the
        // variable named in the error.
        py::object order = item[py::int_(1)];
        if (order.is_none() || is_names(order)) continue;
        // The first bad entry raises, so later entries are never judged.
        raise(type, msgf("4831", name, py::repr(item[py::int_(0)]), py::repr(order)));
    }
}

void check_merge_shares(const py::object& unorder_cate_vars, const std::string& name, PyObject* type) {
    if (!is_mapping(unorder_cate_vars)) return;
    for (py::handle item : unorder_cate_vars.attr("items")()) {
        py::object share = item[py::int_(1)];
        // A bool is refused before is_real_number, because Python counts True as an int.
        if (share.is_none() || (!PyBool_Check(share.ptr()) && is_real_number(share))) continue;
        raise(type, msgf("4926", name, py::repr(item[py::int_(0)]), py::repr(share)));
    }
}

std::optional<ShareFault> spec_share_fault(py::handle given) {
    // Judges one value: None is no fault, a bool or non-number is a kind fault, and NaN is a value
    // fault. Every other real passes, including values below 0 or above 1.
    auto fault = [](py::handle v, py::handle label) -> std::optional<ShareFault> {
        if (v.is_none()) return std::nullopt;
        auto found = [&](CountFault f) {
            return ShareFault{f, py::reinterpret_borrow<py::object>(label), py::reinterpret_borrow<py::object>(v)};
        };
        if (PyBool_Check(v.ptr()) || !is_real_number(v)) return found(CountFault::kind);
        // Going through a Python float lets an int and a numpy scalar be tested for NaN alike.
        const double d = py::float_(py::reinterpret_borrow<py::object>(v)).cast<double>();
        if (!std::isnan(d)) return std::nullopt;
        return found(CountFault::value);
    };
    // A single value gets the label None, which require_spec_shares reads as a value given alone.
    if (!is_mapping(given)) return fault(given, py::none());
    for (py::handle item : given.attr("items")()) {
        py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
        // Entries are judged in mapping order, and the first fault is returned.
        if (std::optional<ShareFault> f = fault(pair[1], pair[0])) return f;
    }
    return std::nullopt;
}

void require_spec_shares(py::handle given, const std::string& what) {
    const std::optional<ShareFault> f = spec_share_fault(given);
    if (!f) return;
    PyObject* type = f->fault == CountFault::kind ? PyExc_TypeError : PyExc_ValueError;
    if (!f->label.is_none()) raise(type, msgf("4909", py::str(what), py::repr(f->label), py::repr(f->value)));
    raise(type, msgf("4908", py::str(what), py::repr(f->value)));
}

std::optional<GroupSetting> group_setting(py::handle label, py::handle given, py::handle fallback) {
    auto from = [&](py::handle setting, bool fallen) -> std::optional<GroupSetting> {
        if (setting.is_none()) return std::nullopt;
        if (!is_mapping(setting)) return GroupSetting{py::reinterpret_borrow<py::object>(setting), fallen};
        // A mapping that lacks the label gives nullopt here, so the caller moves on to the
        // fallback.
        if (!setting.attr("__contains__")(label).cast<bool>()) return std::nullopt;
        return GroupSetting{setting[label], fallen};
    };
    // A mapping that lacks the label hands it to the fallback, as does None.
    if (std::optional<GroupSetting> own = from(given, false)) return own;
    return from(fallback, true);
}

namespace {

bool repeats_merges(py::handle policy) {
    if (!py::isinstance<py::str>(policy)) return false;
    const std::string p = py::str(policy);
    // Only these three policy texts repeat merges; a policy that is not a text, or any other text,
    // is never checked.
    return p == "A" || p == "B" || p == "S";
}

}  // namespace

void require_reachable_share(py::handle label, py::handle shares, py::handle default_shares, py::handle policies,
                             py::handle default_policies, const std::string& shares_name,
                             const std::string& default_name) {
    std::optional<GroupSetting> policy = group_setting(label, policies, default_policies);
    if (!policy || !repeats_merges(policy->value)) return;
    std::optional<GroupSetting> share = group_setting(label, shares, default_shares);
    // A share that is absent, None, a bool or not a number is left to other checks.
    if (!share || share->value.is_none() || PyBool_Check(share->value.ptr()) || !is_real_number(share->value)) return;
    // Written as a negated comparison so that NaN returns too: 1.0 is reachable and passes, while
    // 1.5 raises.
    if (!(py::float_(share->value).cast<double>() > 1.0)) return;
    // The message names the setting the share came from, which can differ from the one that gave
    // the policy.
    const std::string& name = share->from_fallback ? default_name : shares_name;
    if (!label.is_none())
        raise(PyExc_ValueError, msgf("4928", py::str(name), py::repr(label), py::repr(share->value),
                                     py::repr(policy->value)));
    raise(PyExc_ValueError, msgf("4929", py::str(name), py::repr(share->value), py::repr(policy->value)));
}

void require_reachable_shares(py::handle shares, py::handle default_shares, py::handle policies,
                              py::handle default_policies, const std::string& shares_name,
                              const std::string& default_name) {
    // A policy mapping's labels are checked too, because their share may come from a single value
    // or from the fallback.
    for (py::handle setting : {shares, default_shares, policies, default_policies}) {
        if (!is_mapping(setting)) continue;
        for (py::handle label : setting)
            require_reachable_share(label, shares, default_shares, policies, default_policies, shares_name,
                                    default_name);
    }
    // Any label none of them names: a label no mapping holds stands for it.
    require_reachable_share(py::none(), shares, default_shares, policies, default_policies, shares_name,
                            default_name);
}

bool require_call_weights(py::handle weights, std::string_view what) {
    if (weights.is_none()) return false;
    // A column given for all data sets is judged once under `what`.
    if (!is_mapping(weights)) return require_weights(as_f64(weights, what), weights, what, kCallWeights);
    bool some_missing = false;
    for (py::handle item : weights.attr("items")()) {
        py::object name = item[py::int_(0)], column = item[py::int_(1)];
        // A None column is skipped, so that data set counts each row once.
        if (column.is_none()) continue;
        const std::string named = std::string(what) + "[" + py::repr(name).cast<std::string>() + "]";
        // The results are or-ed, so any column with unweighted rows makes the result true; the
        // first bad column in mapping order raises.
        some_missing |= require_weights(as_f64(column, named), column, named, kCallWeights);
    }
    return some_missing;
}

void require_weight_mapping(py::handle weights, std::string_view what) {
    if (weights.is_none() || is_mapping(weights)) return;
    raise(PyExc_TypeError, msgf("4985", py::str(std::string(what)), py::type::handle_of(weights).attr("__name__")));
}

py::object training_weights(py::handle weights, py::handle train_name, std::string_view what) {
    if (!is_mapping(weights)) return py::reinterpret_borrow<py::object>(weights);
    // A training entry that is present but None comes back as None.
    if (weights.contains(train_name)) return weights[train_name];
    raise(PyExc_KeyError, msgf("4961", py::str(std::string(what)), py::repr(train_name),
                               py::repr(py::list(py::reinterpret_borrow<py::object>(weights))), py::repr(train_name)));
}

void require_training_target(py::handle y_dats, py::handle train_name, bool several, std::string_view what) {
    if (y_dats.is_none()) raise(PyExc_TypeError, msgf("4962", py::str(std::string(what))));
    // Only a mapping that holds train_name with the value None reaches this error.
    if (!several || !is_mapping(y_dats) || !y_dats.contains(train_name) || !y_dats[train_name].is_none()) return;
    const std::string named = std::string(what) + "[" + py::repr(train_name).cast<std::string>() + "]";
    raise(PyExc_TypeError, msgf("4962", py::str(named)));
}

void require_data_mapping(py::handle dats, std::string_view what, std::string_view holds) {
    if (is_mapping(dats)) return;
    raise(PyExc_TypeError, msgf("4989", py::str(std::string(what)), py::str(std::string(holds)),
                                py::type::handle_of(dats).attr("__name__")));
}

}  // namespace quorvex
