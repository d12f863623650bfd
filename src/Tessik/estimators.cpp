// The estimator classes and their settings: Regression stores the settings
// and holds the search, LogisticReg and LinearReg add their model fit. Also
// the worker count of n_core and the module function _clf_cols.
#include <cmath>

#include "Tessik/tessik.hpp"
#include "common/kinds.hpp"
#include "common/pool.hpp"
#include "common/target.hpp"
#include "core/numtext.hpp"

namespace quorvex::tessik {

namespace {

// The shared defaults of the signatures, made once. An estimator built with
// one of them gets a new empty object of its own instead, so that what the
// constructor adds to a mapping never reaches another estimator.
py::list* no_forced = nullptr;
// The three shared defaults stay null until register_estimators allocates them. sign_mapping,
// base_init and the signature helpers all dereference them, so none of these may run before
// registration.
py::list* no_fixed = nullptr;
py::dict* no_signs = nullptr;

// The sign mapping, completed with default_coef_sign for every column of X
// that it does not name; the caller's mapping itself gets the entries.
py::object sign_mapping(py::handle X, py::handle coef_sign, py::handle default_coef_sign) {
    py::object signs = stepwise::own_default(coef_sign, *no_signs);
    // Passing None for coef_sign also ends up as a fresh empty dict, so the loop below always has
    // a mapping to fill.
    if (signs.is_none()) signs = py::dict();
    // Only columns that the mapping does not already name get the default, so an explicit sign
    // wins. For example, with X columns a, b, c, coef_sign {"a": -1} and default_coef_sign 1, the
    // result is {"a": -1, "b": 1, "c": 1}.
    if (!default_coef_sign.is_none()) {
        for (py::handle col : X.attr("columns")) {
            if (!py::bool_(signs.attr("__contains__")(col))) signs.attr("__setitem__")(col, default_coef_sign);
        }
    }
    return signs;
}

// Backs Regression's __init__, and LogisticReg and LinearReg call it first. y_label is accepted
// only to keep the shared signature and is ignored here. Every argument is stored as an attribute
// that make_context and the search later read.
py::object base_init(py::object self, py::object X, py::object y, py::object /*y_label*/, py::object user_save_cols,
                     py::object user_set_cols, py::object fit_weight, py::object measure, py::object measure_weight,
                     py::object measure_frac, py::object measure_X, py::object measure_y,
                     py::object kw_measure_args, py::object pvalue_max, py::object vif_max, py::object corr_max,
                     py::object coef_sign, py::object default_coef_sign, py::object iter_num,
                     py::object kw_algorithm_class_args, py::object n_core, py::object results_save,
                     py::object exc_group) {
    // n_core is resolved before any attribute is set, so a bad value raises while the instance is
    // still unchanged.
    py::int_ workers = resolve_n_core(n_core);
    self.attr("X") = X;
    self.attr("y") = y;
    self.attr("user_save_cols") = stepwise::own_default(user_save_cols, *no_forced);
    self.attr("user_set_cols") = stepwise::own_default(user_set_cols, *no_fixed);
    self.attr("fit_weight") = fit_weight;
    self.attr("measure") = measure;
    self.attr("measure_frac") = measure_frac;
    // Without separate measure data, the training frame and target are stored as the same objects.
    // make_context spots that identity and reuses the training block instead of building a second
    // one.
    self.attr("measure_X") = measure_X.is_none() ? X : measure_X;
    self.attr("measure_y") = measure_y.is_none() ? y : measure_y;
    // measure_weight goes in under sample_weight first, and kw_measure_args is merged after it. A
    // sample_weight key in kw_measure_args therefore overrides measure_weight. The key is always
    // present, possibly None, which is what make_context reads.
    py::dict scorer_args;
    scorer_args["sample_weight"] = measure_weight;
    if (!kw_measure_args.is_none()) scorer_args.attr("update")(kw_measure_args);
    self.attr("kw_measure_args") = scorer_args;
    self.attr("pvalue_max") = pvalue_max;
    self.attr("vif_max") = vif_max;
    self.attr("corr_max") = corr_max;
    self.attr("coef_sign") = sign_mapping(X, coef_sign, default_coef_sign);
    self.attr("iter_num") = iter_num;
    self.attr("kw_algorithm_class_args") = kw_algorithm_class_args;
    // This stores an int, and run_phase takes the in-process path only when this value equals 1.
    self.attr("n_core") = workers;
    self.attr("results_save") = results_save;
    self.attr("exc_group") = exc_group;
    return py::none();
}

// Runs base_init first, then replaces y and measure_y with their recoded series when y_label is
// not the default.
py::object logistic_init(py::object self, py::object X, py::object y, py::object y_label,
                         py::object user_save_cols, py::object user_set_cols, py::object fit_weight,
                         py::object measure, py::object measure_weight, py::object measure_frac,
                         py::object measure_X, py::object measure_y, py::object kw_measure_args,
                         py::object pvalue_max, py::object vif_max, py::object corr_max, py::object coef_sign,
                         py::object default_coef_sign, py::object iter_num, py::object kw_algorithm_class_args,
                         py::object n_core, py::object results_save, py::object exc_group) {
    base_init(self, X, y, y_label, user_save_cols, user_set_cols, fit_weight, measure, measure_weight, measure_frac,
              measure_X, measure_y, kw_measure_args, pvalue_max, vif_max, corr_max, coef_sign, default_coef_sign,
              iter_num, kw_algorithm_class_args, n_core, results_save, exc_group);
    // The event coded 1 and the non-event 0, in the training target and in
    // the measure target alike (the measure ranks the event).
    if (!default_y_label(y_label)) {
        py::object trans_y = service("trans_y");
        py::object coded = recoded_series(y, y_label, trans_y);
        self.attr("y") = coded;
        // When no separate measure_y was given, base_init stored y there. Reusing the already
        // coded series keeps the two attributes the same object.
        self.attr("measure_y") = measure_y.is_none() ? coded : recoded_series(measure_y, y_label, trans_y);
    }
    return py::none();
}

// LinearReg has no y_label or measure_frac, so both are passed on to base_init as None.
py::object linear_init(py::object self, py::object X, py::object y, py::object user_save_cols,
                       py::object user_set_cols, py::object fit_weight, py::object measure,
                       py::object measure_weight, py::object measure_X, py::object measure_y,
                       py::object kw_measure_args, py::object pvalue_max, py::object vif_max, py::object corr_max,
                       py::object coef_sign, py::object default_coef_sign, py::object iter_num,
                       py::object kw_algorithm_class_args, py::object n_core, py::object results_save,
                       py::object exc_group) {
    return base_init(self, X, y, py::none(), user_save_cols, user_set_cols, fit_weight, measure, measure_weight,
                     py::none(), measure_X, measure_y, kw_measure_args, pvalue_max, vif_max, corr_max, coef_sign,
                     default_coef_sign, iter_num, kw_algorithm_class_args, n_core, results_save, exc_group);
}

// coef_ is the one-element list that _regression sets. Its element holds the parameters after
// const, so this index gives the chosen variable names.
py::list clf_cols(py::object clf) { return py::list(clf.attr("coef_")[py::int_(0)].attr("index")); }

// The settings of the 22-parameter signature after X and y (y_label first),
// with the defaults of measure and iter_num given.
template <class F>
void def_logistic_signature(ClassBuilder& cls, F&& init, py::object measure, py::object iter_num, const char* doc) {
    // Regression and LogisticReg share this signature and differ only in the defaults of measure
    // and iter_num. The list and dict defaults are the shared objects that own_default recognises
    // and replaces.
    cls.def("__init__", std::forward<F>(init), "X"_a, "y"_a, "y_label"_a = py::none(),
            "user_save_cols"_a = *no_forced, "user_set_cols"_a = *no_fixed, "fit_weight"_a = py::none(),
            "measure"_a = measure, "measure_weight"_a = py::none(), "measure_frac"_a = py::none(),
            "measure_X"_a = py::none(), "measure_y"_a = py::none(), "kw_measure_args"_a = py::none(),
            "pvalue_max"_a = 0.05, "vif_max"_a = 3, "corr_max"_a = 0.8, "coef_sign"_a = *no_signs,
            "default_coef_sign"_a = py::none(), "iter_num"_a = iter_num, "kw_algorithm_class_args"_a = py::none(),
            "n_core"_a = py::none(), "results_save"_a = py::none(), "exc_group"_a = py::none(), doc);
}

}  // namespace

Kind kind_of(py::handle self) {
    // Any instance that is not a LinearReg, including a plain Regression, is treated as logistic.
    return py::isinstance(self, service("LinearReg")) ? Kind::Linear : Kind::Logistic;
}

py::int_ resolve_n_core(py::handle n_core) {
    // A fractional n_core is scaled by this processor count. For example, with 8 processors, 0.5
    // gives ceil(4) = 4 and 0.3 gives ceil(2.4) = 3.
    const auto processors = static_cast<double>(processor_count());
    if (n_core.is_none()) return py::int_(default_worker_count());
    // No number, 0, NaN or an infinity (an int too large for a float too)
    // names no count, share or complement of the processors.
    if (PyBool_Check(n_core.ptr()) || !is_real_number(n_core))
        raise(PyExc_ValueError, msgf("3700", py::repr(n_core)));
    const double v = double_of(n_core);
    // The conversion to double happens first, so an int too large for a float shows up here as an
    // infinity and is rejected.
    if (!std::isfinite(v) || v == 0.0) raise(PyExc_ValueError, msgf("3700", shown_value(n_core)));
    double workers = NAN;
    // A value of 1 or more is taken as the count itself. It must be a whole number, so 3 gives 3
    // workers while 2.5 fails the check below.
    if (v >= 1.0) {
        workers = v;
    } else if (v > 0.0) {
        workers = std::ceil(processors * v);
    } else if (v < 0.0) {
        workers = processors - v;
    }
    // Whatever branch produced it, the count must be a finite whole number of at least 1.
    // Otherwise the message reports both the given value and the computed count.
    if (!(std::isfinite(workers) && workers >= 1.0 && workers == std::floor(workers)))
        raise(PyExc_ValueError, msgf("3701", py::repr(n_core), py::str(core::number_text(workers))));
    return py::int_(static_cast<long long>(workers));
}

void register_estimators(py::module_& m) {
    // These are allocated before any signature takes them as defaults and are never freed, so the
    // default objects live as long as the process.
    no_forced = new py::list();
    no_fixed = new py::list();
    no_signs = new py::dict();

    ClassBuilder base(m, "Regression",
                      "Settings and the bidirectional stepwise search shared by LogisticReg and LinearReg;\n"
                      "it fits no model of its own.");
    // The base class has no default measure and searches 15 iterations by default.
    def_logistic_signature(base, &base_init, py::none(), py::int_(15),
                           "Stores the data and the settings; n_core becomes the number of worker processes.");
    def_check(base);
    def_workers(base);
    def_fit(base);

    ClassBuilder logistic(m, "LogisticReg",
                          "Logistic regression (a binomial GLM with the logit link) whose variables are chosen\n"
                          "by bidirectional stepwise search, the candidate models fitted by a pool of worker\n"
                          "processes.",
                          py::make_tuple(base.cls()));
    // LogisticReg defaults to the aic criterion and 20 iterations.
    def_logistic_signature(
        logistic, &logistic_init, py::str("aic"), py::int_(20),
        "Stores the data and the settings; y (and measure_y) are recoded with y_label to 1 for\n"
        "the event and 0 for the non-event; n_core becomes the number of worker processes.");
    ClassBuilder linear(m, "LinearReg",
                        "Least-squares regression (OLS, or WLS with fit_weight) whose variables are chosen by\n"
                        "bidirectional stepwise search, the candidate models fitted by a pool of worker\n"
                        "processes.",
                        py::make_tuple(base.cls()));
    // LinearReg spells out its own signature because it lacks y_label and measure_frac, so its
    // positional order differs from the other two. Its default measure is the r2 scorer.
    linear.def("__init__", &linear_init, "X"_a, "y"_a, "user_save_cols"_a = *no_forced,
               "user_set_cols"_a = *no_fixed, "fit_weight"_a = py::none(), "measure"_a = "r2",
               "measure_weight"_a = py::none(), "measure_X"_a = py::none(), "measure_y"_a = py::none(),
               "kw_measure_args"_a = py::none(), "pvalue_max"_a = 0.05, "vif_max"_a = 3, "corr_max"_a = 0.8,
               "coef_sign"_a = *no_signs, "default_coef_sign"_a = py::none(), "iter_num"_a = 20,
               "kw_algorithm_class_args"_a = py::none(), "n_core"_a = py::none(), "results_save"_a = py::none(),
               "exc_group"_a = py::none(),
               "Stores the data and the settings; n_core becomes the number of worker processes.");
    // Only the two subclasses get a _regression, which is why Regression fits no model of its own.
    def_fitting(logistic, linear);

    // _clf_cols is exposed at module level rather than as a method, so it applies to any model
    // object that carries coef_.
    m.def("_clf_cols", &clf_cols, "clf"_a,
          "The variable names of a model fitted by _regression: the index of clf.coef_[0], as a\n"
          "new list.");
}

}  // namespace quorvex::tessik
