// Why each left-out variable stayed out: the final model refitted with it
// added, every check run, and each failed check turned into one text, in the
// order measure, p-value, sign, group, VIF, correlation. A column without
// spread is not refitted: its one reason says so.
#include "Wendrel/wendrel.hpp"

namespace quorvex::wendrel {

namespace {

py::dict del_reasons_method(py::object self, py::object curr_perf, py::object in_vars, py::object X, py::object y,
                            py::object sample_weight, py::object fit_args, py::object X_val, py::object y_val,
                            py::object sample_weight_val, py::object val_args) {
    Data d;
    Rules r = set_direct(d, self, X, y, sample_weight, fit_args, X_val, y_val, sample_weight_val, val_args);
    return all_reasons(self, r, d, curr_perf.cast<double>(), d.columns_of(in_vars));
}

py::list del_one_reasons_method(py::object self, py::object curr_perf, py::object to_col, py::object in_vars,
                                py::object X, py::object y, py::object sample_weight, py::object fit_args,
                                py::object X_val, py::object y_val, py::object sample_weight_val,
                                py::object val_args) {
    Data d;
    Rules r = set_direct(d, self, X, y, sample_weight, fit_args, X_val, y_val, sample_weight_val, val_args);
    py::list one;
    one.append(to_col);
    return one_reasons(self, r, d, curr_perf.cast<double>(), d.columns_of(one).front(), d.columns_of(in_vars));
}

}  // namespace

py::list one_reasons(py::handle self, Rules& r, Data& d, double curr_perf, std::size_t col,
                     const std::vector<std::size_t>& in) {
    py::list reasons;
    if (d.constant[col]) {
        reasons.append(msg("3281"));
        return reasons;
    }
    std::vector<std::size_t> cols{col};
    cols.insert(cols.end(), in.begin(), in.end());
    CheckRecord rec = noted(
        [&] {
            py::object model = fit_columns(d, cols);
            return run_checks(r, d, model, cols, curr_perf, true);
        },
        [&] { return msgf("0110", d.names[col], d.labels_of(in)); });
    if (!*rec.perf) {
        if (regression::is_criterion(r.measure)) {
            reasons.append(msgf("0076", r.measure, -rec.perf_value, -curr_perf));
        } else {
            reasons.append(msgf("0077", r.measure, rec.perf_value, curr_perf));
        }
    }
    if (!*rec.pvalue) reasons.append(msgf("0080", self.attr("pvalue_max")));
    if (!*rec.sign) reasons.append(msg("0081"));
    if (!*rec.group) reasons.append(msg("0154"));
    if (!*rec.vif) reasons.append(msgf("0078", rec.vif_value, self.attr("vif_max")));
    if (!*rec.corr) reasons.append(msgf("0079", rec.corr_value, self.attr("corr_max")));
    if (reasons.empty()) reasons.append(msg("0140"));
    return reasons;
}

py::dict all_reasons(py::handle self, Rules& r, Data& d, double curr_perf, const std::vector<std::size_t>& in) {
    std::vector<char> inside(d.train.cols, 0);
    for (std::size_t c : in) inside[c] = 1;
    py::dict out;
    for (std::size_t j = 0; j < d.train.cols; ++j) {
        if (!inside[j]) out[d.names[j]] = one_reasons(self, r, d, curr_perf, j, in);
    }
    return out;
}

void def_reasons(ClassBuilder& base) {
    base.def("_del_one_reasons", &del_one_reasons_method, "curr_perf"_a, "to_col"_a, "in_vars"_a, "X"_a, "y"_a,
             "sample_weight"_a, "fit_args"_a, "X_val"_a, "y_val"_a, "sample_weight_val"_a, "val_args"_a,
             "The reasons why to_col stays out of the model on in_vars: one text per check\n"
             "that the model with it added fails, or the text that every check passes.");
    base.def("_del_reasons", &del_reasons_method, "curr_perf"_a, "in_vars"_a, "X"_a, "y"_a, "sample_weight"_a,
             "fit_args"_a, "X_val"_a, "y_val"_a, "sample_weight_val"_a, "val_args"_a,
             "Every column of X outside in_vars -> the reasons why it stays out, in column order.");
}

}  // namespace quorvex::wendrel
