// Step 8, do_model: the stepwise logistic model of Wendrel fitted on the
// training set's WOE table, without the variables the filter removed, its
// candidate models measured on the validation set that measure_data_name
// names (the training set without one). The fitted estimator is `clf` and
// the step file 8_model.pkl; the estimator writes its record workbook
// 8_reg_mstep.xlsx. Computed or restored, the step then writes the model's
// verdict into the filter results: a removal reason for every candidate the
// model left out (none while user_set fixes the variables), a keep reason for
// every model variable without one.
#include "Brevant/brevant.hpp"

namespace quorvex::brevant {

namespace {

// The model's verdict in the filter results (in memory only).
void reason_pass(const py::object& self, const py::list& left_out, const py::object& in_model) {
    py::object user_set = self.attr("user_set");
    const bool fixed = !user_set.is_none() && py::len(user_set) > 0;
    if (!fixed) {
        py::object filtered_cols = self.attr("filtered_cols");
        py::object removed = msg("2022");
        for (py::handle var : left_out) {
            if (filtered_cols.contains(var))
                filtered_cols[var] = py::str(py::str(filtered_cols[var]) + py::str("\n") + py::str(removed));
            else
                filtered_cols[var] = removed;
        }
    }
    py::object used_cols = self.attr("used_cols");
    py::object kept = msg("2023");
    for (py::handle var : in_model)
        if (!used_cols.contains(var)) used_cols[var] = kept;
}

void reasons_of(const py::object& self, const py::object& clf) {
    reason_pass(self, py::list(clf.attr("del_reasons").attr("index")), clf.attr("in_vars"));
}

py::object removed_variables(const py::object& self) { return py::list(self.attr("filtered_cols").attr("keys")()); }

struct Validation {
    py::object X = py::none(), y = py::none(), weight = py::none();
};

// The validation inputs. Every data use is searched: the last use holding a
// data set of that name gives it.
Validation validation_inputs(const py::object& self, const py::object& train, const py::object& y) {
    Validation v;
    py::object measure_name = self.attr("measure_data_name");
    py::object weight_col = self.attr("measure_weight_col");
    if (measure_name.is_none()) {
        if (!weight_col.is_none())
            v.weight = noted([&] { return py::object(train[weight_col].attr("loc")[y.attr("index")]); },
                             [&] { return msgf("1026", self.attr("train_data_name"), weight_col); });
        return v;
    }
    bool found = false;
    py::object target = self.attr("y");
    for (py::handle use_item : self.attr("datas").attr("items")()) {
        py::object use = use_item[py::int_(0)];
        for (py::handle item : use_item[py::int_(1)].attr("items")()) {
            py::object data = item[py::int_(0)], table = item[py::int_(1)];
            if (!data.equal(measure_name)) continue;
            v.y = noted([&] { return py::object(table[target]); }, [&] { return msgf("1027", use, data, target); });
            v.X = noted([&] { return py::object(self.attr("woes")[use][data]); },
                        [&] { return msgf("1028", use, data); });
            v.X = without_columns(v.X.attr("loc")[v.y.attr("index")], removed_variables(self));
            if (!weight_col.is_none())
                v.weight = noted([&] { return py::object(table[weight_col]); },
                                 [&] { return msgf("1029", use, data, weight_col); });
            found = true;
            break;
        }
    }
    if (!found) raise(PyExc_ValueError, msgf("1030", measure_name));
    return v;
}

py::object fitted_model(const py::object& self, const py::object& number) {
    py::object model_data = name("MODEL_DATA");
    py::object train_name = self.attr("train_data_name");
    py::object train = self.attr("datas")[model_data][train_name];
    py::object y = train[self.attr("y")];
    py::object X = self.attr("woes")[model_data][train_name].attr("loc")[y.attr("index")];
    py::object fit_weight = py::none();
    py::object fit_weight_col = self.attr("fit_weight_col");
    if (!fit_weight_col.is_none())
        fit_weight = noted([&] { return py::object(train[fit_weight_col]); },
                           [&] { return msgf("1025", model_data, fit_weight_col); });
    py::object LogisticReg = module_attr("quorvex.Wendrel", "LogisticReg");
    X = without_columns(X, removed_variables(self));
    Validation val = validation_inputs(self, train, y);

    py::dict settings;
    const std::pair<const char*, const char*> keywords[] = {
        {"y_label", "y_label"},       {"user_save_cols", "user_save"},
        {"user_set_cols", "user_set"}, {"measure", "measure_index"},
        {"measure_frac", "measure_frac"}, {"pvalue_max", "pvalue_max"},
        {"vif_max", "vif_max"},       {"corr_max", "corr_max"},
        {"coef_sign", "coef_sign"},   {"default_coef_sign", "default_coef_sign"},
        {"X_group_format", "X_group_format"}, {"cnt_in_group", "cnt_in_group"},
        {"default_cnt_in_group", "default_cnt_in_group"}, {"fea_cnt", "fea_cnt"}};
    for (const auto& [keyword, setting] : keywords) settings[keyword] = self.attr(setting);
    settings["results_save"] = step_path(self, number, "_reg_mstep.xlsx");
    py::object estimator = LogisticReg(**settings);

    py::object clf = estimator.attr("fit")(X, y, "sample_weight"_a = fit_weight, "X_val"_a = val.X,
                                           "y_val"_a = val.y, "sample_weight_val"_a = val.weight);
    // No rows or no candidate left: nothing to keep, and the later steps need a model.
    if (clf.is_none())
        raise(PyExc_ValueError, msgf("3535", py::repr(train_name), py::len(X), py::list(X.attr("columns"))));
    return clf;
}

void do_model(py::object self) {
    Gate gate = step_gate(self, "MODEL_STEP", "0128", "0024");
    if (gate.mode == Mode::skip) return;
    py::str path = step_path(self, gate.number, "_model.pkl");
    if (gate.mode == Mode::restore) {
        self.attr("clf") = read_step_file(path);
        reasons_of(self, self.attr("clf"));
        return;
    }
    py::object clf = fitted_model(self, gate.number);
    self.attr("clf") = clf;
    write_step_file(path, clf);
    reasons_of(self, clf);
}

}  // namespace

void register_model_step(ClassBuilder& flow) {
    flow.def("do_model", &do_model,
             "Step 8: the stepwise logistic model (Wendrel.LogisticReg) on the training set's WOE table\n"
             "without the removed variables, measured on the set measure_data_name names (clf;\n"
             "8_model.pkl, 8_reg_mstep.xlsx); the model's removal and keep reasons go to filtered_cols\n"
             "and used_cols.");
}

}  // namespace quorvex::brevant
