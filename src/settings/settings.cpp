/*
 * Holds the table of every section and setting of the two flows, the rules each setting's value
 * must follow beyond its kind, and the judgement of one value. judged_value runs the steps in a
 * fixed order: settled converts the value first, value_fits checks the kind of keyword values,
 * setting_allowed applies the rule, and the setting's entries check then judges each variable's
 * entry of a mapping. find_setting and check_special_merges look settings up in the one static
 * table that setting_sections builds. check_special_merges is a separate check across two settings
 * that the flows call with all their values.
 */
#include "settings/settings.hpp"

#include <cctype>
#include <cmath>
#include <initializer_list>
#include <optional>

#include "common/binning_args.hpp"
#include "common/kinds.hpp"
#include "common/labels.hpp"
#include "common/target.hpp"

namespace quorvex::settings {

namespace {

// Only a list or a tuple counts here, so other iterables such as sets are refused by redo_branches
// and lift_depths.
bool list_like(const py::object& v) { return py::isinstance<py::list>(v) || py::isinstance<py::tuple>(v); }

// A bool is refused even though Python treats it as an int. NaN is refused so that every
// comparison the callers make is meaningful; infinity passes, and gain and finite refuse it
// themselves.
std::optional<double> real_of(const py::object& v) {
    if (PyBool_Check(v.ptr()) || !is_real_number(v)) return std::nullopt;
    const double d = double_of(v);
    if (std::isnan(d)) return std::nullopt;
    return d;
}

// A whole number (20.0 counts) of `least` or more, compared as Python
// compares them, so that an int beyond a double's range is still one.
bool whole_at_least(const py::object& v, long long least) { return is_whole_valued(v) && v >= py::int_(least); }

// The match is exact and case-sensitive, so "n" is not the shape "N", and a value that is not a
// str always fails.
bool text_among(const py::object& v, std::initializer_list<const char*> allowed) {
    if (!py::isinstance<py::str>(v)) return false;
    const std::string text = py::str(v);
    for (const char* a : allowed)
        if (text == a) return true;
    return false;
}

// Every value of a mapping follows `one` (a setting of another kind passes:
// its kind is judged apart).
bool each_value(const py::object& v, bool (*one)(const py::object&)) {
    if (!is_mapping(v)) return true;
    // Only the values are judged, not the keys, and an empty mapping passes.
    for (py::handle item : v.attr("values")())
        if (!one(py::reinterpret_borrow<py::object>(item))) return false;
    return true;
}

// The count passes only when freq_bin_count_fault reports CountFault::none.
bool freq_bin_count(const py::object& v) { return freq_bin_count_fault(v, true) == CountFault::none; }

// None, 1 or more, or below 0 (the processor count plus its magnitude):
// whatever leaves a pool fewer than one process. Judged where a step opens
// its pool: 0 stays 0 at construction, where no pool is opened.
bool process_count(const py::object& v) {
    // Only a whole-valued zero (0 or 0.0) fails: -2 and 3 pass, and a value that is not whole
    // passes here because its kind is judged apart. no_cores uses Judged::when_read, so this rule
    // is skipped at construction.
    return v.is_none() || !is_whole_valued(v) || !v.equal(py::int_(0));
}

// A text naming a branch, as redo_bins tests it ("freq" in the text), or a
// list of the branch names themselves.
bool redo_branches(const py::object& v) {
    // Any text containing "freq" or "opt" anywhere passes, so "optimal" and "freq,opt" both do.
    if (py::isinstance<py::str>(v)) {
        const std::string text = py::str(v);
        return text.find("freq") != std::string::npos || text.find("opt") != std::string::npos;
    }
    // An empty list names no branch and is refused.
    if (!list_like(v) || py::len(v) == 0) return false;
    // Each list item must equal "freq" or "opt" exactly.
    for (py::handle item : v)
        if (!py::str("freq").equal(item) && !py::str("opt").equal(item)) return false;
    return true;
}

// Labels must pass y_label_sound and, unless they are None, have exactly two entries.
bool target_labels(const py::object& v) { return y_label_sound(v) && (v.is_none() || py::len(v) == 2); }

// Each depth must lie in (0, 100]: 0 fails, 100 passes and 100.5 fails. A NaN depth fails because
// both comparisons are false, and a bool depth is refused.
bool lift_depths(const py::object& v) {
    if (v.is_none()) return true;
    if (!list_like(v)) return false;
    for (py::handle depth : v) {
        if (PyBool_Check(depth.ptr()) || !is_real_number(depth)) return false;
        const double d = py::float_(py::reinterpret_borrow<py::object>(depth)).cast<double>();
        if (!(d > 0.0 && d <= 100.0)) return false;
    }
    return true;
}

// These are exact, case-sensitive letters; shapes applies the same test to each value of a
// mapping.
bool shape(const py::object& v) { return text_among(v, {"N", "A", "L", "L+", "L-", "U"}); }
bool shapes(const py::object& v) { return each_value(v, shape); }

// Both ends of the range are allowed: 0 and 1 pass, while 1.01 and -0.1 fail.
bool share(const py::object& v) {
    std::optional<double> d = real_of(v);
    return d && *d >= 0.0 && *d <= 1.0;
}
bool shares(const py::object& v) { return each_value(v, share); }

// The value must be 0 or more and finite; infinity is refused.
bool gain(const py::object& v) {
    std::optional<double> d = real_of(v);
    return d && *d >= 0.0 && std::isfinite(*d);
}
bool gains(const py::object& v) { return each_value(v, gain); }

// 0 passes as well as None; for a non-mapping value, bin_counts leaves the refusal to the kind
// check.
bool bin_count(const py::object& v) { return v.is_none() || whole_at_least(v, 0); }
bool bin_counts(const py::object& v) { return each_value(v, bin_count); }

bool spec_share(const py::object& v) { return !spec_share_fault(v); }

// The budget must be a whole number from 1 to 3: 2.0 passes, 4 fails and 1.5 fails.
bool search_budget(const py::object& v) { return whole_at_least(v, 1) && v <= py::int_(3); }

// "aic", "bic", or a scorer of Index.
bool measure_name(const py::object& v) {
    if (!py::isinstance<py::str>(v)) return false;
    if (text_among(v, {"aic", "bic"})) return true;
    bool known = false;
    // known is set only if the lambda reaches its assignment, so it stays false whenever the
    // import or lookup does not complete.
    quietly([&] { known = py::module_::import("quorvex.Index").attr("SCORERS").contains(v); });
    return known;
}

// A share of the rows (between -1 and 1, not 0) or a whole count of rows;
// a value equal to 1 (1.0 too) is every row, as the search reads it.
bool measure_rows(const py::object& v) {
    // Examples: 0.5 and -0.3 pass as shares, 1 and 1.0 pass as every row, and 250 passes as a
    // count. 2.5 fails because it is neither below 1 in magnitude nor whole, and 0 fails.
    if (v.is_none()) return true;
    std::optional<double> d = real_of(v);
    if (!d || *d == 0.0) return false;
    return std::fabs(*d) < 1.0 || *d == 1.0 || is_whole_number(v);
}

// Infinity passes because only the sign is tested.
bool positive(const py::object& v) {
    std::optional<double> d = real_of(v);
    return d && *d > 0.0;
}
bool positive_or_none(const py::object& v) { return v.is_none() || positive(v); }

bool group_format(const py::object& v) {
    if (v.is_none()) return true;
    if (!py::isinstance<py::str>(v)) return false;
    // A text passes when quietly reports that quorvex.Tool.get_gsplit_gindex accepted it.
    return quietly([&] { py::module_::import("quorvex.Tool").attr("get_gsplit_gindex")(v); });
}

// A quota may be 0; quotas judges each value of a mapping this way.
bool quota(const py::object& v) { return v.is_none() || whole_at_least(v, 0); }
bool quotas(const py::object& v) { return each_value(v, quota); }

// Both NaN and infinity are refused; base_points and pdo use this rule.
bool finite(const py::object& v) {
    std::optional<double> d = real_of(v);
    return d && std::isfinite(*d);
}

// The rate must be strictly between 0 and 1, so 0 and 1 both fail.
bool event_rate(const py::object& v) {
    std::optional<double> d = real_of(v);
    return d && *d > 0.0 && *d < 1.0;
}

// A check of the binning calls run on a setting's value, its error noting
// the setting (or its entry) judged: the kind it refuses with a TypeError is
// a ValueError for a value read from the file, as every other refusal of a
// file's value is.
template <class Check>
void judged_as_setting(PyObject* type, const std::string& name, Check&& check) {
    // The check runs under noted, which attaches message 4838 naming the setting or entry to any
    // error it raises.
    try {
        noted(check, [&] { return msgf("4838", name); });
    } catch (py::error_already_set& e) {
        // Only a TypeError raised while the caller wants a ValueError is converted; every other
        // error propagates unchanged.
        if (type != PyExc_ValueError || !e.matches(PyExc_TypeError)) throw;
        py::object error = py::handle(PyExc_ValueError)(py::str(e.value()));
        // The notes are copied so the note naming the setting survives the conversion; when there
        // are none, attr_or supplies an empty list.
        error.attr("__notes__") = attr_or(e.value(), "__notes__", py::list());
        // Setting the new error as the current Python error and then throwing error_already_set
        // lets pybind11 raise it in Python.
        PyErr_SetObject(PyExc_ValueError, error.ptr());
        throw py::error_already_set();
    }
}

// Each variable's entry of a mapping setting, judged by `check` under the
// name setting[variable].
template <class Check>
void each_entry(const py::object& per_variable, const std::string& name, PyObject* type, Check&& check) {
    // A value that is not a mapping is skipped, because its kind is judged apart.
    if (!is_mapping(per_variable)) return;
    for (py::handle item : per_variable.attr("items")()) {
        // For example, the name "[BINS INST] spec_value" with the key 'age' gives the entry name
        // "[BINS INST] spec_value['age']".
        const std::string entry = name + "[" + py::repr(item[py::int_(0)]).cast<std::string>() + "]";
        py::object value = item[py::int_(1)];
        judged_as_setting(type, entry, [&] { check(value, entry); });
    }
}

// The special values, their share minimums and the user bins the binning
// steps take, judged as the binning calls judge them before any variable.
void check_special_values(const py::object& v, const std::string& name, PyObject* type) {
    each_entry(v, name, type, [](const py::object& list, const std::string& entry) {
        labels::require_spec_list(list, entry);
    });
}
// The default list is judged as a whole under the setting's own name, not entry by entry.
void check_special_value_list(const py::object& v, const std::string& name, PyObject* type) {
    judged_as_setting(type, name, [&] { labels::require_spec_list(v, name); });
}
void check_special_shares(const py::object& v, const std::string& name, PyObject* type) {
    each_entry(v, name, type, [](const py::object& shares, const std::string& entry) {
        require_spec_shares(shares, entry);
    });
}
void check_user_bins(const py::object& v, const std::string& name, PyObject* type) {
    each_entry(v, name, type, [](const py::object& bins, const std::string& entry) {
        // A None entry is skipped, because it gives the variable no user bins.
        if (!bins.is_none()) labels::require_user_bins(bins, entry);
    });
}

// The filter settings, judged by Filter as its Filters judges them before
// any work (filter names, thresholds that are numbers).
py::object filter_module() { return py::module_::import("quorvex.Filter"); }
// The whole mapping is passed to Filter's check at once, so errors name the setting rather than an
// entry.
void check_pre_filters(const py::object& v, const std::string& name, PyObject* type) {
    judged_as_setting(type, name, [&] { filter_module().attr("check_pre_filters")(v); });
}
void check_filters(const py::object& v, const std::string& name, PyObject* type) {
    judged_as_setting(type, name, [&] { filter_module().attr("check_filters")(v); });
}

// Examples: 1.0 passes, while 1.5 and 0 fail; count_or_none also accepts None, and zero_or_more
// also accepts 0.
bool count_of_one_or_more(const py::object& v) { return whole_at_least(v, 1); }
bool count_or_none(const py::object& v) { return v.is_none() || whole_at_least(v, 1); }
bool zero_or_more(const py::object& v) { return whole_at_least(v, 0); }

}  // namespace

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char keeps std::tolower defined for bytes above 127; those bytes come
    // back unchanged in the C locale.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

const std::vector<SectionSpec>& setting_sections() {
    // The function-local static is built once, on the first call, and never changed afterwards, so
    // the pointers that find_setting returns stay valid for the life of the program.
    static const std::vector<SectionSpec> all{
        {"project_inst",
         "PROJECT INST",
         {{"work_space", kText, nullptr},
          {"model_name", kText, "'model'"},
          {"no_cores", kInt | kNone, "1", process_count, "4832", Judged::when_read}}},
        {"data_inst",
         "DATA INST",
         {{"model_data_file_path", kText | kNone, "None"},
          {"performance_data_file_path", kText | kNone, "None"},
          {"psi_data_file_path", kText | kNone, "None"},
          {"oot_data_file_path", kText | kNone, "None"},
          {"reject_data_file_path", kText | kNone, "None"},
          {"train_data_name", kText, nullptr},
          {"measure_data_name", kText | kNone, "None"},
          {"y", kText, nullptr},
          {"y_label", kDict | kNone, "None", target_labels, "4063"},
          {"sample_weight_col", kText | kNone, "None"},
          {"fit_weight_col", kText | kNone, "None"},
          {"measure_weight_col", kText | kNone, "None"},
          {"y_stat_group_cols", kList | kNone, "None"},
          {"exclude_cols", kList | kNone, "None"}}},
        {"cate_data_inst",
         "CATE DATA INST",
         {{"order_cate_vars", kDict, "{}", nullptr, nullptr, Judged::always, check_category_orders},
          {"unorder_cate_vars", kDict, "{}", nullptr, nullptr, Judged::always, check_merge_shares},
          // Where unseen categories go: a letter other than L, H, M and m
          // places them nowhere, as None does.
          {"no_wild_treat", kDict, "{}"},
          {"default_no_wild_treat", kText | kNumber | kNone, "'M'"}}},
        {"bins_inst",
         "BINS INST",
         {{"freqBin_cnt", kInt, "20", freq_bin_count, "4061"},
          {"spec_value", kDict, "{}", nullptr, nullptr, Judged::always, check_special_values},
          {"default_spec_value", kList, "[]", nullptr, nullptr, Judged::always, check_special_value_list},
          {"mono_suggest", kBool, "False"},
          {"mono", kDict, "{}", shapes, "4753"},
          {"default_mono", kText, "'N'", shape, "4754"},
          {"distr_min", kDict, "{}", shares, "4755"},
          {"default_distr_min", kNumber, "0.02", share, "4756"},
          {"rate_gain_min", kDict, "{}", gains, "4757"},
          {"default_rate_gain_min", kNumber, "0.001", gain, "4758"},
          {"bin_cnt_max", kDict, "{}", bin_counts, "4759"},
          {"default_bin_cnt_max", kInt | kNone, "None", bin_count, "4760"},
          {"spec_distr_min", kDict, "{}", nullptr, nullptr, Judged::always, check_special_shares},
          {"default_spec_distr_min", kNumber | kDict | kNone, "None", spec_share, "4761"},
          // A merge policy other than the known letters merges nothing; None
          // would leave a group without a policy, which stops the merge.
          {"spec_comb_policy", kDict, "{}"},
          {"default_spec_comb_policy", kText | kNumber | kDict, "'N'"},
          {"cust_bins", kDict, "{}", nullptr, nullptr, Judged::always, check_user_bins},
          {"optBin_prcs", kInt, "2", search_budget, "4764"}}},
        {"filter_inst",
         "FILTER INST",
         {{"fore_filters", kDict | kNone, "None", nullptr, nullptr, Judged::always, check_pre_filters},
          {"filters", kDict, "{}", nullptr, nullptr, Judged::always, check_filters},
          {"filter_data_names", kDict, "{}"},
          {"user_save", kList | kNone, "[]"},
          {"user_set", kList | kNone, "[]"},
          {"user_del", kList | kNone, "[]"},
          {"user_del_groups", kList | kNone, "[]"},
          {"user_save_groups", kList | kNone, "[]"}}},
        {"model_inst",
         "MODEL INST",
         {{"measure_index", kText, "'roc_auc'", measure_name, "4765"},
          {"measure_frac", kNumber | kNone, "1", measure_rows, "4766"},
          {"pvalue_max", kNumber, "0.05", positive, "4767"},
          {"vif_max", kNumber | kNone, "3", positive_or_none, "4768"},
          {"corr_max", kNumber | kNone, "0.7", positive_or_none, "4768"},
          {"coef_sign", kDict, "{}"},
          // A sign other than + and - constrains no variable, as None.
          {"default_coef_sign", kText | kNone, "None"},
          {"X_group_format", kText | kNone, "None", group_format, "4770"},
          {"cnt_in_group", kDict, "{}", quotas, "4771"},
          {"default_cnt_in_group", kInt | kNone, "None", quota, "4772"},
          {"fea_cnt", kInt, "15", zero_or_more, "4773"}}},
        {"card_inst",
         "CARD INST",
         {{"base_points", kNumber, "600", finite, "4774"},
          {"base_event_rate", kNumber, "0.02", event_rate, "4775"},
          // 0 gives every bin of every variable the same points.
          {"pdo", kNumber, "20", finite, "4774"}}},
        {"report_inst",
         "REPORT INST",
         {{"var_describe_file_path", kText | kNone, "None"},
          {"score_interval_cnt", kInt, "20", count_of_one_or_more, "4777"},
          {"fine_score_interval_cnt", kInt | kNone, "100", count_or_none, "4778"},
          {"fine_head", kInt, "10", zero_or_more, "4779"},
          {"score_interval_cut_by", kText | kNone, "None"},
          {"show_lift", kList | kNone, "None", lift_depths, "4064"},
          {"score_reverse", kBool, "True"}}},
        {"modify_inst",
         "MODIFY BINS INST",
         {{"redo_bins_cols", kList | kNone, "None"}, {"redo_type", kText | kList, "['opt']", redo_branches, "4062"}}},
        {"reject_infer_inst",
         "REJECT INFER INST",
         {{"reject_train_data_name", kText | kNone, "None"},
          {"rej_iter_num", kInt | kNone, "5"},
          {"only_base_feas", kBool, "False"},
          {"rej_optBin_prcs", kInt, "2", search_budget, "4764"}}},
    };
    return all;
}

std::pair<const SectionSpec*, const SettingSpec*> find_setting(const std::string& key) {
    // The scan is linear, case-sensitive and stops at the first setting with that name.
    for (const SectionSpec& section : setting_sections())
        for (const SettingSpec& s : section.settings)
            if (key == s.name) return {&section, &s};
    return {nullptr, nullptr};
}

std::string describe_kinds(unsigned kinds) {
    std::vector<std::string> parts;
    if (kinds & kText) parts.push_back("a text");
    if (kinds & kBool) parts.push_back("a switch (1/yes/true/on or 0/no/false/off, None for off)");
    if (kinds & kInt) parts.push_back("a whole number");
    if (kinds & kNumber) parts.push_back("a number");
    if (kinds & kList) parts.push_back("a list such as ['a', 'b']");
    if (kinds & kDict) parts.push_back("a mapping such as {'a': 1}");
    if (kinds & kNone) parts.push_back("None (or empty)");
    std::string out;
    // The first part gets no separator, the last part gets " or ", and the others get ", ". For
    // example, kText | kNumber | kNone gives "a text, a number or None (or empty)", and no kinds
    // at all gives "".
    for (std::size_t k = 0; k < parts.size(); ++k) out += (k == 0 ? "" : k + 1 == parts.size() ? " or " : ", ") + parts[k];
    return out;
}

std::optional<bool> switch_word(const std::string& word) {
    // The word is lower-cased and then compared exactly, so "YES" is on but " yes" with a space
    // matches nothing.
    const std::string w = lower(word);
    for (const char* on : {"1", "yes", "true", "on"})
        if (w == on) return true;
    for (const char* off : {"0", "no", "false", "off"})
        if (w == off) return false;
    return std::nullopt;
}

std::optional<bool> switch_value(const py::object& value) {
    if (value.is_none()) return false;
    // A bool is tested before the number branch because a Python bool is also a number.
    if (PyBool_Check(value.ptr()) || py::isinstance(value, numpy().attr("bool_"))) return py::bool_(value).cast<bool>();
    if (py::isinstance<py::str>(value)) return switch_word(py::str(value));
    // Only values equal to 1 or 0 are read: 1.0 is on, and 2 or 0.5 stand for no switch.
    if (is_real_number(value)) {
        if (value.equal(py::int_(1))) return true;
        if (value.equal(py::int_(0))) return false;
    }
    return std::nullopt;
}

py::object settled(const SettingSpec& s, const py::object& value) {
    // This applies only where a whole number is wanted but no other number is: 20.0 becomes 20 for
    // freqBin_cnt, while a setting that takes any number keeps 20.0.
    if ((s.kinds & kInt) && !(s.kinds & kNumber) && !is_whole_number(value) && is_whole_valued(value))
        return py::int_(value);
    // None is left as None where the setting allows None. Any other value switch_value cannot read
    // is returned unchanged, so the kind check refuses it instead of treating it as off.
    if ((s.kinds & kBool) && !(value.is_none() && (s.kinds & kNone)))
        if (const std::optional<bool> on = switch_value(value)) return py::bool_(*on);
    return value;
}

bool value_fits(const py::object& v, unsigned kinds) {
    // The order matters: bools are tested before whole numbers, so True never counts as a whole
    // number, and mappings are tested before is_names, since a mapping is also a collection.
    if (v.is_none()) return kinds & kNone;
    const bool boolean = PyBool_Check(v.ptr()) || py::isinstance(v, numpy().attr("bool_"));
    if (boolean) return kinds & kBool;
    if (is_whole_number(v)) {
        if (kinds & (kInt | kNumber)) return true;
        // A 0 or 1 fits a switch-only kind, matching what switch_value reads.
        return (kinds & kBool) && (v.equal(py::int_(0)) || v.equal(py::int_(1)));
    }
    if (is_real_number(v)) return kinds & kNumber;
    // A path object with __fspath__ counts as text.
    if (py::isinstance<py::str>(v) || has_attr(v, "__fspath__")) return kinds & kText;
    if (is_mapping(v)) return kinds & kDict;
    if (is_names(v)) return kinds & kList;
    return false;
}

py::object setting_rule(const std::string& key) {
    const SettingSpec* s = find_setting(key).second;
    // None is returned both for an unknown key and for a setting that has no rule.
    return s && s->rule ? msg(s->rule) : py::object(py::none());
}

bool setting_allowed(const SettingSpec& s, const py::object& value, bool at_construction) {
    // At construction, rules judged only when read are skipped, so no_cores=0 passes until a step
    // reads it with at_construction false.
    if (!s.allowed || (at_construction && s.judged == Judged::when_read)) return true;
    return s.allowed(value);
}

py::object judged_value(const SectionSpec& section, const SettingSpec& s, const py::object& value,
                        const py::object& written, bool at_construction) {
    // Settling comes before the kind check, so 20.0 fits a whole-number setting and "yes" fits a
    // switch.
    py::object v = settled(s, value);
    const bool from_file = !written.is_none();
    // Messages show a file value as it was written, not as it was parsed.
    py::object shown = py::repr(from_file ? written : value);
    // The kind is checked only for keyword values; a file value has already been read by its
    // kinds.
    if (!from_file && !value_fits(v, s.kinds))
        raise(PyExc_TypeError, msgf("3381", section.title, s.name, describe_kinds(s.kinds), shown));
    if (!setting_allowed(s, v, at_construction))
        raise(PyExc_ValueError, msgf("3381", section.title, s.name, msg(s.rule), shown));
    if (s.entries)
        s.entries(v, "[" + std::string(section.title) + "] " + s.name, from_file ? PyExc_ValueError : PyExc_TypeError);
    return v;
}

void check_special_merges(const py::object& values) {
    auto value_of = [&](const char* key) -> py::object {
        if (values.attr("__contains__")(key).cast<bool>()) return values[key];
        // A missing setting takes its default parsed with ast.literal_eval: "{}" gives an empty
        // dict and "None" gives None. These four keys are in the table, so find_setting finds
        // them.
        return py::module_::import("ast").attr("literal_eval")(find_setting(key).second->fallback);
    };
    py::object shares = value_of("spec_distr_min"), default_shares = value_of("default_spec_distr_min");
    py::object policies = value_of("spec_comb_policy"), default_policies = value_of("default_spec_comb_policy");
    const std::string title = std::string("[") + find_setting("spec_distr_min").first->title + "] ";
    const std::string default_name = title + "default_spec_distr_min";
    auto variable = [&](py::handle v) {
        auto entry = [&](const py::object& per_variable) {
            // A variable's entry is None when the setting is not a mapping or does not name the
            // variable.
            return is_mapping(per_variable) && per_variable.attr("__contains__")(v).cast<bool>()
                       ? py::object(per_variable[v])
                       : py::object(py::none());
        };
        const std::string name = title + "spec_distr_min[" + py::repr(v).cast<std::string>() + "]";
        require_reachable_shares(entry(shares), default_shares, entry(policies), default_policies, name,
                                 default_name);
    };
    // Iterating a mapping yields its keys, so a variable named in both mappings is judged twice.
    for (const py::object& per_variable : {shares, policies})
        if (is_mapping(per_variable))
            for (py::handle v : per_variable) variable(v);
    // Every variable neither mapping names.
    variable(py::none());
}

}  // namespace quorvex::settings
