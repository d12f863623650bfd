// What loading Olvaran binds, in load order (a missing module or name stops
// the module from loading), the constants of the module and of CardRej, and
// the small helpers the steps share.
#include <utility>

#include "Olvaran/olvaran.hpp"

namespace quorvex::olvaran {

// Each module is bound as a module attribute and read later through service(...), so the steps see
// whatever object the attribute holds when they run.
void bind_names(py::module_& m) {
    m.attr("pd") = py::module_::import("pandas");
    m.attr("Config") = py::module_::import("quorvex.Config");
    bind_from(m, "configparser", {"ConfigParser", "ExtendedInterpolation"});
    m.attr("pickle") = py::module_::import("pickle");
    bind_from(m, "quorvex.Bins",
              {"OptBin", "OptBin_mp", "FreqBin", "FreqBin_mp", "get_bins_stats", "trans_woe_value",
               "trans_woe_value_mp", "repList", "MonoSuggest", "MonoSuggest_mp", "MonoSuggest_EventProba"});
    m.attr("os") = py::module_::import("os");
    bind_from(m, "quorvex.Cutter", {"cut_by_bins"});
    m.attr("np") = py::module_::import("numpy");
    bind_from(m, "quorvex.Filter", {"Filters", "user_save", "user_set", "user_del", "user_save_groups",
                                    "user_del_groups"});
    bind_from(m, "quorvex.Glosset", {"Glosset"});
    bind_messages();
    m.attr("Wendrel") = py::module_::import("quorvex.Wendrel");
    bind_from(m, "quorvex.Quillon", {"diff"});
    bind_from(m, "quorvex.Tool", {"load_all_files", "predict_proba"});
    bind_from(m, "copy", {"deepcopy"});
}

// Each constant is set on the module and on CardRej as the same object, so service("step") and the
// class's `step` both give "rej".
void define_constants(py::module_& m, ClassBuilder& rej) {
    const std::pair<const char*, py::object> constants[] = {
        {"MODEL_DATA", py::str("modelData")},
        {"PERF_DATA", py::str("perfData")},
        {"PSI_DATA", py::str("psiData")},
        {"OOT_DATA", py::str("ootData")},
        {"REJ_DATA", py::str("rejData")},
        {"SYN_DATA_NAME", py::str("__synData")},
        {"SYN_SAMPLE_WEIGHT_COL_DEFAULT", py::str("__synSampleWeight")},
        {"SYN_FIT_WEIGHT_COL_DEFAULT", py::str("__synFitWeight")},
        {"SYN_MEASURE_WEIGHT_COL_DEFAULT", py::str("__synMeasureWeight")},
        {"step", py::str("rej")},
    };
    for (const auto& [key, value] : constants) {
        m.attr(key) = value;
        rej.attr(key, value);
    }
    // The filters the reject flow drops from its own settings: they compare
    // data sets, and it has one training set.
    m.attr("REJ_DEL_FILTERS") = py::make_tuple("big_ivCoV", "big_psi");
}

void say(const py::object& text) { py::print(text); }

// For the method "do_woe" the message "0183" is given "rej_do_woe".
void announce(const char* method) { say(msgf("0183", py::str(std::string("rej_") + method))); }

py::str rej_file(const py::object& work_space, const char* suffix) {
    // The prefix is read through service("step") at each call, so a replaced module `step` changes
    // every later path; with work space "ws" and suffix "_datas.pkl" the result is
    // "ws/rej_datas.pkl".
    return py::str(py::str(work_space) + py::str("/") + py::str(service("step")) + py::str(suffix));
}

py::str rej_path(const py::object& self, const char* suffix) { return rej_file(self.attr("work_space"), suffix); }

// Only a setting equal to 1 picks the single-process forms; any other value takes the pooled forms
// with that count.
bool single_process(const py::object& self) { return flows::setting(self, "no_cores").equal(py::int_(1)); }

// Valid only after the optimal-bins statistics hold the synthetic set under "rejData" /
// "__synData".
py::object synthetic_stats(const py::object& self) {
    return self.attr("optbins_stat")[service("REJ_DATA")][service("SYN_DATA_NAME")];
}

py::object woe_table(const py::object& self, const py::object& X, const py::object& stats) {
    // The same third argument, false, goes to both forms, so the two paths differ only in the
    // process count.
    if (single_process(self)) return service("trans_woe_value")(X, stats, false);
    return service("trans_woe_value_mp")(X, stats, false, flows::setting(self, "no_cores"));
}

py::dict stats_for(const py::object& stats, const py::object& X) {
    py::object columns = X.attr("columns");
    py::dict out;
    // With stats for a, b and c and X holding columns a and c, the result holds a then c; b is
    // dropped.
    for (const auto& [var, table] : flows::items_of(stats))
        if (columns.contains(var)) out[var] = table;
    return out;
}

}  // namespace quorvex::olvaran
