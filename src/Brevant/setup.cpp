// What loading Brevant binds, in load order (a missing module or name stops
// the module from loading), and the constants of the module and of ZireDuve.
#include <initializer_list>
#include <utility>

#include "Brevant/brevant.hpp"

namespace quorvex::brevant {

// The bindings run in the order written, and each pass through a module attribute on m. The
// module's services look these names up at call time, so whatever is bound here is what a later
// call finds. If an import fails, py::module_::import throws, so the remaining names below that
// line are never bound.
void bind_names(py::module_& m) {
    m.attr("pd") = py::module_::import("pandas");
    m.attr("Config") = py::module_::import("quorvex.Config");
    bind_from(m, "configparser", {"ConfigParser", "ExtendedInterpolation"});
    m.attr("pickle") = py::module_::import("pickle");
    bind_from(m, "quorvex.Bins",
              {"FreqBin", "FreqBin_mp", "get_bins_stats", "trans_woe_value", "trans_woe_value_mp", "is_cate_bins",
               "OptBin", "OptBin_mp", "repList", "MonoSuggest", "MonoSuggest_mp", "MonoSuggest_EventProba"});
    bind_from(m, "quorvex.Category", {"cate_to_cateBin"});
    bind_from(m, "os", {"makedirs", "cpu_count"});
    bind_from(m, "quorvex.Cutter", {"cut_by_bins"});
    m.attr("np") = py::module_::import("numpy");
    bind_from(m, "quorvex.Tool", {"load_all_files", "get_decimals"});
    bind_from(m, "quorvex.Filter", {"Filters", "user_save", "user_set", "user_del", "user_save_groups",
                                    "user_del_groups"});
    bind_from(m, "copy", {"deepcopy"});
    bind_from(m, "quorvex", {"__version__"});
    bind_from(m, "quorvex.Glosset", {"Glosset"});
    bind_messages();
    bind_from(m, "quorvex.Report", {"bfy_df_like_excel_one", "write_card", "write_reg", "merge_desc",
                                    "write_feature_select", "write_y_stat"});
    // The report measures every data set the flow loaded, as the flow takes
    // its weights: a data set whose weights carry nothing is measured too.
    bind_own_forms(m, "quorvex.Report", {"write_performance"});
}

// Each constant is attached twice, to the module and to the flow class, so code that reads either
// of them sees the same value. The binding steps look up their step by these names through
// step_gate; FREQ_BINS_STEP, for example, gives 2.
void define_constants(py::module_& m, ClassBuilder& flow) {
    const std::pair<const char*, py::object> constants[] = {
        {"MODEL_DATA", py::str("modelData")},
        {"PERFORMANCE_DATA", py::str("perfData")},
        {"PSI_DATA", py::str("psiData")},
        {"OOT_DATA", py::str("ootData")},
        {"REJECT_MODEL_DATA", py::str("rejData")},
        {"LOAD_DATAS_STEP", py::int_(1)},
        {"FREQ_BINS_STEP", py::int_(2)},
        {"FORE_FILTER_STEP", py::int_(3)},
        {"MONO_SUGGEST_STEP", py::int_(4)},
        {"OPT_BINS_STEP", py::int_(5)},
        {"WOE_STEP", py::int_(6)},
        {"FILTER_STEP", py::int_(7)},
        {"MODEL_STEP", py::int_(8)},
        {"CARD_STEP", py::int_(9)},
        {"REPORT_STEP", py::int_(10)},
        {"REJECT_STEP", py::int_(11)},
        {"SYN_DATA_NAME", py::str("__synData")},
        {"SYN_SAMPLE_WEIGHT_COL_DEFAULT", py::str("__synSampleWeight")},
        {"SYN_FIT_WEIGHT_COL_DEFAULT", py::str("__synFitWeight")},
        {"SYN_MEASURE_WEIGHT_COL_DEFAULT", py::str("__synMeasureWeight")},
    };
    // The pairs are taken in table order, and each one is set on the module first and then on the
    // class.
    for (const auto& [key, value] : constants) {
        m.attr(key) = value;
        flow.attr(key, value);
    }
}

// py::print goes through Python's print, so the text reaches whatever sys.stdout currently is, not
// the C++ streams.
void say(const py::object& text) { py::print(text); }

}  // namespace quorvex::brevant
