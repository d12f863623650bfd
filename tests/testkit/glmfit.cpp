// Test hooks for the fitting kernel: a fit on the columns of a float64
// matrix, the singularity test of a design and the two-sided p-value, so the
// tests can hold them to statsmodels and scipy.
#include <string>
#include <vector>

#include "common/toolkit.hpp"
#include "core/glmfit.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

using Matrix = py::array_t<double, py::array::f_style | py::array::forcecast>;

struct Columns {
    Matrix values;
    std::vector<const double*> pointers;
    quorvex::core::GlmDesign design;
};

Columns columns_of(const py::object& X) {
    Columns c;
    c.values = Matrix::ensure(X);
    if (!c.values || c.values.ndim() != 2) throw py::value_error("X: a two-dimensional array of numbers");
    const auto rows = static_cast<std::size_t>(c.values.shape(0)), k = static_cast<std::size_t>(c.values.shape(1));
    for (std::size_t j = 0; j < k; ++j) c.pointers.push_back(c.values.data() + j * rows);
    c.design = {rows, c.pointers.data(), k};
    return c;
}

py::array_t<double> array_of(const std::vector<double>& v) {
    return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data());
}

const char* status_name(quorvex::core::GlmStatus s) {
    using quorvex::core::GlmStatus;
    switch (s) {
        case GlmStatus::ok: return "ok";
        case GlmStatus::singular: return "singular";
        case GlmStatus::not_converged: return "not_converged";
        case GlmStatus::not_finite: return "not_finite";
        case GlmStatus::no_weight: return "no_weight";
    }
    return "?";
}

// The fit as a dict of its figures; kind "logistic" or "linear".
py::dict glm_fit(const std::string& kind, const py::object& X, const quorvex::ArrayF64& y, const py::object& w,
                 const py::object& start, bool covariance, int max_iterations) {
    Columns c = columns_of(X);
    if (static_cast<std::size_t>(y.size()) != c.design.rows) throw py::value_error("y: one value per row of X");
    quorvex::ArrayF64 weights = w.is_none() ? quorvex::ArrayF64() : quorvex::as_f64(w, "w");
    quorvex::ArrayF64 first = start.is_none() ? quorvex::ArrayF64() : quorvex::as_f64(start, "start");
    if (!w.is_none() && static_cast<std::size_t>(weights.size()) != c.design.rows)
        throw py::value_error("w: one value per row of X");
    if (!start.is_none() && static_cast<std::size_t>(first.size()) != c.design.k + 1)
        throw py::value_error("start: one value per column of X, and the constant first");
    quorvex::core::GlmOptions opt;
    opt.start = start.is_none() ? nullptr : first.data();
    opt.covariance = covariance;
    opt.max_iterations = max_iterations;
    quorvex::core::GlmFit fit;
    {
        py::gil_scoped_release free;
        fit = quorvex::core::glm_fit(kind == "linear" ? quorvex::core::GlmKind::linear
                                                       : quorvex::core::GlmKind::logistic,
                                     c.design, y.data(), w.is_none() ? nullptr : weights.data(), opt);
    }
    py::dict out;
    out["status"] = status_name(fit.status);
    out["params"] = array_of(fit.params);
    out["bse"] = array_of(fit.bse);
    out["pvalues"] = array_of(fit.pvalues);
    for (auto [key, value] : {std::pair{"llf", fit.llf}, {"nobs", fit.nobs}, {"wnobs", fit.wnobs},
                              {"df_model", fit.df_model}, {"df_resid", fit.df_resid}, {"deviance", fit.deviance},
                              {"ssr", fit.ssr}, {"centered_tss", fit.centered_tss}, {"rsquared", fit.rsquared},
                              {"scale", fit.scale}, {"aic", fit.aic()}, {"bic", fit.bic()}})
        out[key] = value;
    out["iterations"] = fit.iterations;
    return out;
}

bool glm_singular(const py::object& X, const py::object& w) {
    Columns c = columns_of(X);
    quorvex::ArrayF64 weights = w.is_none() ? quorvex::ArrayF64() : quorvex::as_f64(w, "w");
    return quorvex::core::glm_singular(c.design, w.is_none() ? nullptr : weights.data());
}

}  // namespace

void register_glmfit(py::module_& m) {
    m.def("glm_fit", &glm_fit, "kind"_a, "X"_a, "y"_a, "w"_a = py::none(), "start"_a = py::none(),
          "covariance"_a = true, "max_iterations"_a = 100);
    m.def("glm_singular", &glm_singular, "X"_a, "w"_a = py::none());
    m.def("two_sided_pvalue", &quorvex::core::two_sided_pvalue, "z"_a, "df"_a);
}
