// Which road fit takes: the search on the fitting kernel while the
// estimator's methods are the classes' own and the module's services are the
// ones bound at load, else the plain calls, each method looked up on the
// estimator as Python looks it up.
#include <vector>

#include "Wendrel/wendrel.hpp"
#include "common/kinds.hpp"
#include "common/originals.hpp"

namespace quorvex::wendrel {

namespace {

constexpr const char* kModule = "quorvex.Wendrel";

// The methods a fit calls, directly or through another (the ones of
// _Regression; _fit apart, as each subclass defines its own).
constexpr const char* kSearchMethods[] = {
    "_set_cols", "_perf", "_check_perf", "_check_sign", "_check_pvalue", "_check_group", "_check_vif",
    "_check_corr", "_check", "_get_coef_pos_neg", "_update_cnt_in_group", "_save_cols_conflict",
    "_estimator_summ", "_report", "_add_one_var", "_add_var", "_rm_one_var", "_rm_var", "_del_one_reasons",
    "_del_reasons",
};

// What the search on the kernel stands in for, per kind of estimator: the
// methods above, the class's own _fit and the model services the candidate
// fits call.
const Originals* logistic_road = nullptr;
const Originals* linear_road = nullptr;

// Services a check calls in its own right (replacing VIF sends that check to
// it, the candidate fits stay where they are), and the built-in scorers the
// kernel computes itself, roc_auc by Index.AUC's rule.
const Originals* checks = nullptr;

bool is_empty_mapping(py::handle m) { return is_mapping(m) && py::len(m) == 0; }

const Originals* road_of(const ClassBuilder& base, const ClassBuilder& estimator) {
    std::vector<Originals::Method> methods;
    for (const char* method : kSearchMethods) methods.push_back({base.cls(), method});
    methods.push_back({estimator.cls(), "_fit"});
    return new Originals({{kModule, "Logit"}, {kModule, "GLM"}, {kModule, "families"}, {kModule, "OLS"},
                          {kModule, "WLS"}},
                         methods);
}

}  // namespace

void keep_originals(const ClassBuilder& base, const ClassBuilder& logistic, const ClassBuilder& linear) {
    logistic_road = road_of(base, logistic);
    linear_road = road_of(base, linear);
    checks = new Originals({{kModule, "VIF"},
                            {"quorvex.Index", "_roc_auc"},
                            {"quorvex.Index", "_r2"},
                            {"quorvex.Index", "AUC"}});
}

py::object replaced_vif() { return checks->replaced("VIF"); }

std::string builtin_scorer(py::handle measure) {
    if (!py::isinstance<py::str>(measure)) return "";
    py::object scorers = service("SCORERS");
    if (!is_mapping(scorers) || !scorers.contains(measure)) return "";
    py::object scorer = scorers[measure];
    if (checks->was("_roc_auc", scorer) && checks->service_own("AUC")) return "roc_auc";
    if (checks->was("_r2", scorer)) return "r2";
    return "";
}

bool kernel_allowed(py::handle self, Kind kind, py::handle fit_args, py::handle val_args) {
    if (!(kind == Kind::Logistic ? logistic_road : linear_road)->still_own(self)) return false;
    if (!is_empty_mapping(fit_args)) return false;
    py::object measure = self.attr("measure");
    if (stepwise::is_criterion(measure)) return true;
    const std::string scorer = builtin_scorer(measure);
    if (scorer.empty() || !is_empty_mapping(val_args)) return false;
    // The area under the curve of a continuous target is not a measure the kernel makes.
    return scorer == "r2" || kind == Kind::Logistic;
}

}  // namespace quorvex::wendrel
