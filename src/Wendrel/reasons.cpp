// Why each left-out variable stayed out: the final model refitted with it
// added, every check run, and each failed check turned into one text, in the
// order measure, p-value, sign, group, VIF, correlation. A column without
// spread is not refitted, nor a set of columns a singular fit would take:
// the one reason says so.
#include "Wendrel/wendrel.hpp"

namespace quorvex::wendrel {

namespace {

// True only when the record's value under key equals False; any other value counts as passed, and
// a key missing from the record raises KeyError from the dict lookup.
bool failed(py::handle record, const char* key) {
    py::object outcome = py::reinterpret_borrow<py::dict>(record)[key];
    return outcome.equal(py::bool_(false));
}

// The texts of a check record made by self._check (a dict).
py::list record_texts(py::handle self, py::handle record, py::handle curr_perf) {
    py::list reasons;
    py::object measure = self.attr("measure");
    if (failed(record, "check_perf")) {
        py::object perf = record["perf"];
        if (stepwise::is_criterion(measure)) {
            // With an information criterion the measure is minus AIC or BIC, so both values are
            // negated to show the criterion itself: a perf of -120.5 against a curr_perf of -118.0
            // is reported as 120.5 against 118.0.
            reasons.append(msgf("0076", measure, -perf, -py::reinterpret_borrow<py::object>(curr_perf)));
        } else {
            reasons.append(msgf("0077", measure, perf, curr_perf));
        }
    }
    if (failed(record, "check_pvalue")) reasons.append(msgf("0080", self.attr("pvalue_max")));
    if (failed(record, "check_sign")) reasons.append(msg("0081"));
    if (failed(record, "check_group")) reasons.append(msg("0154"));
    if (failed(record, "check_vif")) reasons.append(msgf("0078", record["vif_max"], self.attr("vif_max")));
    if (failed(record, "check_corr")) reasons.append(msgf("0079", record["corr_max"], self.attr("corr_max")));
    // No check failed, so the single text says that every check passes.
    if (reasons.empty()) reasons.append(msg("0140"));
    return reasons;
}

py::list one_reason(const char* key) {
    py::list reasons;
    reasons.append(msg(key));
    return reasons;
}

// ---------------------------------------------------------------- methods

py::list del_one_reasons_method(py::object self, py::object curr_perf, py::object to_col, py::object in_vars,
                                py::object X, py::object y, py::object sample_weight, py::object fit_args,
                                py::object X_val, py::object y_val, py::object sample_weight_val,
                                py::object val_args) {
    // to_col goes first, so it is column 0 of X1 and X_val1; the spread test below reads
    // d.constant[0] for that reason.
    py::list cols;
    cols.append(to_col);
    for (py::handle col : in_vars) cols.append(col);
    py::object X1 = X.attr("__getitem__")(cols);
    py::object X_val1 = X_val.attr("__getitem__")(cols);
    return noted(
        [&]() -> py::list {
            Data d;
            set_columns(d, X1);
            // The weights are paired with X1's rows before the spread test, so a weighted column
            // is judged on the rows it is fitted on.
            d.w = aligned_rows(sample_weight, X1, "sample_weight", "X", kRowPairing);
            ArrayF64 weights(0);
            if (!d.w.is_none()) weights = as_f64(d.w, "sample_weight");
            d.constant = stepwise::constant_columns(d.train, d.w.is_none() ? nullptr : weights.data());
            // A candidate with no spread is never fitted; it gets this one reason instead.
            if (d.constant[0]) return one_reason("3281");
            // Every column index, 0 to cols-1: the dependence test covers to_col together with all
            // of in_vars, so a fit that would be singular is never attempted.
            std::vector<std::size_t> all(d.train.cols);
            for (std::size_t j = 0; j < all.size(); ++j) all[j] = j;
            if (singular_columns(d, all)) return one_reason("3800");
            // _fit and _check are looked up on self, so a subclass's own versions run; the final
            // true asks _check to run every check instead of stopping at the first failure.
            py::object model = self.attr("_fit")(X1, y, sample_weight, fit_args);
            py::object record =
                self.attr("_check")(curr_perf, model, X1, X_val1, y_val, sample_weight_val, val_args, true);
            return record_texts(self, record, curr_perf);
        },
        [&] { return msgf("0110", to_col, in_vars); });
}

py::dict del_reasons_method(py::object self, py::object curr_perf, py::object in_vars, py::object X, py::object y,
                            py::object sample_weight, py::object fit_args, py::object X_val, py::object y_val,
                            py::object sample_weight_val, py::object val_args) {
    // Looked up once through self, so an overriding _del_one_reasons is the one called for every
    // column.
    py::object one = self.attr("_del_one_reasons");
    py::dict out;
    // The columns are visited in X's order, and the dict keeps that order; columns found in
    // in_vars are skipped.
    for (py::handle col : X.attr("columns")) {
        if (py::bool_(in_vars.attr("__contains__")(col))) continue;
        out[col] = one(curr_perf, col, in_vars, X, y, sample_weight, fit_args, X_val, y_val, sample_weight_val,
                       val_args);
    }
    return out;
}

}  // namespace

// The kernel's counterpart of record_texts, in the same order. Each optional in rec is
// dereferenced, so every one must hold a value, as a run with every check enabled gives.
py::list reason_texts(py::handle self, const Rules& r, const CheckRecord& rec, double curr_perf) {
    py::list reasons;
    if (!*rec.perf) {
        if (stepwise::is_criterion(r.measure)) {
            // Same negation as for the record: the criterion is shown, not its negative.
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

// col and in are column indexes into d; col goes first in cols, as to_col does in the plain
// method.
py::list one_reasons(py::handle self, Rules& r, Data& d, double curr_perf, std::size_t col,
                     const std::vector<std::size_t>& in) {
    // The spread test runs before noted and before any fit, exactly as in the plain method.
    if (d.constant[col]) return one_reason("3281");
    std::vector<std::size_t> cols{col};
    cols.insert(cols.end(), in.begin(), in.end());
    return noted(
        [&] {
            // A linearly dependent set of columns is reported instead of fitted.
            if (singular_columns(d, cols)) return one_reason("3800");
            py::object model = fit_columns(d, cols);
            // run_checks is called with every check enabled, and its record is turned into texts
            // against the same curr_perf.
            return reason_texts(self, r, run_checks(r, d, model, cols, curr_perf, true), curr_perf);
        },
        [&] { return msgf("0110", d.names[col], d.labels_of(in)); });
}

// Both methods go on the base class, so the logistic and the linear estimators share them.
void def_reasons(ClassBuilder& base) {
    base.def("_del_one_reasons", &del_one_reasons_method, "curr_perf"_a, "to_col"_a, "in_vars"_a, "X"_a, "y"_a,
             "sample_weight"_a, "fit_args"_a, "X_val"_a, "y_val"_a, "sample_weight_val"_a, "val_args"_a,
             "The reasons why to_col stays out of the model on in_vars (self._fit, then\n"
             "self._check with check_all): one text per check that the model with it added\n"
             "fails, or the text that every check passes; a column without spread, or one\n"
             "with which the columns would be linearly dependent, gets that one reason.");
    base.def("_del_reasons", &del_reasons_method, "curr_perf"_a, "in_vars"_a, "X"_a, "y"_a, "sample_weight"_a,
             "fit_args"_a, "X_val"_a, "y_val"_a, "sample_weight_val"_a, "val_args"_a,
             "Every column of X outside in_vars -> the reasons why it stays out, in column\n"
             "order (self._del_one_reasons each).");
}

}  // namespace quorvex::wendrel
