// The statistics library's models of a stepwise fit: how one is built, its
// design matrix and start coefficients, its summary tables, parameters and
// predictions.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "common/toolkit.hpp"
#include "stepwise/frames.hpp"

namespace quorvex::stepwise {

// The services of the statistics library a model is built from, as the
// estimator's module binds them; the caller reads them from the module when
// the model is built, so that a replacement there is obeyed.
struct ModelServices {
    py::object logit;     // the model of unweighted logistic rows; null: the GLM serves them too
    py::object glm;       // the GLM of the logistic model
    py::object binomial;  // its family class
    py::object link;      // the family's link class; null: the family's default link
    py::object ols, wls;  // the linear models of unweighted and of weighted rows
};

// The unfitted model of y on `design` (the constant and the model's
// columns): for the logistic model logit(y, design) where logit is given and
// the rows are unweighted, else glm(y, design, family=binomial(link=link()),
// freq_weights=w, **model_args) (the rows counting as often as their weight;
// no freq_weights without weights); for the linear model ols(y, design), or
// wls(y, design, weights=w).
py::object unfitted_model(Kind kind, const ModelServices& services, py::handle y, py::handle design, py::handle w,
                          const py::dict& model_args = py::dict());

// A frame whose columns are "const" (ones) and then the given columns of
// `block`, on the row labels `index`: the design matrix of a model, built
// from the block without going through the original frame.
py::object design_from_block(const FrameBlock& block, const std::vector<std::size_t>& cols, py::handle names,
                             py::handle index);

// statsmodels' add_constant(X, has_constant="add"): "const" in front even
// when X has a constant column or a single row.
py::object with_constant(py::handle X);

// The coefficients `params` (constant first) of a model on the columns `cols`
// of `train`, as start_params of the statistics library's fit of that model,
// and those of the same model on the columns' z-scores (population standard
// deviations) for its standardized twin.
std::pair<py::object, py::object> final_starts(const FrameBlock& train, const std::vector<std::size_t>& cols,
                                               const std::vector<double>& params);

// X with every column replaced by its z-scores (scipy.stats.zscore: mean and
// population standard deviation of the column); a frame of no column stays one.
py::object zscores(py::handle X);

// The model table (summary table 0, unchanged) and the coefficient table
// (summary table 1 with "Standardized Coefficients" from the z-score twin,
// "z"/"P>|z|"/"P>|t|" renamed "Wald"/"Wald P-Values"/"t P-Values", every value
// rounded to 4 decimals) of a fitted model.
py::tuple summary_tables(py::handle estimator, py::handle estimator_stand);

// Names, values and (when asked) p-values of a fitted model's parameters.
struct Params {
    py::list names;
    std::vector<double> values;
    std::vector<double> pvalues;  // empty unless read
};
Params read_params(py::handle estimator, bool with_pvalues);

// A model's predictions on the rows of `block`: intercept + coef on the
// block columns `cols`, through the logistic function when `logistic`.
std::vector<double> predictions(const FrameBlock& block, const std::vector<std::size_t>& cols, const double* coef,
                                double intercept, bool logistic);

// The predictions of a fitted model of the statistics library (or a user's
// own) on `design`, the constant and the model's columns on `rows` rows: its
// `predict`, whatever link it fits. ValueError when it gives another number
// of values.
std::vector<double> model_predictions(py::handle estimator, py::handle design, std::size_t rows);

}  // namespace quorvex::stepwise
