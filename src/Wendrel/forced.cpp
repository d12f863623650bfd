// Forced variables: the model of the forced variables alone decides which of
// them the checks leave out of the VIF, p-value and sign tests (those already
// breaking a limit there), raises group quotas to the forced count of each
// group, and gives the search its start list and start measure.
#include <limits>

#include "Wendrel/wendrel.hpp"

namespace quorvex::wendrel {

namespace {

// A new list of the forced variables (None: none).
py::list forced_list(py::handle self) {
    py::object forced = self.attr("user_save_cols");
    if (forced.is_none()) return py::list();
    PyObject* copy = PySequence_List(forced.ptr());
    if (!copy) throw py::error_already_set();
    return py::reinterpret_steal<py::list>(copy);
}

// Each listed group's quota becomes at least its number of forced variables.
void raise_quotas(py::handle self, const py::list& forced) {
    py::object quotas = self.attr("cnt_in_group");
    if (self.attr("X_group_format").is_none() || quotas.is_none() || py::len(quotas) == 0) return;
    py::object parse = service("parse_x_group"), gsplit = self.attr("gsplit"), gindex = self.attr("gindex");
    py::dict counts;
    for (py::handle col : forced) {
        py::object group = parse(col, gsplit, gindex);
        if (group.is_none() || !quotas.contains(group)) continue;
        py::int_ count(counts.contains(group) ? counts[group].cast<long long>() + 1 : 1);
        counts[group] = count;
        if (count > quotas[group]) quotas[group] = count;
    }
}

// The three exemption lists from the forced variables' model (its factors
// `factors` of the columns `names`, null when vif_max is None), and the
// quotas raised.
void set_exemptions(py::handle self, py::handle model, const std::vector<double>* factors, py::handle names,
                    const py::list& forced) {
    py::object vif_max = self.attr("vif_max"), pvalue_max = self.attr("pvalue_max");
    stepwise::Params p = stepwise::read_params(model, !pvalue_max.is_none());
    stepwise::Exemptions e =
        stepwise::forced_exemptions(p, factors, names, vif_max, pvalue_max, self.attr("coef_sign"));
    self.attr("given_large_vif_cols") = e.vif;
    self.attr("given_large_pvalue_cols") = e.pvalue;
    self.attr("coef_incorret_cols") = e.sign;
    raise_quotas(self, forced);
}

// The VIF factors of the forced columns `cols` of the data and the labels
// they belong to: the kernel's while the module's VIF is its own, else the
// table of the VIF that replaced it.
std::pair<std::vector<double>, py::list> factors_of(Data& d, const std::vector<std::size_t>& cols) {
    py::object vif = replaced_vif();
    if (vif.is_none()) {
        py::list labels = d.labels_of(cols);
        py::gil_scoped_release free;
        return {d.corr->complete() ? core::vif(*d.corr, cols) : core::vif_complete_rows(*d.corr, cols), labels};
    }
    py::object table = vif(d.X.attr("__getitem__")(d.labels_of(cols)));
    ArrayF64 values = as_f64(table[py::str("VIF Factor")], "VIF Factor");
    return {std::vector<double>(values.data(), values.data() + values.size()), py::list(table.attr("index"))};
}

void reset_exemptions(py::handle self) {
    self.attr("given_large_vif_cols") = py::list();
    self.attr("given_large_pvalue_cols") = py::list();
    self.attr("coef_incorret_cols") = py::list();
}

// The plain calls: the model by self._fit, its measure by self._perf.
py::tuple save_cols_conflict_method(py::object self, py::object X, py::object y, py::object sample_weight,
                                    py::object fit_args, py::object X_val, py::object y_val,
                                    py::object sample_weight_val, py::object val_args) {
    reset_exemptions(self);
    py::list forced = forced_list(self);
    if (forced.empty()) return py::make_tuple(py::list(), -std::numeric_limits<double>::infinity());
    py::object model = noted(
        [&] {
            py::object fitted = self.attr("_fit")(X, y, sample_weight, fit_args);
            std::pair<std::vector<double>, py::list> factors;
            const bool vif = !self.attr("vif_max").is_none();
            if (vif) {
                Data d;
                set_columns(d, X);
                std::vector<std::size_t> cols(d.train.cols);
                for (std::size_t j = 0; j < cols.size(); ++j) cols[j] = j;
                factors = factors_of(d, cols);
            }
            set_exemptions(self, fitted, vif ? &factors.first : nullptr, factors.second, forced);
            return fitted;
        },
        [&] { return msgf("1083", forced); });
    return py::make_tuple(forced, self.attr("_perf")(model, X_val, y_val, sample_weight_val, val_args));
}

}  // namespace

py::tuple save_cols_conflict(py::handle self, Rules& r, Data& d, const std::vector<std::size_t>& cols,
                             py::object& model) {
    reset_exemptions(self);
    model = py::none();
    py::list forced = forced_list(self);
    if (forced.empty()) return py::make_tuple(py::list(), -std::numeric_limits<double>::infinity());
    model = noted(
        [&] {
            py::object fitted = fit_columns(d, cols);
            std::pair<std::vector<double>, py::list> factors;
            const bool vif = !self.attr("vif_max").is_none();
            if (vif) factors = factors_of(d, cols);
            set_exemptions(self, fitted, vif ? &factors.first : nullptr, factors.second, forced);
            return fitted;
        },
        [&] { return msgf("1083", forced); });
    return py::make_tuple(forced, measure(r, d, model, cols));
}

void def_forced(ClassBuilder& base) {
    base.def("_save_cols_conflict", &save_cols_conflict_method, "X"_a, "y"_a, "sample_weight"_a, "fit_args"_a,
             "X_val"_a, "y_val"_a, "sample_weight_val"_a, "val_args"_a,
             "Prepares the forced variables (user_save_cols) once per fit: sets the lists of\n"
             "those already breaking the VIF, p-value or sign rule in their own model\n"
             "(given_large_vif_cols, given_large_pvalue_cols, coef_incorret_cols), raises\n"
             "group quotas to their forced counts and returns (a copy of user_save_cols, the\n"
             "measure of their model), or ([], -inf) without forced variables.");
}

}  // namespace quorvex::wendrel
