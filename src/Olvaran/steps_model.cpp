// The filter and model steps of every iteration, on the synthetic set. The
// filter drops the filters that compare data sets, points every other filter
// at the synthetic set, folds the pre-filter's results in and applies the
// user rules. The model step fits Wendrel's stepwise LogisticReg on the
// synthetic set's WOE table, the set serving as its own validation set, and
// records the model's verdicts in the filter results.
#include "Olvaran/olvaran.hpp"

namespace quorvex::olvaran {

namespace {

bool fore_filter_on(const py::object& self) {
    py::object fore = self.attr("fore_filters");
    return !fore.is_none() && py::len(fore) > 0;
}

void do_filter(py::object self) {
    announce("do_filter");
    py::object filters = self.attr("filters"), chosen = self.attr("filter_data_names");
    for (py::handle dropped : service("REJ_DEL_FILTERS")) {
        if (filters.contains(dropped)) filters.attr("__delitem__")(dropped);
        if (chosen.contains(dropped)) chosen.attr("__delitem__")(dropped);
    }
    for (py::handle filter : filters) {
        py::list synthetic;
        synthetic.append(service("SYN_DATA_NAME"));
        chosen[filter] = synthetic;
    }
    py::object result = service("Filters")(self, false, true);
    const bool fore = fore_filter_on(self);
    self.attr("col_indices") = result.attr("col_indices");
    if (fore) flows::merge_indicators(self.attr("col_indices"), self.attr("fore_col_indices"));
    self.attr("filtered_cols") = result.attr("filtered_cols");
    if (fore) flows::merge_reasons(self.attr("filtered_cols"), self.attr("fore_filtered_cols"));
    self.attr("filters_middle_data") = result.attr("filters_middle_data");

    service("user_del")(self);
    self.attr("used_cols") = py::dict();
    service("user_save")(self);
    for (const char* rule : {"user_set", "user_del_groups", "user_save_groups"}) service(rule)(self, "is_rej"_a = true);
}

// The synthetic set's column of a weight role: the configured column when
// the set has it, else the role's default column (the synthetic set names a
// role after its default when the training set lacks the configured column).
py::object weight_of(const py::object& self, const py::object& syn, const char* setting, const char* fallback) {
    py::object col = self.attr(setting);
    if (col.is_none() || !syn.attr("columns").contains(col)) col = service(fallback);
    return syn[col];
}

void do_model(py::object self) {
    announce("do_model");
    py::object use = service("REJ_DATA"), syn_name = service("SYN_DATA_NAME");
    py::object syn = self.attr("datas")[use][syn_name];
    py::object y = syn[self.attr("y")];
    py::object X = self.attr("woes")[use][syn_name].attr("loc")[y.attr("index")];
    py::object fit_weight = weight_of(self, syn, "fit_weight_col", "SYN_FIT_WEIGHT_COL_DEFAULT");
    py::object measure_weight = weight_of(self, syn, "measure_weight_col", "SYN_MEASURE_WEIGHT_COL_DEFAULT");
    flows::require_kept_variables(self, X);
    X = flows::without_columns(X, py::list(self.attr("filtered_cols").attr("keys")()));

    py::object LogisticReg = service("quorvex.Wendrel", "LogisticReg");
    py::dict settings = flows::stepwise_settings(self);
    settings["results_save"] = rej_path(self, kRecordWorkbook);
    py::object estimator = LogisticReg(self.attr("y_label"), **settings);
    // Rows without a weight (accepted rows whose weight is missing) count
    // nowhere: not in the fit, not in the measure.
    flows::FitData d = flows::weighted_fit_data({X, y, fit_weight, py::none(), py::none(), measure_weight});
    py::object clf = estimator.attr("fit")(d.X, d.y, "sample_weight"_a = d.w, "X_val"_a = d.X_val, "y_val"_a = d.y_val,
                                           "sample_weight_val"_a = d.w_val);
    // No row or no variable left to fit: no model to judge the iteration by.
    if (clf.is_none()) {
        const long ite = current_iteration(self);
        if (ite > 0) raise(PyExc_ValueError, msgf("3601", syn_name, ite, py::len(X.attr("columns"))));
        raise(PyExc_ValueError, msgf("3603", syn_name, py::len(X.attr("columns"))));
    }
    self.attr("clf") = clf;
    flows::model_reasons(self, py::list(clf.attr("del_reasons").attr("index")), clf.attr("in_vars"));
}

}  // namespace

void register_model_steps(ClassBuilder& rej) {
    rej.def("do_filter", &do_filter,
            "The variable filter on the synthetic set through Filter (big_ivCoV and big_psi dropped, every\n"
            "other filter evaluated on __synData), the pre-filter's indicators and reasons folded in and\n"
            "the user rules applied (col_indices, filtered_cols, filters_middle_data, used_cols).");
    rej.def("do_model", &do_model,
            "The stepwise logistic model (Wendrel.LogisticReg) on the synthetic set's WOE table without the\n"
            "removed variables, with its fit and measure weights, rows without one left out of the fit or\n"
            "the measure (clf; rej_reg_mstep.xlsx); the model's\n"
            "removal and keep reasons go to filtered_cols and used_cols.");
}

}  // namespace quorvex::olvaran
