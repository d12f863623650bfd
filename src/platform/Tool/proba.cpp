// Event probabilities of a fitted model, the weighted mean of a target, and
// one mapping expanded into a row.
#include "core/mean.hpp"
#include "platform/Tool/tool.hpp"

namespace quorvex::tool {

namespace {

py::str type_name(py::handle obj) { return py::str(py::type::handle_of(obj).attr("__name__")); }

// Σ y·w / Σ w in row order (the plain mean when w is None); rows with a
// missing value or weight are left out. Weights given as a Series line up
// with y by row label, anything else by position.
double mean_weight(py::object y, py::object w) {
    py::object s = as_series(y);
    ArrayF64 values = as_f64(s, "y");
    ArrayF64 weights = row_weights(w, s);
    const double* wp = w.is_none() ? nullptr : weights.data();
    const auto n = static_cast<std::size_t>(values.size());
    py::gil_scoped_release free;
    return core::weighted_mean(values.data(), wp, n);
}

py::object parse_dict_col(py::object d) {
    py::object mapping_type = py::module_::import("collections.abc").attr("Mapping");
    if (!py::isinstance(d, mapping_type)) raise(PyExc_ValueError, msgf("3350", type_name(d)));
    py::object as_dict = PyDict_Check(d.ptr()) ? d : py::object(py::dict(d));
    // Values of every kind side by side (3 beside 0.75): each keeps its own
    // type, never made a float by its neighbours.
    return pandas().attr("Series")(as_dict, "dtype"_a = "object");
}

// A fitted scikit-learn classifier: the probability column of class 1; a
// model that learnt one class gives 1.0 when that class is 1, else 0.0.
py::object classifier_proba(const py::object& model, const py::object& X) {
    py::object proba = numpy().attr("asarray")(model.attr("predict_proba")(X), "dtype"_a = "float64");
    py::object classes = attr_or(model, "classes_", py::none());
    if (classes.is_none()) raise(PyExc_ValueError, msgf("3352", type_name(model)));
    py::list labels = numpy().attr("asarray")(classes, "dtype"_a = "object").attr("tolist")();
    py::object index = X.attr("index");
    if (labels.size() == 1) {
        const double p = py::object(labels[0]).equal(py::int_(1)) ? 1.0 : 0.0;
        return pandas().attr("Series")(p, "index"_a = index, "dtype"_a = "float64");
    }
    py::ssize_t column = -1;
    for (py::ssize_t i = 0; i < static_cast<py::ssize_t>(labels.size()); ++i)
        if (py::object(labels[i]).equal(py::int_(1))) column = i;
    if (column < 0) raise(PyExc_ValueError, msgf("3353", py::repr(labels)));
    py::object values = proba.attr("__getitem__")(py::make_tuple(py::slice(py::none(), py::none(), py::none()),
                                                                 py::int_(column)));
    return pandas().attr("Series")(values, "index"_a = index);
}

// A fitted statsmodels result: its prediction over X's columns named in
// params, with the constant "const" added when params holds one; the columns
// go over in the order of params.
py::object result_proba(const py::object& model, const py::object& X) {
    py::object params = model.attr("params");
    if (!has_attr(params, "index")) raise(PyExc_ValueError, msgf("3354", type_name(params)));
    py::list names = params.attr("index").attr("tolist")();
    py::list vars;
    bool constant = false;
    for (py::handle name : names) {
        if (py::isinstance<py::str>(name) && name.equal(py::str("const"))) {
            constant = true;
        } else {
            vars.append(name);
        }
    }
    py::object exog = X.attr("__getitem__")(vars);
    if (constant) {
        py::object add_constant = py::module_::import("statsmodels.tools.tools").attr("add_constant");
        exog = add_constant(exog, "has_constant"_a = "add").attr("__getitem__")(names);
    }
    ArrayF64 values = as_f64(model.attr("predict")(exog), "the model's prediction");
    return pandas().attr("Series")(values, "index"_a = X.attr("index"));
}

py::object predict_proba(py::object model, py::object X) {
    if (!is_frame(X)) raise(PyExc_ValueError, msgf("3340", "X", type_name(X)));
    if (has_attr(model, "predict_proba")) return classifier_proba(model, X);
    if (has_attr(model, "params") && has_attr(model, "predict")) return result_proba(model, X);
    raise(PyExc_ValueError, msgf("3352", type_name(model)));
}

}  // namespace

void register_proba(py::module_& m) {
    m.def("mean_weight", &mean_weight, "y"_a, "w"_a = py::none(),
          "Weighted mean sum(y * w) / sum(w), summed in row order; w None gives the plain mean.\n"
          "Rows with a missing value or weight are left out; NaN when no weight remains.");
    m.def("parse_dict_col", &parse_dict_col, "d"_a,
          "One mapping as a Series of objects: its keys as the index, in mapping order, its values as\n"
          "the data, each of its own type (an int stays an int beside floats).");
    m.def("predict_proba", &predict_proba, "model"_a, "X"_a,
          "Event probability of every row of the DataFrame X as a Series on X's row labels.\n"
          "A scikit-learn classifier gives its class-1 column (a model of one class gives 1.0 when\n"
          "that class is 1, else 0.0); a statsmodels result predicts from X's columns named in its\n"
          "params, with the constant 'const' added when params holds it.");
}

}  // namespace quorvex::tool
