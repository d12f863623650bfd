// The model measure, larger is better: minus AIC or BIC, or a scorer of
// Index's SCORERS on the validation rows (all of them, or the rows with the
// highest or lowest predictions), rounded to 4 decimals.
#include <cmath>

#include "Wendrel/wendrel.hpp"

namespace quorvex::wendrel {

namespace {

// The scorer's value on the validation rows judged by `preds`.
double scored(Rules& r, Data& d, py::handle scorer, std::vector<double> preds) {
    return stepwise::score_predictions(scorer, d.val.index, std::move(preds), d.y_val.data(),
                                       d.w_val ? d.w_val->data() : nullptr,
                                       stepwise::measure_count(r.measure_frac, d.val.rows),
                                       py::dict(d.val_args), d.y_val_name, py::none());
}

double perf_method(py::object self, py::object estimator, py::object X_val, py::object y_val,
                   py::object sample_weight_val, py::object val_args) {
    Rules r = read_rules(self, kMeasure);
    return direct_measure(self, r, estimator, X_val, y_val, sample_weight_val, val_args);
}

}  // namespace

double direct_measure(py::handle self, Rules& r, py::handle estimator, py::handle X_val, py::handle y_val,
                      py::handle sample_weight_val, py::handle val_args) {
    Data d;
    d.kind = r.kind;
    if (stepwise::is_criterion(r.measure)) return measure(r, d, estimator, {});
    py::object scorer = service("SCORERS")[r.measure];
    // The validation columns are the model's variables, in parameter order.
    py::list params(estimator.attr("params").attr("index"));
    for (py::ssize_t k = 1; k < static_cast<py::ssize_t>(params.size()); ++k) {
        d.position[params[k]] = py::int_(d.names.size());
        d.names.append(params[k]);
    }
    set_validation(d, self, X_val, y_val, sample_weight_val, val_args, false);
    // The model's own predictions, whatever link its fit has (a subclass's
    // _fit may fit another one).
    py::object design = stepwise::with_constant(X_val.attr("__getitem__")(d.names));
    return scored(r, d, scorer, stepwise::model_predictions(estimator, design, d.val.rows));
}

double measure(Rules& r, Data& d, py::handle estimator, const std::vector<std::size_t>& cols) {
    if (py::str("aic").equal(r.measure)) return -estimator.attr("aic").cast<double>();
    if (py::str("bic").equal(r.measure)) {
        // A weighted logistic fit is a GLM: its likelihood-based BIC is the one
        // an unweighted fit on repeated rows reports.
        const char* attr = has_attr(estimator, "bic_llf") ? "bic_llf" : "bic";
        return -estimator.attr(attr).cast<double>();
    }
    py::object scorer = service("SCORERS")[r.measure];
    stepwise::Params p = stepwise::read_params(estimator, false);
    const std::size_t k = cols.size();
    if (p.values.size() != k + 1) raise(PyExc_ValueError, msgf("3301", py::len(p.names), k));
    // The models of a fit are the module's own, whose predictions these are.
    return scored(r, d, scorer,
                  stepwise::predictions(d.val, cols, p.values.data() + 1, p.values[0], r.kind == Kind::Logistic));
}

void def_measure(ClassBuilder& base) {
    base.def("_perf", &perf_method, "estimator_"_a, "X_val"_a, "y_val"_a, "sample_weight_val"_a, "val_args"_a,
             "The measure of a fitted model, larger is better: minus its AIC or BIC, or the\n"
             "scorer SCORERS[measure] on the validation rows that measure_frac keeps (the\n"
             "highest predictions first, a stable sort), rounded to 4 decimals. The\n"
             "predictions are the model's predict of the model variables of X_val with a\n"
             "constant; the scorer gets the targets and the predictions as Series on the\n"
             "rows' labels.");
}

}  // namespace quorvex::wendrel
