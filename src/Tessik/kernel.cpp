// Candidate fits on the fitting kernel: while the estimator's methods and the
// model services are the module's own, a candidate model is fitted by
// core::glm_fit (the binomial GLM or OLS/WLS as statsmodels fits them,
// converged tighter) from the current model's coefficients, and judged on
// the kernel's figures by the same check as a fitted model. A candidate the
// kernel cannot fit as the library does (a singular design, no finite
// optimum, missing values) goes to _regression and _check.
#include <string_view>
#include <unordered_map>

#include "Tessik/tessik.hpp"
#include "common/kinds.hpp"
#include "common/originals.hpp"
#include "core/glmfit.hpp"

namespace quorvex::tessik {

namespace {

constexpr const char* kModule = "quorvex.Tessik";

// What the candidate fits on the kernel stand in for, per kind of
// estimator: Regression's methods, the class's own _regression and the model
// services its fits call (statsmodels' OLS and WLS through the module's sm).
const Originals* logistic_road = nullptr;
const Originals* linear_road = nullptr;

// VIF, whose factors the check computes itself, and the built-in scorers.
const Originals* checks = nullptr;

const Originals* road_of(const py::module_& m, const char* estimator,
                         const std::vector<Originals::Service>& services) {
    py::object base = m.attr("Regression");
    return new Originals(services, {{m.attr(estimator), "_regression"},
                                    {base, "_check"},
                                    {base, "_add_var"},
                                    {base, "_rm_var"},
                                    {base, "_del_reason"}});
}

core::GlmFit kernel_fit(const Context& ctx, const std::vector<std::size_t>& cols, const double* start,
                        bool covariance) {
    std::vector<const double*> columns;
    columns.reserve(cols.size());
    for (std::size_t c : cols) columns.push_back(ctx.train.column(c));
    const core::GlmDesign design{ctx.train.rows, columns.data(), cols.size()};
    core::GlmOptions options;
    options.start = start;
    options.covariance = covariance;
    const core::GlmKind kind = ctx.kind == Kind::Logistic ? core::GlmKind::logistic : core::GlmKind::linear;
    const double* w = ctx.w_fit ? ctx.w_fit->data() : nullptr;
    py::gil_scoped_release free;
    return core::glm_fit(kind, design, ctx.y_fit.data(), w, options);
}

// The kernel's fit of the model on `cols`, kept as the start of the
// candidates that change it.
const Context::Start& start_of(Context& ctx, const std::vector<std::size_t>& cols) {
    if (!ctx.start || ctx.start->cols != cols) {
        Context::Start s{cols, {}};
        core::GlmFit fit = kernel_fit(ctx, cols, nullptr, false);
        if (fit.status == core::GlmStatus::ok) s.params = std::move(fit.params);
        ctx.start = std::move(s);
    }
    return *ctx.start;
}

// The coefficients a candidate on `cols` starts from: the current model's
// where the candidate keeps its variables, 0 for a new one; empty when the
// current model has none.
std::vector<double> start_for(const Context::Start& current, const std::vector<std::size_t>& cols) {
    if (current.params.empty()) return {};
    std::unordered_map<std::size_t, double> coef;
    for (std::size_t j = 0; j < current.cols.size(); ++j) coef.emplace(current.cols[j], current.params[j + 1]);
    std::vector<double> start{current.params[0]};
    for (std::size_t c : cols) {
        auto it = coef.find(c);
        start.push_back(it == coef.end() ? 0.0 : it->second);
    }
    return start;
}

bool all_known(const Context& ctx, py::handle labels) {
    for (py::handle label : labels) {
        if (!ctx.position.contains(label)) return false;
    }
    return true;
}

}  // namespace

void keep_originals(py::module_& m) {
    logistic_road = road_of(m, "LogisticReg", {{kModule, "GLM"}, {kModule, "Binomial"}, {kModule, "logit"}});
    // While the module's sm is statsmodels.api, its OLS and WLS are the library's.
    linear_road = road_of(m, "LinearReg", {{kModule, "sm"}, {"statsmodels.api", "OLS"}, {"statsmodels.api", "WLS"}});
    checks = new Originals({{kModule, "VIF"},
                             {"quorvex.Index", "_roc_auc"},
                             {"quorvex.Index", "_r2"},
                             {"quorvex.Index", "AUC"}});
}

bool kernel_in_place(py::handle self) {
    const bool linear = kind_of(self) == Kind::Linear;
    if (!(linear ? linear_road : logistic_road)->still_own(self)) return false;
    if (!linear) {
        py::object further = self.attr("kw_algorithm_class_args");
        if (!further.is_none() && (!is_mapping(further) || py::len(further) > 0)) return false;
    }
    py::object measure = self.attr("measure");
    if (stepwise::is_criterion(measure)) return true;
    // A built-in scorer, still under its own name.
    if (!py::isinstance<py::str>(measure)) return false;
    const char* builtin = py::str("roc_auc").equal(measure) ? "_roc_auc"
                          : py::str("r2").equal(measure)    ? "_r2"
                                                            : nullptr;
    if (!builtin) return false;
    py::object scorers = service("SCORERS");
    if (!is_mapping(scorers) || !scorers.contains(measure) || !checks->was(builtin, scorers[measure])) return false;
    // roc_auc asks Index.AUC when it is called: a replaced AUC is the plain path's to call.
    return builtin != std::string_view("_roc_auc") || checks->service_own("AUC");
}

py::object replaced_vif() { return checks->replaced("VIF"); }

void prepare_start(Context& ctx, py::handle current) {
    if (all_known(ctx, current)) start_of(ctx, ctx.columns_of(current));
}

std::optional<py::tuple> kernel_check(py::handle self, Context& ctx, const py::list& candidate, py::handle current,
                                      double current_perf) {
    // A name X lacks is for the library's fit to report.
    if (!all_known(ctx, candidate) || !all_known(ctx, current)) return std::nullopt;
    const std::vector<std::size_t> cols = ctx.columns_of(candidate);
    std::vector<double> start;
    if (ctx.kind == Kind::Logistic) start = start_for(start_of(ctx, ctx.columns_of(current)), cols);
    core::GlmFit fit = kernel_fit(ctx, cols, start.empty() ? nullptr : start.data(), true);
    if (fit.status != core::GlmStatus::ok) return std::nullopt;

    Rules r = read_rules(self);
    r.kind = ctx.kind;
    Figures f;
    f.params.names.append(py::str("const"));
    for (py::handle v : candidate) f.params.names.append(v);
    f.params.values = std::move(fit.params);
    f.params.pvalues = std::move(fit.pvalues);
    if (r.criterion) f.criterion = py::str("aic").equal(r.measure) ? fit.aic() : fit.bic();
    return check_figures(r, ctx, f, candidate, cols, current_perf);
}

}  // namespace quorvex::tessik
