// Model fits: the logistic model is a binomial GLM with the logit link (the
// fit weights as frequency weights, kw_algorithm_class_args as further
// arguments of the model), the linear model OLS, or WLS with the fit weights.
// The design matrix is "const" and the chosen columns (z-scored for the
// standardized refit); the fitted model carries intercept_ and coef_.
#include "Tessik/tessik.hpp"

namespace quorvex::tessik {

namespace {

py::object design_of(const Context& ctx, py::handle in_vars, bool standardized) {
    std::vector<std::size_t> cols = ctx.columns_of(in_vars);
    py::list labels = ctx.labels_of(cols);
    if (!standardized) return stepwise::design_from_block(ctx.train, cols, labels, ctx.train.index);
    return stepwise::with_constant(stepwise::zscores(ctx.X.attr("__getitem__")(labels)));
}

py::object unfitted(Kind kind, const Context& ctx, py::handle self, const py::object& design) {
    if (kind == Kind::Linear) {
        py::object sm = service("sm");
        stepwise::ModelServices services;
        services.ols = sm.attr("OLS");
        services.wls = sm.attr("WLS");
        return stepwise::unfitted_model(kind, services, ctx.y, design, ctx.w);
    }
    py::object further = self.attr("kw_algorithm_class_args");
    py::dict extra = further.is_none() ? py::dict() : py::dict(further);
    // The GLM for weighted and unweighted rows alike, its link named.
    stepwise::ModelServices services;
    services.glm = service("GLM");
    services.binomial = service("Binomial");
    services.link = service("logit");
    return stepwise::unfitted_model(kind, services, ctx.y, design, ctx.w, extra);
}

template <Kind kind>
py::object regression_method(py::object self, py::object in_vars, py::object standardized) {
    return noted(
        [&] {
            std::shared_ptr<Context> ctx = context_for(self);
            const bool stand = py::bool_(standardized);
            py::object design = design_of(*ctx, in_vars, stand);
            py::object clf = unfitted(kind, *ctx, self, design).attr("fit")();
            py::object params = clf.attr("params");
            py::list intercept, coef;
            intercept.append(params[py::str("const")]);
            coef.append(params.attr("iloc")[py::slice(1, std::nullopt, std::nullopt)]);
            clf.attr("intercept_") = intercept;
            clf.attr("coef_") = coef;
            return clf;
        },
        [&] { return msgf(kind == Kind::Logistic ? "1111" : "1112", in_vars); });
}

}  // namespace

void def_fitting(ClassBuilder& logistic, ClassBuilder& linear) {
    logistic.def("_regression", &regression_method<Kind::Logistic>, "in_vars"_a, "standardized"_a = false,
                 "The binomial GLM (logit link) of y on \"const\" and the columns in_vars of X, z-scored\n"
                 "when standardized; fit_weight as frequency weights, kw_algorithm_class_args as further\n"
                 "arguments of the model. The fitted model gets intercept_ ([const]) and coef_ ([the\n"
                 "other parameters]).");
    linear.def("_regression", &regression_method<Kind::Linear>, "in_vars"_a, "standardized"_a = false,
               "The least-squares model of y on \"const\" and the columns in_vars of X (z-scored when\n"
               "standardized): OLS, or WLS weighted by fit_weight. The fitted model gets intercept_\n"
               "([const]) and coef_ ([the other parameters]).");
}

}  // namespace quorvex::tessik
