// fit: the bidirectional stepwise search (each round adds the best admissible
// variable, then removes the best removable one, until a stop rule ends it),
// the final model and its tables, the removal reasons, the round record, and
// the record workbook; or, with user_set_cols, the fixed-variable model.
#include <string>

#include "Wendrel/wendrel.hpp"
#include "common/kinds.hpp"

namespace quorvex::wendrel {

namespace {

py::dict* no_fit_args = nullptr;
py::dict* no_val_args = nullptr;

// The settings and arguments a fit relies on, checked before any work.
void check_settings(py::handle self, py::handle fit_args, py::handle val_args) {
    regression::check_measure(self.attr("measure"), self.attr("measure_frac"), name("SCORERS"), true);
    for (const char* attr : {"pvalue_max", "vif_max", "corr_max"}) regression::optional_number(self, attr);
    py::object fea_cnt = self.attr("fea_cnt");
    if (PyBool_Check(fea_cnt.ptr()) || !is_real_number(fea_cnt))
        raise(PyExc_ValueError, msgf("3297", py::repr(fea_cnt)));
    py::object forced = self.attr("user_save_cols");
    if (!forced.is_none() && !is_names(forced))
        raise(PyExc_ValueError, msgf("3300", "user_save_cols", py::repr(forced)));
    for (const char* attr : {"coef_sign", "cnt_in_group"}) {
        py::object v = self.attr(attr);
        if (!v.is_none() && !is_mapping(v)) raise(PyExc_ValueError, msgf("3299", attr, py::repr(v)));
    }
    if (!is_mapping(fit_args)) raise(PyExc_TypeError, msgf("3302", "fit_args", py::repr(fit_args)));
    if (!is_mapping(val_args)) raise(PyExc_TypeError, msgf("3302", "val_args", py::repr(val_args)));
}

py::list names_or_none(py::handle self, const char* attr) {
    py::object v = self.attr(attr);
    return v.is_none() ? py::list() : py::list(v);
}

bool compare(py::handle a, py::handle b, int op) {
    const int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), op);
    if (r < 0) throw py::error_already_set();
    return r != 0;
}

void report(py::handle self) {
    py::object write_reg = py::module_::import("quorvex.Report").attr("write_reg");
    py::object path = self.attr("results_save");
    if (!path.is_none()) write_reg(self, "filePath"_a = path);
}

void set_results_of_model(py::handle self, py::handle model) {
    py::object params = model.attr("params");
    self.attr("intercept_") = params[py::str("const")];
    self.attr("coef_") = params.attr("iloc")[py::slice(1, std::nullopt, std::nullopt)];
}

py::object fixed_fit(py::handle self, py::handle X, py::handle y, py::handle sample_weight, py::handle fit_args,
                     const py::list& fixed) {
    regression::require_text_columns(X, "X");
    regression::require_columns(X, fixed, "X");
    py::object columns = X.attr("columns");
    py::list remaining;
    for (py::handle col : columns) {
        if (!fixed.contains(col)) remaining.append(col);
    }
    py::object target = training_target(y, X);
    py::object weights = align_rows(sample_weight, X, "sample_weight", "X");
    py::tuple results = set_cols(self, X.attr("__getitem__")(fixed), target, weights, fit_args, remaining, true);
    const char* attrs[] = {"in_vars", "estimator_", "perf", "coef", "del_reasons", "step_proc"};
    for (int k = 0; k < 6; ++k) self.attr(attrs[k]) = results[k];
    set_results_of_model(self, results[1]);
    report(self);
    return py::reinterpret_borrow<py::object>(self);
}

// The validation data of a fit: X itself when X_val is None (its weights
// those given for validation, else the training weights); X_val otherwise,
// weighted by sample_weight_val, or by sample_weight when X_val has X's rows.
void set_fit_validation(Data& d, py::handle self, py::handle X, py::handle sample_weight, py::handle X_val,
                        py::handle y_val, py::handle sample_weight_val, py::handle val_args) {
    if (X_val.is_none()) {
        d.val = d.train;
        d.y_val = as_f64(d.y, "y");
        py::object w = sample_weight_val.is_none() ? d.w : align_rows(sample_weight_val, X, "sample_weight_val", "X");
        d.w_val.reset();
        if (!w.is_none()) d.w_val = as_f64(w, "sample_weight_val");
        d.val_args = py::reinterpret_borrow<py::object>(val_args);
        return;
    }
    py::object weights = py::reinterpret_borrow<py::object>(sample_weight_val);
    if (weights.is_none() && is_frame(X_val) &&
        py::bool_(X_val.attr("index").attr("equals")(X.attr("index"))))
        weights = py::reinterpret_borrow<py::object>(sample_weight);
    set_validation(d, self, X_val, y_val, weights, val_args, true);
}

struct Round {
    py::list records;
    py::dict record;
    long long number = 0;

    void close() { records.append(regression::record_series(record)); }

    void describe(const char* key, std::size_t count) {
        record[msg("Description of the round")] = msgf(key, count);
    }
    void stop(const char* line, const char* description, std::size_t count) {
        py::print(msgf(line, number, count));
        describe(description, count);
        close();
    }
};

py::object fit(py::object self, py::object X, py::object y, py::object sample_weight, py::object fit_args,
               py::object X_val, py::object y_val, py::object sample_weight_val, py::object val_args) {
    regression::require_frame(X, "X");
    if (py::len(X) == 0 || py::len(X.attr("columns")) == 0) {
        py::print(msg("1178"));
        return py::none();
    }
    py::object fixed_setting = self.attr("user_set_cols");
    if (!fixed_setting.is_none() && !is_names(fixed_setting))
        raise(PyExc_ValueError, msgf("3300", "user_set_cols", py::repr(fixed_setting)));
    py::list fixed = names_or_none(self, "user_set_cols");
    if (!fixed.empty()) {
        if (!is_mapping(fit_args)) raise(PyExc_TypeError, msgf("3302", "fit_args", py::repr(fit_args)));
        return fixed_fit(self, X, y, sample_weight, fit_args, fixed);
    }
    check_settings(self, fit_args, val_args);

    regression::OneBlasThread one_thread(name("threadpool_limits"));
    Data d;
    set_training(d, self, X, y, sample_weight, fit_args, true);
    set_fit_validation(d, self, X, sample_weight, X_val, y_val, sample_weight_val, val_args);
    std::vector<std::size_t> in = d.columns_of(names_or_none(self, "user_save_cols"));

    prepare_signs(self, d.names);
    prepare_groups(self, d.names);
    Rules measure_only = read_rules(self, kMeasure);
    py::tuple start = save_cols_conflict(self, measure_only, d, in);
    py::list in_vars = start[0];
    double curr_perf = start[1].cast<double>();
    Rules r = read_rules(self, kAllRules);
    py::object fea_cnt = self.attr("fea_cnt");

    Round round;
    for (;;) {
        round.record = py::dict();
        ++round.number;
        round.record[msg("Round")] = py::int_(round.number);
        if (compare(py::int_(in.size()), fea_cnt, Py_GE)) {
            round.stop("0084", "0085", in.size());
            break;
        }
        std::vector<char> inside(d.train.cols, 0);
        for (std::size_t c : in) inside[c] = 1;
        std::vector<std::size_t> out;
        for (std::size_t j = 0; j < d.train.cols; ++j) {
            if (!inside[j]) out.push_back(j);
        }
        if (out.empty()) {
            round.stop("0086", "0087", in.size());
            break;
        }
        Step added = add_var(r, d, curr_perf, in, out);
        if (!added.col) {
            if (in.empty()) {
                round.stop("0092", "0093", in.size());
            } else {
                round.stop("0097", "0098", in.size());
            }
            break;
        }
        in.push_back(*added.col);
        in_vars.append(d.names[*added.col]);
        curr_perf = added.perf;
        py::print(msgf("0088", round.number, d.names[*added.col]));
        round.record[msg("0089")] = d.names[*added.col];

        Step removed = rm_var(r, d, curr_perf, in);
        if (removed.col) {
            for (std::size_t k = 0; k < in.size(); ++k) {
                if (in[k] == *removed.col) {
                    in.erase(in.begin() + static_cast<std::ptrdiff_t>(k));
                    in_vars.attr("pop")(k);
                    break;
                }
            }
            curr_perf = removed.perf;
            round.record[msg("0091")] = d.names[*removed.col];
            py::print(msgf("0094", round.number, d.names[*removed.col]));
        }
        py::str text = regression::measure_text(r.measure, curr_perf);
        round.record[msg("0099")] = text;
        py::print(msgf("0100", round.number, text));
        py::print(msgf("0101", round.number, in_vars));
        round.record[msg("0102")] = py::str(",").attr("join")(in_vars);
        if (compare(py::int_(in.size()), fea_cnt, Py_EQ)) {
            round.stop("0103", "0104", in.size());
            break;
        }
        if (in.size() == d.train.cols) {
            round.stop("0105", "0106", in.size());
            break;
        }
        py::print(msgf("0107", round.number, in.size()));
        round.record[msg("Description of the round")] = msgf("0107", round.number, in.size());
        round.close();
        py::print("       ", std::string(50, '.'));
    }

    self.attr("step_proc") = regression::round_table(round.records);
    py::object selected = X.attr("__getitem__")(in_vars);
    py::object model = fit_frame(self, d.kind, selected, d.y, d.w, fit_args, false, false);
    self.attr("estimator_") = model;
    py::object stand = fit_frame(self, d.kind, selected, d.y, d.w, fit_args, true, false);
    self.attr("in_vars") = in_vars;
    curr_perf = measure(r, d, model, in);
    self.attr("del_reasons") = regression::reason_series(all_reasons(self, r, d, curr_perf, in));
    py::tuple tables = regression::summary_tables(model, stand);
    self.attr("perf") = tables[0];
    self.attr("coef") = tables[1];
    set_results_of_model(self, model);
    report(self);
    return self;
}

py::object report_method(py::object self) {
    report(self);
    return py::none();
}

}  // namespace

void def_search(ClassBuilder& base) {
    no_fit_args = new py::dict();
    no_val_args = new py::dict();
    base.def("_report", &report_method,
             "Writes the stepwise-regression record (Report.write_reg) to results_save when it\n"
             "is set.");
    base.def("fit", &fit, "X"_a, "y"_a, "sample_weight"_a = py::none(), "fit_args"_a = *no_fit_args,
             "X_val"_a = py::none(), "y_val"_a = py::none(), "sample_weight_val"_a = py::none(),
             "val_args"_a = *no_val_args,
             "Chooses the model variables among the columns of X by bidirectional stepwise\n"
             "search (or fits user_set_cols when given), fits the final model and sets in_vars,\n"
             "estimator_, intercept_, coef_, perf, coef, del_reasons and step_proc; returns\n"
             "the estimator, or None when X has no row or no column. Models are compared by\n"
             "`measure` on X_val / y_val (X / y when X_val is None).");
}

}  // namespace quorvex::wendrel
