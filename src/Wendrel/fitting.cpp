// Model fits: the logistic model (Logit, or a Binomial GLM with frequency
// weights when rows are weighted), the linear model (OLS, or WLS when
// weighted), optionally on z-scores, and the summary tables of a fit.
#include "Wendrel/wendrel.hpp"
#include "common/target.hpp"
#include "core/glmfit.hpp"

namespace quorvex::wendrel {

namespace {

// The message key of the note that noted attaches to a fit's work: one key for the logistic model,
// another for the linear.
const char* fit_note(Kind kind) { return kind == Kind::Logistic ? "1111" : "1112"; }

// One body serves both bound _fit methods, with the model kind fixed by the template argument. It
// always recodes y (the final true). py::bool_ turns any truthy Python object passed as
// standardized into a bool.
template <Kind kind>
py::object fit_method(py::object self, py::object X, py::object y, py::object sample_weight, py::object fit_args,
                      py::object standardized) {
    return fit_frame(self, kind, X, y, sample_weight, fit_args, py::bool_(standardized), true);
}

// Set by def_fitting before the two _fit bindings dereference it as their fit_args default. Until
// then it is null.
py::dict* no_fit_args = nullptr;

// The module's model services as they are now: Logit for unweighted rows, a
// GLM of the Binomial family (its default logit link) for weighted ones.
stepwise::ModelServices model_services(Kind kind) {
    stepwise::ModelServices services;
    // Only the services of the requested kind are filled; the others stay default-constructed.
    if (kind == Kind::Linear) {
        services.ols = service("OLS");
        services.wls = service("WLS");
    } else {
        services.logit = service("Logit");
        services.glm = service("GLM");
        services.binomial = service("families").attr("Binomial");
    }
    return services;
}

}  // namespace

// When y is a pandas Series, the recoded values are wrapped in a Series with the same index and
// name, so rows still line up with X by label. Any other y comes back as the bare array of codes.
py::object coded_target(py::handle y, py::handle y_label) {
    ArrayF64 codes = recode_target(y, y_label, service("trans_y"));
    if (!is_series(y)) return codes;
    return pandas().attr("Series")(codes, "index"_a = y.attr("index"), "name"_a = y.attr("name"));
}

// Both fit_args and the default dict shared by every _fit call stay unchanged: only the copy
// receives start_params. columns is used only to word the failure note.
py::object fit_design(Kind kind, py::handle design, py::handle y, py::handle w, py::handle fit_args,
                      py::handle columns, py::handle start) {
    return noted(
        [&] {
            py::dict given(py::reinterpret_borrow<py::object>(fit_args));
            // A new dict: py::dict of a dict shares it, and the start belongs to this fit alone.
            PyObject* copy = PyDict_Copy(given.ptr());
            if (!copy) throw py::error_already_set();
            py::dict extra = py::reinterpret_steal<py::dict>(copy);
            // The start is passed only to the logistic fit; a linear fit ignores it.
            if (!start.is_none() && kind == Kind::Logistic) extra["start_params"] = start;
            py::object model = stepwise::unfitted_model(kind, model_services(kind), y, design, w);
            // disp=False silences the library's optimizer output. Every key of fit_args becomes a
            // keyword of fit.
            return model.attr("fit")("disp"_a = false, **extra);
        },
        [&] { return msgf(fit_note(kind), py::reinterpret_borrow<py::object>(columns)); });
}

// The design takes the training block's columns cols, labelled by their names and indexed by the
// training rows, so y and w align with it.
py::object fit_columns(Data& d, const std::vector<std::size_t>& cols, py::handle start) {
    py::list labels = d.labels_of(cols);
    py::object design = stepwise::design_from_block(d.train, cols, labels, d.train.index);
    return fit_design(d.kind, design, d.y, d.w, d.fit_args, labels, start);
}

// mle_retvals["converged"] is preferred. Without it, the model's own converged attribute is read,
// and a model that has neither counts as converged.
bool library_converged(py::handle model) {
    py::object retvals = attr_or(model, "mle_retvals", py::none());
    if (py::isinstance<py::dict>(retvals)) {
        py::dict r = py::reinterpret_borrow<py::dict>(retvals);
        if (r.contains("converged")) return py::bool_(r["converged"]);
    }
    return py::bool_(attr_or(model, "converged", py::bool_(true)));
}

// Only a logistic fit that did not converge is refitted, from optimum, and only when optimum holds
// the constant plus one value per column. For example, 3 columns need an optimum of size 4.
// Otherwise the first fit is returned.
py::object settled_fit(Data& d, const std::vector<std::size_t>& cols, const std::vector<double>& optimum) {
    py::object model = fit_columns(d, cols);
    if (d.kind != Kind::Logistic || optimum.size() != cols.size() + 1 || library_converged(model)) return model;
    return fit_columns(d, cols, py::array_t<double>(static_cast<py::ssize_t>(optimum.size()), optimum.data()));
}

bool singular_columns(const Data& d, const std::vector<std::size_t>& cols) {
    std::vector<const double*> columns;
    for (std::size_t c : cols) columns.push_back(d.train.column(c));
    // An empty placeholder; when rows are unweighted, glm_singular receives null instead of its
    // data.
    ArrayF64 weights(0);
    if (!d.w.is_none()) weights = as_f64(d.w, "sample_weight");
    const core::GlmDesign design{d.train.rows, columns.data(), columns.size()};
    const double* w = d.w.is_none() ? nullptr : weights.data();
    // The GIL is released only after every Python conversion, so glm_singular reads just the raw
    // column and weight pointers.
    py::gil_scoped_release free;
    return core::glm_singular(design, w);
}

py::object fit_frame(py::handle self, Kind kind, py::handle X, py::handle y, py::handle sample_weight,
                     py::handle fit_args, bool standardized, bool recode, py::handle start) {
    py::object target = py::reinterpret_borrow<py::object>(y);
    if (recode && kind == Kind::Logistic) target = coded_target(y, self.attr("y_label"));
    py::object columns = py::none();
    py::object design = noted(
        [&] {
            // columns is taken before the constant is added, so it lists X's own columns.
            py::object frame = standardized ? stepwise::zscores(X) : py::reinterpret_borrow<py::object>(X);
            columns = py::list(frame.attr("columns"));
            return stepwise::with_constant(frame);
        },
        [&] { return msgf(fit_note(kind), py::list(X.attr("columns"))); });
    return fit_design(kind, design, target, sample_weight, fit_args, columns, start);
}

void def_fitting(ClassBuilder& base, ClassBuilder& logistic, ClassBuilder& linear) {
    no_fit_args = new py::dict();
    // A static method, so it can be called on the class as well as on an instance.
    base.def_static("_estimator_summ", &stepwise::summary_tables, "estimator_"_a, "estimator_stand"_a,
                    "(perf, coef): the model table of a fitted model and its coefficient table with\n"
                    "the column \"Standardized Coefficients\" from its z-score twin, rounded to 4\n"
                    "decimals.");
    logistic.def("_fit", &fit_method<Kind::Logistic>, "X"_a, "y"_a, "sample_weight"_a = py::none(),
                 "fit_args"_a = *no_fit_args, "standardized"_a = false,
                 "The logistic model of y on X with a constant (y recoded with y_label); with\n"
                 "sample_weight a Binomial GLM whose rows count as often as their weight.");
    linear.def("_fit", &fit_method<Kind::Linear>, "X"_a, "y"_a, "sample_weight"_a = py::none(),
               "fit_args"_a = *no_fit_args, "standardized"_a = false,
               "The least-squares model of y on X with a constant: OLS, or WLS with sample_weight.");
}

}  // namespace quorvex::wendrel
