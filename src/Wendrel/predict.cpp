// Prediction with a fitted estimator: the event probabilities of the
// logistic model as [1 - p, p] rows, the fitted values of the linear model.
#include "Wendrel/wendrel.hpp"

namespace quorvex::wendrel {

namespace {

py::object fitted_model(py::handle self) {
    if (!has_attr(self, "estimator_")) {
        py::str kind(py::type::of(self).attr("__name__"));
        PyErr_SetObject(PyExc_AttributeError, msgf("3291", kind).ptr());
        throw py::error_already_set();
    }
    return self.attr("estimator_");
}

// The model's predictions on the model variables of X (by name, in the
// model's order), one per row of X.
py::object predictions(py::handle self, py::handle X) {
    py::object model = fitted_model(self);
    stepwise::require_frame(X, "X");
    py::list names(model.attr("params").attr("index"));
    py::list variables;
    for (py::ssize_t k = 1; k < static_cast<py::ssize_t>(names.size()); ++k) variables.append(names[k]);
    py::object design = stepwise::with_constant(X.attr("__getitem__")(variables));
    return numpy().attr("asarray")(model.attr("predict")(design), "dtype"_a = "float64");
}

py::object predict_proba(py::object self, py::object X) {
    py::object p = predictions(self, X);
    return numpy().attr("column_stack")(py::make_tuple(py::float_(1.0) - p, p));
}

py::object predict(py::object self, py::object X) { return predictions(self, X); }

}  // namespace

void def_predict(ClassBuilder& logistic, ClassBuilder& linear) {
    logistic.def("predict_proba", &predict_proba, "X"_a,
                 "An array of one row per row of X: [1 - p, p], p the event probability. X holds\n"
                 "the model variables by name, in any order, among other columns.");
    linear.def("predict", &predict, "X"_a,
               "An array of the predicted value of every row of X. X holds the model variables\n"
               "by name, in any order, among other columns.");
}

}  // namespace quorvex::wendrel
