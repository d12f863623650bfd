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
#include "flows/flows.hpp"

namespace quorvex::brevant {

namespace {

void reasons_of(const py::object& self, const py::object& clf) {
    flows::model_reasons(self, py::list(clf.attr("del_reasons").attr("index")), clf.attr("in_vars"));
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
    if (!found) raise_unknown_name(msgf("1030", measure_name));
    return v;
}

py::object fitted_model(const py::object& self, const py::object& number) {
    py::object model_data = service("MODEL_DATA");
    py::object train_name = self.attr("train_data_name");
    py::object train = self.attr("datas")[model_data][train_name];
    py::object y = train[self.attr("y")];
    py::object X = self.attr("woes")[model_data][train_name].attr("loc")[y.attr("index")];
    py::object fit_weight = py::none();
    py::object fit_weight_col = self.attr("fit_weight_col");
    if (!fit_weight_col.is_none())
        fit_weight = noted([&] { return py::object(train[fit_weight_col]); },
                           [&] { return msgf("1025", model_data, fit_weight_col); });
    flows::require_kept_variables(self, X);
    py::object LogisticReg = service("quorvex.Wendrel", "LogisticReg");
    X = without_columns(X, removed_variables(self));
    Validation val = validation_inputs(self, train, y);

    py::dict settings;
    settings["y_label"] = self.attr("y_label");
    for (auto item : flows::stepwise_settings(self)) settings[item.first] = item.second;
    settings["results_save"] = step_path(self, number, "_reg_mstep.xlsx");
    py::object estimator = LogisticReg(**settings);

    // Rows without a weight count nowhere: not in the fit, not in the measure.
    flows::FitData d = flows::weighted_fit_data({X, y, fit_weight, val.X, val.y, val.weight});
    // The fit ends by replacing the record workbook: the step's mark, its
    // step file, is taken away (by the gate) as the workbook takes its name,
    // and written again after it.
    py::object clf = estimator.attr("fit")(d.X, d.y, "sample_weight"_a = d.w, "X_val"_a = d.X_val, "y_val"_a = d.y_val,
                                           "sample_weight_val"_a = d.w_val);
    // No rows or no candidate left: nothing to keep, and the later steps need a model.
    if (clf.is_none())
        raise(PyExc_ValueError, msgf("3535", py::repr(train_name), py::len(d.X), py::list(d.X.attr("columns"))));
    return clf;
}

void do_model(py::object self) {
    Gate gate = step_gate(self, "MODEL_STEP", "0128", "0024");
    if (gate.mode == Mode::skip) return;
    py::str path = step_path(self, gate.number, "_model.pkl");
    if (gate.mode == Mode::restore) {
        self.attr("clf") = restore_step(self, gate.number, "_model.pkl", flows::Kept::model);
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
             "without the removed variables, measured on the set measure_data_name names (rows without a\n"
             "fit weight left out of the fit, rows without a measure weight out of the measure; clf;\n"
             "8_model.pkl, 8_reg_mstep.xlsx); the model's removal and keep reasons go to filtered_cols\n"
             "and used_cols.");
}

}  // namespace quorvex::brevant
