// Which road fit takes: the search on the fitting kernel while the
// estimator's methods are the classes' own and the module's services are the
// ones bound at load, else the plain calls, each method looked up on the
// estimator as Python looks it up.
#include <initializer_list>

#include "Wendrel/wendrel.hpp"
#include "common/kinds.hpp"

namespace quorvex::wendrel {

namespace {

// The methods a fit calls, directly or through another (the ones of
// _Regression; _fit apart, as each subclass defines its own).
constexpr const char* kSearchMethods[] = {
    "_set_cols", "_perf", "_check_perf", "_check_sign", "_check_pvalue", "_check_group", "_check_vif",
    "_check_corr", "_check", "_get_coef_pos_neg", "_update_cnt_in_group", "_save_cols_conflict",
    "_estimator_summ", "_report", "_add_one_var", "_add_var", "_rm_one_var", "_rm_var", "_del_one_reasons",
    "_del_reasons",
};

py::dict* own_methods = nullptr;     // name -> the function _Regression defines
py::object* logistic_fit = nullptr;  // LogisticReg._fit
py::object* linear_fit = nullptr;    // LinearReg._fit
py::dict* services = nullptr;        // module name -> the object bound at load
py::object* builtin_roc_auc = nullptr;
py::object* builtin_auc = nullptr;
py::object* builtin_r2 = nullptr;

constexpr const char* kModelServices[] = {"Logit", "GLM", "families", "OLS", "WLS"};
// Services a check calls in their own right: replacing one sends that check
// to it, the candidate fits stay where they are.
constexpr const char* kCheckServices[] = {"VIF"};

bool is_own(py::handle self, const char* method, py::handle original) {
    py::object attrs = py::reinterpret_borrow<py::object>(self).attr("__dict__");
    if (attrs.contains(method)) return false;
    return py::getattr(py::type::of(self), method).is(original);
}

bool is_empty_mapping(py::handle m) { return is_mapping(m) && py::len(m) == 0; }

}  // namespace

void remember_own_methods(const ClassBuilder& base, const ClassBuilder& logistic, const ClassBuilder& linear) {
    own_methods = new py::dict();
    for (const char* method : kSearchMethods) (*own_methods)[method] = py::getattr(base.cls(), method);
    logistic_fit = new py::object(py::getattr(logistic.cls(), "_fit"));
    linear_fit = new py::object(py::getattr(linear.cls(), "_fit"));
}

void remember_services(const py::module_& m) {
    services = new py::dict();
    for (const char* service : kModelServices) (*services)[service] = m.attr(service);
    for (const char* service : kCheckServices) (*services)[service] = m.attr(service);
    py::module_ index = py::module_::import("quorvex.Index");
    builtin_roc_auc = new py::object(index.attr("_roc_auc"));
    builtin_auc = new py::object(index.attr("AUC"));
    builtin_r2 = new py::object(index.attr("_r2"));
}

py::object replaced_service(const char* service) {
    py::object now = name(service);
    return now.is((*services)[service]) ? py::object(py::none()) : now;
}

std::string builtin_scorer(py::handle measure) {
    if (!py::isinstance<py::str>(measure)) return "";
    py::object scorers = name("SCORERS");
    if (!is_mapping(scorers) || !scorers.contains(measure)) return "";
    py::object scorer = scorers[measure];
    if (scorer.is(*builtin_roc_auc) && module_attr("quorvex.Index", "AUC").is(*builtin_auc)) return "roc_auc";
    if (scorer.is(*builtin_r2)) return "r2";
    return "";
}

bool kernel_allowed(py::handle self, Kind kind, py::handle fit_args, py::handle val_args) {
    for (const char* method : kSearchMethods) {
        if (!is_own(self, method, (*own_methods)[method])) return false;
    }
    if (!is_own(self, "_fit", kind == Kind::Logistic ? *logistic_fit : *linear_fit)) return false;
    for (const char* service : kModelServices) {
        if (!name(service).is((*services)[service])) return false;
    }
    if (!is_empty_mapping(fit_args)) return false;
    py::object measure = self.attr("measure");
    if (stepwise::is_criterion(measure)) return true;
    const std::string scorer = builtin_scorer(measure);
    if (scorer.empty() || !is_empty_mapping(val_args)) return false;
    // The area under the curve of a continuous target is not a measure the kernel makes.
    return scorer == "r2" || kind == Kind::Logistic;
}

}  // namespace quorvex::wendrel
