// fit: the bidirectional stepwise search (each round adds the best admissible
// variable, then removes the best removable one, until a stop rule ends it),
// the final model and its tables, the removal reasons, the round record, and
// the record workbook; or, with user_set_cols, the fixed-variable model.
//
// The search's candidate work runs on the fitting kernel (KernelSearch) while
// the estimator's methods and the module's services are its own; otherwise
// every step is the plain call of the method, looked up on the estimator.
#include <cmath>
#include <functional>
#include <string>

#include "Wendrel/wendrel.hpp"
#include "common/blas.hpp"
#include "common/kinds.hpp"
#include "common/target.hpp"

namespace quorvex::wendrel {

namespace {

py::dict* no_fit_args = nullptr;
py::dict* no_val_args = nullptr;

bool compare(py::handle a, py::handle b, int op) {
    const int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), op);
    if (r < 0) throw py::error_already_set();
    return r != 0;
}

// fea_cnt: a whole number of 0 or more (an int, or a float without a fraction).
void check_fea_cnt(py::handle fea_cnt) {
    bool ok = !PyBool_Check(fea_cnt.ptr()) && is_real_number(fea_cnt);
    if (ok) {
        const double v = py::float_(py::reinterpret_borrow<py::object>(fea_cnt)).cast<double>();
        ok = std::isfinite(v) && v >= 0 && v == std::floor(v);
    }
    if (!ok) raise(PyExc_ValueError, msgf("3805", py::repr(fea_cnt)));
}

// The settings and arguments a search relies on, checked before any work.
void check_settings(py::handle self, py::handle fit_args, py::handle val_args) {
    py::object measure = self.attr("measure"), frac = self.attr("measure_frac");
    stepwise::check_measure(measure, frac, service("SCORERS"), true);
    if (!stepwise::is_criterion(measure) && !frac.is_none() && !PyBool_Check(frac.ptr()) &&
        is_real_number(frac) && py::float_(frac).cast<double>() == 0.0)
        raise(PyExc_ValueError, msg("3806"));
    for (const char* attr : {"pvalue_max", "vif_max", "corr_max"}) {
        std::optional<double> limit = stepwise::optional_number(self, attr);
        if (limit && !(*limit > 0)) raise(PyExc_ValueError, msgf("3807", attr, py::repr(self.attr(attr))));
    }
    check_fea_cnt(self.attr("fea_cnt"));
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

py::object report_method(py::object self) {
    py::object write_reg = py::module_::import("quorvex.Report").attr("write_reg");
    py::object path = self.attr("results_save");
    if (!path.is_none()) write_reg(self, "filePath"_a = path);
    return py::none();
}

void set_results_of_model(py::handle self, py::handle model) {
    py::object params = model.attr("params");
    self.attr("intercept_") = params[py::str("const")];
    self.attr("coef_") = params.attr("iloc")[py::slice(1, std::nullopt, std::nullopt)];
}

py::object fixed_fit(py::handle self, py::handle X, py::handle y, py::handle sample_weight, py::handle fit_args,
                     const py::list& fixed) {
    stepwise::require_column_labels(X, "X", "X_group_format", py::none());
    stepwise::require_columns(X, fixed, "X");
    py::object columns = X.attr("columns");
    py::list remaining;
    for (py::handle col : columns) {
        if (!fixed.contains(col)) remaining.append(col);
    }
    const Kind kind = kind_of(self);
    py::object target = training_target(y, X);
    py::object coded = kind == Kind::Logistic ? coded_target(target, self.attr("y_label")) : target;
    check_target(coded, target, kind, "y");
    py::object weights = aligned_rows(sample_weight, X, "sample_weight", "X", kRowPairing);
    ArrayF64 w(0);
    if (!weights.is_none()) w = checked_weights(weights, "sample_weight", stepwise::kFitWeights);
    // Only the fixed columns are fitted: the others may hold what they like.
    stepwise::TrainingFrame t;
    t.read(X.attr("__getitem__")(fixed));
    std::vector<std::size_t> all(t.train.cols);
    for (std::size_t j = 0; j < all.size(); ++j) all[j] = j;
    check_training(t, kind, coded, target, weights.is_none() ? nullptr : w.data(), weights, all, "user_set_cols");
    py::tuple results = py::reinterpret_borrow<py::object>(self).attr("_set_cols")(
        X.attr("__getitem__")(fixed), target, weights, fit_args, remaining);
    const char* attrs[] = {"in_vars", "estimator_", "perf", "coef", "del_reasons", "step_proc"};
    for (int k = 0; k < 6; ++k) self.attr(attrs[k]) = results[k];
    set_results_of_model(self, results[1]);
    self.attr("_report")();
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
        d.y_val_given = d.y_given;
        d.y_val_name = d.y.attr("name");
        d.w_val.reset();
        if (!sample_weight_val.is_none()) {
            py::object weights = aligned_rows(sample_weight_val, X, "sample_weight_val", "X", kRowPairing);
            d.w_val = checked_weights(weights, "sample_weight_val", stepwise::kFitWeights);
            d.w_val_name = row_argument(weights, "sample_weight_val");
        } else if (!d.w.is_none()) {
            d.w_val = as_f64(d.w, "sample_weight_val");
            d.w_val_name = row_argument(d.w, "sample_weight");
        }
        d.val_args = py::reinterpret_borrow<py::object>(val_args);
    } else {
        py::object weights = py::reinterpret_borrow<py::object>(sample_weight_val);
        const bool training_weights = weights.is_none() && is_frame(X_val) &&
                                      py::bool_(X_val.attr("index").attr("equals")(X.attr("index")));
        if (training_weights) weights = py::reinterpret_borrow<py::object>(sample_weight);
        set_validation(d, self, X_val, y_val, weights, val_args, true);
        if (training_weights && d.w_val) d.w_val_name = row_argument(d.w, "sample_weight");
    }
    // A scorer that ranks or compares the validation rows needs both classes
    // among them; the information criteria do not read them.
    py::object measure = self.attr("measure");
    if (d.kind == Kind::Logistic && !stepwise::is_criterion(measure))
        require_both_classes(d.y_val, d.y_val_given, X_val.is_none() ? "y" : "y_val",
                             d.w_val ? d.w_val->data() : nullptr, d.w_val_name, DataRole::validation, measure);
    // A scorer judges rows of both classes: a share or count that keeps
    // fewer than two validation rows leaves no candidate measurable, and the
    // search would end at once with an empty model.
    if (stepwise::is_criterion(measure)) return;
    py::object frac = self.attr("measure_frac");
    const std::optional<long long> kept = stepwise::measure_count(frac, d.val.rows);
    if (kept && *kept > -2 && *kept < 2)
        raise(PyExc_ValueError, msgf("4837", py::repr(frac), *kept < 0 ? -*kept : *kept, d.val.rows, measure));
}

// ---------------------------------------------------------------- the rounds

// One step's winner: the variable (None: none admissible) and its model's measure.
struct Chosen {
    py::object col = py::none();
    double perf = 0.0;
};

// The steps of a search: the forward step from the model `in_vars` over the
// candidates `out_vars`, the backward step on `in_vars`.
struct Steps {
    std::function<Chosen(double, const py::list&, const py::list&)> add;
    std::function<Chosen(double, const py::list&)> remove;
};

struct Round {
    py::list records;
    py::dict record;
    long long number = 0;

    void close() { records.append(stepwise::record_series(record)); }

    void describe(const char* key, std::size_t count) {
        record[msg("Description of the round")] = msgf(key, count);
    }
    void stop(const char* line, const char* description, std::size_t count) {
        py::print(msgf(line, number, count));
        describe(description, count);
        close();
    }
};

// The rounds, from the model `in_vars` (changed in place) of measure
// `curr_perf`; returns the round table's records and the last measure.
py::list run_rounds(const Steps& steps, const py::list& columns, py::list& in_vars, double& curr_perf,
                    py::handle fea_cnt, py::handle measure) {
    Round round;
    for (;;) {
        round.record = py::dict();
        ++round.number;
        round.record[msg("Round")] = py::int_(round.number);
        if (compare(py::int_(in_vars.size()), fea_cnt, Py_GE)) {
            round.stop("0084", "0085", in_vars.size());
            break;
        }
        py::list out_vars;
        for (py::handle col : columns) {
            if (!in_vars.contains(col)) out_vars.append(col);
        }
        if (out_vars.empty()) {
            round.stop("0086", "0087", in_vars.size());
            break;
        }
        Chosen added = steps.add(curr_perf, in_vars, out_vars);
        if (added.col.is_none()) {
            if (in_vars.empty()) {
                round.stop("0092", "0093", in_vars.size());
            } else {
                round.stop("0097", "0098", in_vars.size());
            }
            break;
        }
        in_vars.append(added.col);
        curr_perf = added.perf;
        py::print(msgf("0088", round.number, added.col));
        round.record[msg("0089")] = added.col;

        Chosen removed = steps.remove(curr_perf, in_vars);
        if (!removed.col.is_none()) {
            in_vars.attr("remove")(removed.col);
            curr_perf = removed.perf;
            round.record[msg("0091")] = removed.col;
            py::print(msgf("0094", round.number, removed.col));
        }
        py::str text = stepwise::measure_text(measure, curr_perf);
        round.record[msg("0099")] = text;
        py::print(msgf("0100", round.number, text));
        py::print(msgf("0101", round.number, in_vars));
        round.record[msg("0102")] = stepwise::joined_names(in_vars);
        if (compare(py::int_(in_vars.size()), fea_cnt, Py_EQ)) {
            round.stop("0103", "0104", in_vars.size());
            break;
        }
        if (in_vars.size() == columns.size()) {
            round.stop("0105", "0106", in_vars.size());
            break;
        }
        py::print(msgf("0107", round.number, in_vars.size()));
        round.record[msg("Description of the round")] = msgf("0107", round.number, in_vars.size());
        round.close();
        py::print("       ", std::string(50, '.'));
    }
    return round.records;
}

Chosen chosen_of(py::handle result) {
    auto [col, perf] = py::reinterpret_borrow<py::object>(result).cast<std::pair<py::object, py::object>>();
    Chosen c;
    c.col = col;
    if (!col.is_none()) c.perf = py::float_(perf).cast<double>();
    return c;
}

// The inputs of the plain calls: the frames as given, the training target
// and weights on X's rows, the validation target coded for the measure.
struct PlainInputs {
    py::object X, y, w, fit_args, X_val, y_val, w_val, val_args;
};

PlainInputs plain_inputs(const Data& d, py::handle X, py::handle y, py::handle fit_args, py::handle X_val,
                         py::handle val_args) {
    PlainInputs in;
    in.X = py::reinterpret_borrow<py::object>(X);
    in.y = training_target(y, X);
    in.w = d.w;
    in.fit_args = py::reinterpret_borrow<py::object>(fit_args);
    in.val_args = py::reinterpret_borrow<py::object>(val_args);
    py::object Series = pandas().attr("Series");
    in.X_val = X_val.is_none() ? in.X : py::reinterpret_borrow<py::object>(X_val);
    // The validation target and weights as the measure reads them: coded, on X_val's rows.
    in.y_val = Series(d.y_val, "index"_a = d.val.index, "name"_a = d.y_val_name);
    in.w_val = d.w_val ? Series(*d.w_val, "index"_a = d.val.index) : py::object(py::none());
    return in;
}

py::object fit(py::object self, py::object X, py::object y, py::object sample_weight, py::object fit_args,
               py::object X_val, py::object y_val, py::object sample_weight_val, py::object val_args) {
    stepwise::require_frame(X, "X");
    if (py::len(X) == 0 || py::len(X.attr("columns")) == 0) {
        py::print(msg("1178"));
        return py::none();
    }
    // The record workbook is written after the whole search: its path is judged first.
    stepwise::require_results_save(self.attr("results_save"));
    py::object fixed_setting = self.attr("user_set_cols");
    if (!fixed_setting.is_none() && !is_names(fixed_setting))
        raise(PyExc_ValueError, msgf("3300", "user_set_cols", py::repr(fixed_setting)));
    py::list fixed = names_or_none(self, "user_set_cols");
    if (!fixed.empty()) {
        if (!is_mapping(fit_args)) raise(PyExc_TypeError, msgf("3302", "fit_args", py::repr(fit_args)));
        return fixed_fit(self, X, y, sample_weight, fit_args, fixed);
    }
    check_settings(self, fit_args, val_args);
    stepwise::require_column_labels(X, "X", "X_group_format", self.attr("X_group_format"));

    OneBlasThread one_thread;
    Data d;
    set_training(d, self, X, y, sample_weight, fit_args);
    py::list forced = names_or_none(self, "user_save_cols");
    std::vector<std::size_t> forced_cols = d.columns_of(forced);
    {
        ArrayF64 w(0);
        if (!d.w.is_none()) w = as_f64(d.w, "sample_weight");
        check_training(d, d.kind, d.y, d.y_given, d.w.is_none() ? nullptr : w.data(), d.w, forced_cols,
                       "user_save_cols");
    }
    set_fit_validation(d, self, X, sample_weight, X_val, y_val, sample_weight_val, val_args);

    py::object columns = X.attr("columns");
    self.attr("_get_coef_pos_neg")(columns);
    self.attr("_update_cnt_in_group")(columns);

    // On the kernel while the estimator's methods and the module's services
    // are its own; the forced start is the same C++ work the own method does.
    const bool on_kernel = kernel_allowed(self, d.kind, fit_args, val_args);
    std::unique_ptr<KernelSearch> kernel;
    Rules r;
    py::list in_vars;
    double curr_perf = 0;
    Steps steps;
    PlainInputs plain;
    if (on_kernel) {
        Rules measure_only = read_rules(self, kMeasure);
        py::object forced_model;
        py::tuple start = save_cols_conflict(self, measure_only, d, forced_cols, forced_model);
        in_vars = start[0];
        curr_perf = start[1].cast<double>();
        r = read_rules(self, kAllRules);
        kernel = KernelSearch::make(r, d);
        if (kernel) {
            if (!forced_model.is_none()) kernel->set_current(forced_model);
            steps.add = [&](double perf, const py::list& in, const py::list& out) {
                Step s = kernel->add(perf, d.columns_of(in), d.columns_of(out));
                return s.col ? Chosen{d.names[*s.col], s.perf} : Chosen{};
            };
            steps.remove = [&](double perf, const py::list& in) {
                Step s = kernel->remove(perf, d.columns_of(in));
                return s.col ? Chosen{d.names[*s.col], s.perf} : Chosen{};
            };
        }
    }
    if (!kernel) {
        plain = plain_inputs(d, X, y, fit_args, X_val, val_args);
        if (!on_kernel) {
            py::tuple start = self.attr("_save_cols_conflict")(
                X.attr("__getitem__")(forced), plain.y, plain.w, plain.fit_args,
                plain.X_val.attr("__getitem__")(forced), plain.y_val, plain.w_val, plain.val_args);
            in_vars = start[0];
            curr_perf = start[1].cast<double>();
        }
        steps.add = [&](double perf, const py::list& in, const py::list& out) {
            return chosen_of(self.attr("_add_var")(perf, in, out, plain.X, plain.y, plain.w, plain.fit_args,
                                                   plain.X_val, plain.y_val, plain.w_val, plain.val_args));
        };
        steps.remove = [&](double perf, const py::list& in) {
            return chosen_of(self.attr("_rm_var")(perf, plain.X.attr("__getitem__")(in), plain.y, plain.w,
                                                  plain.fit_args, plain.X_val.attr("__getitem__")(in), plain.y_val,
                                                  plain.w_val, plain.val_args));
        };
    }

    py::list records = run_rounds(steps, d.names, in_vars, curr_perf, self.attr("fea_cnt"), self.attr("measure"));
    self.attr("step_proc") = stepwise::round_table(records);

    py::object selected = X.attr("__getitem__")(in_vars);
    py::object model, stand, reasons;
    if (kernel) {
        std::vector<std::size_t> in = d.columns_of(in_vars);
        // The final model and its twin are the statistics library's usual
        // fits, from its own start: their tables show its iterations. Where a
        // logistic fit's iterations run out short of the optimum (a column in
        // small units stalls the library's Newton steps), it is fitted again
        // from the optimum the kernel found.
        model = fit_frame(self, d.kind, selected, d.y, d.w, fit_args, false, false);
        stand = fit_frame(self, d.kind, selected, d.y, d.w, fit_args, true, false);
        const std::vector<double>& optimum = kernel->current();
        if (d.kind == Kind::Logistic && optimum.size() == in.size() + 1 &&
            (!library_converged(model) || !library_converged(stand))) {
            auto [plain_start, z_start] = stepwise::final_starts(d.train, in, optimum);
            if (!library_converged(model))
                model = fit_frame(self, d.kind, selected, d.y, d.w, fit_args, false, false, plain_start);
            if (!library_converged(stand))
                stand = fit_frame(self, d.kind, selected, d.y, d.w, fit_args, true, false, z_start);
        }
        self.attr("estimator_") = model;
        self.attr("in_vars") = in_vars;
        curr_perf = measure(r, d, model, in);
        kernel->set_current(model);
        reasons = kernel->reasons(self, curr_perf, in);
    } else {
        py::object fit_model = self.attr("_fit");
        model = fit_model(selected, plain.y, plain.w, plain.fit_args, false);
        self.attr("estimator_") = model;
        stand = fit_model(selected, plain.y, plain.w, plain.fit_args, true);
        self.attr("in_vars") = in_vars;
        py::object perf = self.attr("_perf")(model, plain.X_val.attr("__getitem__")(in_vars), plain.y_val,
                                             plain.w_val, plain.val_args);
        reasons = self.attr("_del_reasons")(perf, in_vars, plain.X, plain.y, plain.w, plain.fit_args, plain.X_val,
                                            plain.y_val, plain.w_val, plain.val_args);
    }
    self.attr("del_reasons") = stepwise::reason_series(reasons);
    auto [perf_table, coef_table] =
        self.attr("_estimator_summ")(model, stand).cast<std::pair<py::object, py::object>>();
    self.attr("perf") = perf_table;
    self.attr("coef") = coef_table;
    set_results_of_model(self, model);
    self.attr("_report")();
    return self;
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
