// diff(best, cur, Xr, Xl): the mean, over the rows by position, of the
// distance between the event probability the best model gives a row of Xr
// and the one the current model gives the same row of Xl. Each model sees its
// own variables; one its table lacks counts as WOE 0.
#include <cmath>
#include <utility>

#include "common/toolkit.hpp"

namespace quorvex::quillon {

namespace {

py::str type_name(py::handle obj) { return py::str(py::type::handle_of(obj).attr("__name__")); }

// The variables a fitted estimator reads: a statsmodels result's params
// labels after the constant, a scikit-learn model's feature_names_in_.
py::list model_variables(const py::object& estimator) {
    py::list vars;
    if (has_attr(estimator, "params")) {
        py::object params = estimator.attr("params");
        if (!has_attr(params, "index")) return vars;
        for (py::handle label : params.attr("index")) {
            if (py::isinstance<py::str>(label) && py::str(label).equal(py::str("const"))) continue;
            vars.append(label);
        }
        return vars;
    }
    py::object names = attr_or(estimator, "feature_names_in_", py::none());
    if (!names.is_none())
        for (py::handle label : names) vars.append(label);
    return vars;
}

// The event probability model.estimator_ gives every row of T, by position.
ArrayF64 probabilities(const py::object& model, const py::object& T, const char* which) {
    if (!has_attr(model, "estimator_")) raise(PyExc_ValueError, msgf("3605", which, type_name(model)));
    py::object estimator = model.attr("estimator_");
    py::object columns = T.attr("columns");
    py::list missing;
    for (py::handle v : model_variables(estimator))
        if (!columns.contains(v)) missing.append(v);
    py::object table = T;
    if (py::len(missing) > 0) {
        py::list all(columns.attr("tolist")());
        for (py::handle v : missing) all.append(v);
        table = T.attr("reindex")("columns"_a = all, "fill_value"_a = 0.0);
    }
    py::object p = service("quorvex.Quillon", "predict_proba")(estimator, table);
    ArrayF64 values = as_f64(p, which);
    require_length(values.size(), which, py::len(T), "its table");
    return values;
}

double diff(py::object best, py::object cur, py::object Xr, py::object Xl) {
    for (auto [table, what] : {std::pair{Xr, "Xr"}, std::pair{Xl, "Xl"}})
        if (!is_frame(table)) raise(PyExc_ValueError, msgf("3606", what, type_name(table)));
    if (py::len(Xr) != py::len(Xl)) raise(PyExc_ValueError, msgf("3607", py::len(Xr), py::len(Xl)));
    ArrayF64 p_best = probabilities(best, Xr, "best");
    ArrayF64 p_cur = probabilities(cur, Xl, "cur");
    const double *a = p_best.data(), *b = p_cur.data();
    const auto n = static_cast<std::size_t>(p_best.size());
    py::gil_scoped_release release;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += std::fabs(a[i] - b[i]);
    return sum / static_cast<double>(n);
}

}  // namespace

void register_diff(py::module_& m) {
    m.def("diff", &diff, "best"_a, "cur"_a, "Xr"_a, "Xl"_a,
          "The mean over the rows, by position, of |P(best, Xr) - P(cur, Xl)|, P being the event\n"
          "probability of Tool.predict_proba with the model's estimator_: how far the current model\n"
          "(on the WOE values under the previous bins) lies from the best one (under the best bins).\n"
          "A model variable its table lacks counts as WOE 0. Between 0 and 1; smaller is closer.");
}

}  // namespace quorvex::quillon
