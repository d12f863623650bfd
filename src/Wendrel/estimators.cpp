// The estimator classes and their settings: _Regression holds the settings and
// the search, LogisticReg and LinearReg add their model fit and prediction.
// Also the sign and group-quota preparation of a stepwise fit and the module
// function _estimator_cols.
#include "Wendrel/wendrel.hpp"

namespace quorvex::wendrel {

namespace {

// The shared defaults of the signatures, made once. An estimator built with
// one of them gets a new empty object of its own instead, so that what a fit
// adds to its mappings never reaches another estimator.
py::list* no_columns = nullptr;
// All four defaults are allocated by register_estimators, which must run before any signature uses
// them.
py::list* no_fixed_columns = nullptr;
py::dict* no_signs = nullptr;
py::dict* no_quotas = nullptr;

// Stores every setting as an attribute of the same name. Mutable defaults are replaced through
// own_default, so each estimator has mappings of its own.
py::object regression_init(py::object self, py::object y_label, py::object user_save_cols,
                           py::object user_set_cols, py::object measure, py::object measure_frac,
                           py::object pvalue_max, py::object vif_max, py::object corr_max, py::object coef_sign,
                           py::object default_coef_sign, py::object X_group_format, py::object cnt_in_group,
                           py::object default_cnt_in_group, py::object fea_cnt, py::object results_save) {
    self.attr("y_label") = y_label;
    self.attr("user_save_cols") = stepwise::own_default(user_save_cols, *no_columns);
    self.attr("user_set_cols") = stepwise::own_default(user_set_cols, *no_fixed_columns);
    self.attr("measure") = measure;
    self.attr("measure_frac") = measure_frac;
    self.attr("pvalue_max") = pvalue_max;
    self.attr("vif_max") = vif_max;
    self.attr("corr_max") = corr_max;
    self.attr("coef_sign") = stepwise::own_default(coef_sign, *no_signs);
    self.attr("default_coef_sign") = default_coef_sign;
    self.attr("X_group_format") = X_group_format;
    self.attr("cnt_in_group") = stepwise::own_default(cnt_in_group, *no_quotas);
    self.attr("default_cnt_in_group") = default_cnt_in_group;
    self.attr("fea_cnt") = fea_cnt;
    self.attr("results_save") = results_save;
    // gsplit and gindex are set only when a format is given. read_rules and prepare_groups read
    // them only under that condition.
    if (!X_group_format.is_none()) {
        py::object parsed = service("get_gsplit_gindex")(X_group_format);
        auto [gsplit, gindex] = parsed.cast<std::pair<py::object, py::object>>();
        self.attr("gsplit") = gsplit;
        self.attr("gindex") = gindex;
    }
    return py::none();
}

py::object logistic_init(py::object self, py::object y_label, py::object user_save_cols, py::object user_set_cols,
                         py::object measure, py::object measure_frac, py::object pvalue_max, py::object vif_max,
                         py::object corr_max, py::object coef_sign, py::object default_coef_sign,
                         py::object X_group_format, py::object cnt_in_group, py::object default_cnt_in_group,
                         py::object fea_cnt, py::object results_save) {
    return regression_init(self, y_label, user_save_cols, user_set_cols, measure, measure_frac, pvalue_max, vif_max,
                           corr_max, coef_sign, default_coef_sign, X_group_format, cnt_in_group,
                           default_cnt_in_group, fea_cnt, results_save);
}

py::object linear_init(py::object self, py::object user_save_cols, py::object user_set_cols, py::object measure,
                       py::object measure_frac, py::object pvalue_max, py::object vif_max, py::object corr_max,
                       py::object coef_sign, py::object default_coef_sign, py::object X_group_format,
                       py::object cnt_in_group, py::object default_cnt_in_group, py::object fea_cnt,
                       py::object results_save) {
    // LinearReg takes no y_label, so None is stored for it.
    return regression_init(self, py::none(), user_save_cols, user_set_cols, measure, measure_frac, pvalue_max,
                           vif_max, corr_max, coef_sign, default_coef_sign, X_group_format, cnt_in_group,
                           default_cnt_in_group, fea_cnt, results_save);
}

// The mapping attribute `attr` of the estimator, made a new dict of its own
// when it is None and something is to be added.
py::object own_mapping(py::handle self, const char* attr) {
    // The dict is created only when the attribute is None, so an existing mapping keeps its
    // entries and its identity.
    py::object mapping = self.attr(attr);
    if (mapping.is_none()) {
        mapping = py::dict();
        self.attr(attr) = mapping;
    }
    return mapping;
}

py::object get_coef_pos_neg(py::object self, py::object cols) {
    prepare_signs(self, cols);
    return py::none();
}

py::object update_cnt_in_group(py::object self, py::object cols) {
    prepare_groups(self, cols);
    return py::none();
}

// For an estimator of this module the names come from the index of coef_. For a statsmodels result
// the first parameter, the constant, is dropped, so an index [const, a, b] gives [a, b];
// check_group_method puts "const" back in front.
py::list estimator_cols(py::object estimator) {
    if (has_attr(estimator, "coef_")) return py::list(estimator.attr("coef_").attr("index"));
    py::list names(estimator.attr("params").attr("index"));
    py::list out;
    for (py::ssize_t k = 1; k < static_cast<py::ssize_t>(names.size()); ++k) out.append(names[k]);
    return out;
}

}  // namespace

void prepare_signs(py::handle self, py::handle cols) {
    // The default fills only columns missing from coef_sign, so explicit entries win. own_mapping
    // runs inside the loop, so an empty cols never creates a dict.
    py::object fallback = self.attr("default_coef_sign");
    if (!fallback.is_none()) {
        for (py::handle col : cols) {
            py::object signs = own_mapping(self, "coef_sign");
            if (!signs.contains(col)) signs[col] = fallback;
        }
    }
    // Entries are split by value: only "+" and "-" are used, and other values are ignored. For
    // example, {'a': '-'} with default "+" and cols [a, b] becomes {'a': '-', 'b': '+'}, giving
    // coef_pos [b] and coef_neg [a].
    py::list pos, neg;
    py::object signs = self.attr("coef_sign");
    if (!signs.is_none()) {
        const py::str plus("+"), minus("-");
        for (py::handle item : signs.attr("items")()) {
            py::object key = item[py::int_(0)], value = item[py::int_(1)];
            if (plus.equal(value)) pos.append(key);
            if (minus.equal(value)) neg.append(key);
        }
    }
    // Both lists are reset on every call, and they are empty when coef_sign is None.
    self.attr("coef_pos") = pos;
    self.attr("coef_neg") = neg;
}

void prepare_groups(py::handle self, py::handle cols) {
    py::object format = self.attr("X_group_format"), fallback = self.attr("default_cnt_in_group");
    // Nothing is added unless both a format and a default quota exist. Columns without a group are
    // skipped, and quotas already named stay as they are.
    if (format.is_none() || fallback.is_none()) return;
    py::object parse = service("parse_x_group"), gsplit = self.attr("gsplit"), gindex = self.attr("gindex");
    for (py::handle col : cols) {
        py::object group = parse(col, gsplit, gindex);
        if (group.is_none()) continue;
        py::object quotas = own_mapping(self, "cnt_in_group");
        if (!quotas.contains(group)) quotas[group] = fallback;
    }
}

Kind kind_of(py::handle self) {
    // Anything that is not a LinearReg counts as logistic, _Regression itself included.
    return py::isinstance(self, service("LinearReg")) ? Kind::Linear : Kind::Logistic;
}

void register_estimators(py::module_& m) {
    // The defaults must exist before the signatures below copy them as default arguments.
    no_columns = new py::list();
    no_fixed_columns = new py::list();
    no_signs = new py::dict();
    no_quotas = new py::dict();

    ClassBuilder base(m, "_Regression",
                      "Settings and bidirectional stepwise search shared by LogisticReg and LinearReg.");
    // The base defaults (pvalue_max 0.01, corr_max 0.6, no measure) differ from those of both
    // subclasses, which use 0.05 and 0.7.
    base.def("__init__", &regression_init, "y_label"_a = py::none(), "user_save_cols"_a = *no_columns,
             "user_set_cols"_a = *no_fixed_columns, "measure"_a = py::none(), "measure_frac"_a = 1,
             "pvalue_max"_a = 0.01, "vif_max"_a = 3, "corr_max"_a = 0.6, "coef_sign"_a = *no_signs,
             "default_coef_sign"_a = py::none(), "X_group_format"_a = py::none(), "cnt_in_group"_a = *no_quotas,
             "default_cnt_in_group"_a = py::none(), "fea_cnt"_a = 15, "results_save"_a = py::none());
    // LogisticReg and LinearReg take _Regression as their base through the tuple argument, so the
    // methods defined on base reach both.
    ClassBuilder logistic(m, "LogisticReg",
                          "Logistic regression whose variables are chosen by bidirectional stepwise search: each\n"
                          "round adds the candidate whose model passes every check with the best measure, then\n"
                          "drops a variable when that improves the measure further.\n\n"
                          "Settings: y_label ({'unevent': v0, 'event': v1}; None: 0 and 1), the target's values;\n"
                          "user_save_cols, variables forced into the model; user_set_cols, variables fitted as they\n"
                          "are, without a search; measure, by which models compare: 'roc_auc' on the validation\n"
                          "data (X_val, y_val of fit; X, y without them), 'aic' or 'bic'; measure_frac,\n"
                          "the share (between -1 and 1) or count of validation rows with the highest predictions\n"
                          "(negative: the lowest) the measure sees, 1 all; pvalue_max, vif_max and corr_max, the\n"
                          "largest p-value, VIF and pairwise correlation of model variables (None: no VIF or\n"
                          "correlation check); coef_sign (variable -> '+' or '-') and default_coef_sign, required\n"
                          "coefficient signs; X_group_format ('_g': group after the last '_'; 'g##': before the\n"
                          "first '##'), cnt_in_group (group -> largest count) and default_cnt_in_group, group\n"
                          "quotas; fea_cnt, the largest number of variables; results_save, the path of the record\n"
                          "workbook fit writes (None: none).\n\n"
                          "fit(X, y, ...) returns the fitted estimator: in_vars, estimator_ (the statsmodels fit),\n"
                          "intercept_, coef_, perf, coef, del_reasons and step_proc; predict_proba(X) gives one\n"
                          "row [1 - p, p] per row of X, p the event probability.",
                          py::make_tuple(base.cls()));
    logistic.def("__init__", &logistic_init, "y_label"_a = py::none(), "user_save_cols"_a = *no_columns,
                 "user_set_cols"_a = *no_fixed_columns, "measure"_a = "roc_auc", "measure_frac"_a = 1,
                 "pvalue_max"_a = 0.05, "vif_max"_a = 3, "corr_max"_a = 0.7, "coef_sign"_a = *no_signs,
                 "default_coef_sign"_a = py::none(), "X_group_format"_a = py::none(),
                 "cnt_in_group"_a = *no_quotas, "default_cnt_in_group"_a = py::none(), "fea_cnt"_a = 15,
                 "results_save"_a = py::none());
    ClassBuilder linear(m, "LinearReg",
                        "Linear regression whose variables are chosen by the bidirectional stepwise search of\n"
                        "LogisticReg, under the same settings but y_label (help(LogisticReg) describes them); its\n"
                        "measure is 'r2' on the validation data by default, 'aic' and 'bic' serving as well.\n\n"
                        "fit(X, y, ...) returns the fitted estimator with the same result attributes (estimator_\n"
                        "the statsmodels least-squares fit); predict(X) gives the predicted value of every row\n"
                        "of X.",
                        py::make_tuple(base.cls()));
    linear.def("__init__", &linear_init, "user_save_cols"_a = *no_columns, "user_set_cols"_a = *no_fixed_columns,
               "measure"_a = "r2", "measure_frac"_a = 1, "pvalue_max"_a = 0.05, "vif_max"_a = 3,
               "corr_max"_a = 0.7, "coef_sign"_a = *no_signs, "default_coef_sign"_a = py::none(),
               "X_group_format"_a = py::none(), "cnt_in_group"_a = *no_quotas,
               "default_cnt_in_group"_a = py::none(), "fea_cnt"_a = 15, "results_save"_a = py::none());

    // _Regression's methods, in the order the class defines them.
    def_measure(base);
    def_checks(base);
    base.def("_get_coef_pos_neg", &get_coef_pos_neg, "cols"_a,
             "Completes coef_sign with default_coef_sign for the candidate names and sets\n"
             "coef_pos / coef_neg, the names whose sign must be \"+\" / \"-\".");
    base.def("_update_cnt_in_group", &update_cnt_in_group, "cols"_a,
             "Adds default_cnt_in_group as the quota of every group found among the\n"
             "candidate names that cnt_in_group does not name.");
    def_forced(base);
    def_fitting(base, logistic, linear);
    def_fixed(base);
    def_steps(base);
    def_reasons(base);
    def_search(base);
    def_predict(logistic, linear);
    keep_originals(base, logistic, linear);

    // Module-level so that check_group_method can reach it through service under the name
    // _estimator_cols.
    m.def("_estimator_cols", &estimator_cols, "estimator_"_a,
          "The variable names of an estimator of this module (the index of coef_) or of a\n"
          "fitted statsmodels result (its parameter names after the constant).");
}

}  // namespace quorvex::wendrel
