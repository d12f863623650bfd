/*
 * Builds statsmodels-style model objects from caller-supplied services and assembles their design
 * frames from a FrameBlock. It also reads back parameters, summary tables and predictions from
 * fitted models. The statsmodels.api module and scipy.stats.zscore are imported once, on first
 * use, and cached. predictions computes the fitted values in C++ through core::predict_rows, while
 * model_predictions asks the fitted object's own predict.
 */
#include "stepwise/models.hpp"

#include <cmath>
#include <cstring>

#include "core/linpred.hpp"

namespace quorvex::stepwise {

namespace {

py::module_ statsmodels_api() {
    // The module is held on the heap and never deleted, so no Python reference is dropped during
    // static destruction at exit.
    static py::module_* sm = new py::module_(py::module_::import("statsmodels.api"));
    return *sm;
}

}  // namespace

py::object unfitted_model(Kind kind, const ModelServices& services, py::handle y, py::handle design, py::handle w,
                          const py::dict& model_args) {
    const ModelServices& s = services;
    // The linear model never receives model_args; weights go to wls as its `weights` argument.
    if (kind == Kind::Linear) return w.is_none() ? s.ols(y, design) : s.wls(y, design, "weights"_a = w);
    // logit is used only when it is set and there are no weights; every other logistic case goes
    // through the binomial GLM.
    if (s.logit && w.is_none()) return s.logit(y, design);
    // link is called to make a link instance for the family; without it the family's default link
    // applies.
    py::object family = s.link ? s.binomial("link"_a = s.link()) : s.binomial();
    if (w.is_none()) return s.glm(y, design, "family"_a = family, **model_args);
    // Weights are passed as freq_weights, so each row counts as many times as its weight.
    return s.glm(y, design, "family"_a = family, "freq_weights"_a = w, **model_args);
}

py::object design_from_block(const FrameBlock& block, const std::vector<std::size_t>& cols, py::handle names,
                             py::handle index) {
    const std::size_t n = block.rows, k = cols.size();
    // The design is n by k+1 in Fortran order: column 0 holds the ones and column c+1 is copied
    // from block column cols[c].
    ArrayF64Cols design({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(k + 1)});
    double* out = design.mutable_data();
    {
        py::gil_scoped_release free;
        for (std::size_t i = 0; i < n; ++i) out[i] = 1.0;
        for (std::size_t c = 0; c < k; ++c) {
            if (n) std::memcpy(out + (c + 1) * n, block.column(cols[c]), n * sizeof(double));
        }
    }
    py::list labels;
    labels.append(py::str("const"));
    // names must give one label per entry of cols, in the same order, after "const".
    for (py::handle name : names) labels.append(name);
    // copy=False asks pandas not to copy the freshly built array.
    return pandas().attr("DataFrame")(design, "index"_a = index, "columns"_a = labels, "copy"_a = false);
}

py::object with_constant(py::handle X) {
    return statsmodels_api().attr("add_constant")(X, "has_constant"_a = "add");
}

py::object zscores(py::handle X) {
    static py::object* zscore = new py::object(py::module_::import("scipy.stats").attr("zscore"));
    // The values are taken as float64, and axis=0 standardizes each column separately.
    py::object values = X.attr("to_numpy")("dtype"_a = "float64");
    py::object scores = (*zscore)(values, "axis"_a = 0);
    return pandas().attr("DataFrame")(scores, "index"_a = X.attr("index"), "columns"_a = X.attr("columns"),
                                      "copy"_a = false);
}

// Because b*x = (b*sd)*z + b*mean, the z-scale coefficient is b*sd and the intercept absorbs
// b*mean. For example, b0 = 1, b1 = 2, mean = 3 and sd = 0.5 give z-coefficient 1 and intercept 7.
// The means and population deviations are taken over every row of train, without weights.
std::pair<py::object, py::object> final_starts(const FrameBlock& train, const std::vector<std::size_t>& cols,
                                               const std::vector<double>& params) {
    const std::size_t p = cols.size() + 1, n = train.rows;
    ArrayF64 plain(static_cast<py::ssize_t>(p)), z(static_cast<py::ssize_t>(p));
    double intercept = params[0];
    for (std::size_t k = 0; k < cols.size(); ++k) {
        const double* x = train.column(cols[k]);
        double mean = 0, var = 0;
        for (std::size_t i = 0; i < n; ++i) mean += x[i];
        mean /= static_cast<double>(n);
        for (std::size_t i = 0; i < n; ++i) var += (x[i] - mean) * (x[i] - mean);
        const double sd = std::sqrt(var / static_cast<double>(n));
        plain.mutable_data()[k + 1] = params[k + 1];
        z.mutable_data()[k + 1] = params[k + 1] * sd;
        intercept += params[k + 1] * mean;
    }
    plain.mutable_data()[0] = params[0];
    z.mutable_data()[0] = intercept;
    return {plain, z};
}

py::tuple summary_tables(py::handle estimator, py::handle estimator_stand) {
    py::object tables = estimator.attr("summary2")().attr("tables");
    py::object perf = tables[py::int_(0)];
    py::object table = tables[py::int_(1)];
    // Naming the params Series lets concat on axis 1 align the standardized values to the
    // coefficient table by parameter name.
    py::object stand = estimator_stand.attr("params").attr("rename")("Standardized Coefficients");
    py::object coef = pandas().attr("concat")(py::make_tuple(table, stand), "axis"_a = 1);
    py::dict names;
    // rename applies only the keys that match columns, so linear and logistic tables share one
    // mapping.
    names["z"] = "Wald";
    names["P>|z|"] = "Wald P-Values";
    names["P>|t|"] = "t P-Values";
    coef = coef.attr("rename")("columns"_a = names);
    coef = numpy().attr("around")(coef, 4);
    return py::make_tuple(perf, coef);
}

Params read_params(py::handle estimator, bool with_pvalues) {
    Params p;
    py::object params = estimator.attr("params");
    p.names = py::list(params.attr("index"));
    ArrayF64 values = as_f64(params);
    p.values.assign(values.data(), values.data() + values.size());
    if (with_pvalues) {
        ArrayF64 pvalues = as_f64(estimator.attr("pvalues"));
        p.pvalues.assign(pvalues.data(), pvalues.data() + pvalues.size());
    }
    return p;
}

std::vector<double> predictions(const FrameBlock& block, const std::vector<std::size_t>& cols, const double* coef,
                                double intercept, bool logistic) {
    std::vector<double> all(block.rows);
    // The GIL is released because predict_rows reads the column-major block by the column numbers
    // in cols.
    py::gil_scoped_release free;
    core::predict_rows(block.data(), block.rows, cols.data(), coef, cols.size(), intercept, logistic, all.data());
    return all;
}

std::vector<double> model_predictions(py::handle estimator, py::handle design, std::size_t rows) {
    ArrayF64 values = as_f64(estimator.attr("predict")(design), "predict");
    // The check catches a predict that returns a different number of values than there are design
    // rows.
    if (static_cast<std::size_t>(values.size()) != rows)
        raise(PyExc_ValueError, msgf("4410", values.size(), rows));
    return std::vector<double>(values.data(), values.data() + values.size());
}

}  // namespace quorvex::stepwise
