// The pieces every stepwise regression estimator shares: frames as float64
// blocks, the design matrix with its constant, z-scores, the summary tables
// of a fitted model, the sign and p-value rules, the exemptions of forced
// variables, the measure's row count and text, and the table of round records.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/target.hpp"
#include "common/toolkit.hpp"

namespace quorvex::regression {

// The two models of the stepwise estimators.
enum class Kind { Logistic, Linear };

// The target a model of `kind` reads, in every row: 0 or 1 (after y_label's
// coding) for the logistic model, a finite number for the linear one.
inline TargetRules target_rules(Kind kind) { return {.binary = kind == Kind::Logistic}; }

// The row weights of a fit: a finite weight of 0 or more in every row, with
// a positive sum.
inline constexpr WeightRules kFitWeights{.positive_sum = true};

using ArrayF64Cols = py::array_t<double, py::array::f_style | py::array::forcecast>;

// The columns of a DataFrame as one column-major float64 block (missing
// values NaN), with the frame's column and row labels.
struct FrameBlock {
    ArrayF64Cols values;
    py::object columns;  // column labels (pandas Index)
    py::object index;    // row labels (pandas Index)
    std::size_t rows = 0, cols = 0;
    const double* data() const { return values.data(); }
    const double* column(std::size_t j) const { return values.data() + j * rows; }
};

// `given`, or a new empty list or dict when it is `shared_default`, the
// signature's default made once: what a fit adds to an estimator's lists and
// mappings never reaches another estimator.
py::object own_default(py::handle given, py::handle shared_default);

// ValueError naming `what` unless `frame` is a pandas DataFrame.
void require_frame(py::handle frame, const char* what);

// ValueError unless the column labels of `frame` are unique texts.
void require_text_columns(py::handle frame, const char* what);

// ValueError when `frame` repeats a row label (naming the first few), so that
// its rows cannot be paired with those of `other_what` by label.
void require_unique_row_labels(py::handle frame, const char* frame_what, const char* other_what);

// The block of a DataFrame; a column that does not hold numbers is a
// TypeError naming it (`what`['column']).
FrameBlock frame_block(py::handle frame, const char* what);

// Per column of the block: no spread among the present values of the rows a
// fit uses (rows of weight 0 contribute nothing to a weighted fit; `w` null:
// every row counts).
std::vector<char> constant_columns(const FrameBlock& b, const double* w);

// A KeyError naming `what` that lists the `labels` the columns of `frame`
// lack; nothing when it has them all.
void require_columns(py::handle frame, py::handle labels, const char* what);

// The training frame X of an estimator as one block, its columns found by
// label: a DataFrame of unique text column labels (ValueError otherwise),
// every column of numbers (TypeError naming it otherwise).
struct TrainingFrame {
    py::object X;
    FrameBlock train;
    py::list names;     // X's column labels, in order
    py::dict position;  // label -> column number

    void read(py::handle frame);
    // The column numbers of `labels`, in their order; a KeyError naming X
    // lists the labels X lacks.
    std::vector<std::size_t> columns_of(py::handle labels) const;
    py::list labels_of(const std::vector<std::size_t>& cols) const;
};

// ValueError naming the first of the columns `cols` of `block` (columns of
// the argument `what`) that holds a missing or infinite value, with the value
// and its first row (the row's label): a model is fitted on finite numbers.
void require_finite(const FrameBlock& block, const std::vector<std::size_t>& cols, const char* what);

// ValueError unless two rows of the training frame `what` (of `rows` rows)
// at least carry weight (w null: every row), naming the frame and, when
// weighted, the weights (the text `weights_name`) and the one row that
// carries any.
void require_two_rows(std::size_t rows, py::handle index, const double* w, const char* what,
                      py::handle weights_name);

// The columns of `cols` that are constant, or linear combinations of the
// constant and the columns before them, on the rows whose weight is not 0
// (w null: every row); none when the design of the constant and those
// columns is not singular.
std::vector<std::size_t> dependent_columns(const FrameBlock& block, const std::vector<std::size_t>& cols,
                                           const double* w);

// ValueError when the model of the constant and the columns `cols` of the
// training frame, the variables the setting `setting` names, would be
// singular on the rows the fit uses, naming the columns that make it so.
void require_regular(const TrainingFrame& frame, const std::vector<std::size_t>& cols, const double* w,
                     const char* setting);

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

// The sign rule: every parameter named in `positive` (`negative`) and not in
// `exempt` is strictly above (below) 0. A missing coefficient fails.
bool signs_hold(const Params& p, py::handle positive, py::handle negative, py::handle exempt);

// The p-value rule: every p-value but the one of "const" and those named in
// `exempt` is at most `limit`. A missing p-value fails.
bool pvalues_hold(const Params& p, double limit, py::handle exempt);

// The forced variables that already break a limit in the model of the forced
// variables alone (parameters `p`, p-values read):
// - VIF above vif_max (`factors` of the variables `factor_names`; null or
//   vif_max None: off), the factor itself as the VIF check compares it, so a
//   forced variable that check would refuse in every candidate is exempt;
// - p-value above pvalue_max (None: off), the constant never;
// - coefficient against its sign in `coef_sign` (None or empty: off; the
//   constant only when named).
struct Exemptions {
    py::list vif, pvalue, sign;
};
Exemptions forced_exemptions(const Params& p, const std::vector<double>* factors, py::handle factor_names,
                             py::handle vif_max, py::handle pvalue_max, py::handle coef_sign);

// None, or the setting `attr` of `self` as a float; ValueError naming it for
// anything but a number (bools included).
std::optional<double> optional_number(py::handle self, const char* attr);

// The number of validation rows a measure looks at: nullopt for every row
// (None, or 1 when `one_is_all`), round-half-even(rows * frac) for
// |frac| < 1, frac itself as a count otherwise (1 one row unless
// `one_is_all`). TypeError when a count is not a whole number object, or when
// frac is not a number.
std::optional<long long> measure_count(py::handle frac, std::size_t rows, bool one_is_all = true);

// A model's predictions on the rows of `block`: intercept + coef on the
// block columns `cols`, through the logistic function when `logistic`.
std::vector<double> predictions(const FrameBlock& block, const std::vector<std::size_t>& cols, const double* coef,
                                double intercept, bool logistic);

// The predictions of a fitted model of the statistics library (or a user's
// own) on `design`, the constant and the model's columns on `rows` rows: its
// `predict`, whatever link it fits. ValueError when it gives another number
// of values.
std::vector<double> model_predictions(py::handle estimator, py::handle design, std::size_t rows);

// The scorer's value, rounded half-even to 4 decimals, on rows judged by
// their predictions `preds`: the `count` rows they rank first (as
// core::cut_by_score cuts them, in that order), or every row in row order
// when count is nullopt. y and w (null: no weights) hold the rows' target and
// weights. The rows go to the scorer as pandas Series on their labels in
// `index` (one label per prediction): the targets named `y_name`, the
// predictions named `prediction_name` (None for an unnamed Series, as
// statsmodels' predict gives them), the weights unnamed (None without
// weights) as sample_weight, with scorer_args.
double score_predictions(py::handle scorer, py::handle index, std::vector<double> preds, const double* y,
                         const double* w, std::optional<long long> count, const py::dict& scorer_args,
                         py::handle y_name, py::handle prediction_name);

// The measure settings a search relies on: "aic", "bic" or a name of
// `scorers` (a KeyError listing them otherwise), and for a scorer a
// measure_frac that measure_count accepts.
void check_measure(py::handle measure, py::handle measure_frac, py::handle scorers, bool one_is_all);

// "<measure> = <value>", the value as Python writes a float; for "aic" and
// "bic" the criterion itself (the measure negated back).
py::str measure_text(py::handle measure, double perf);

// True for the measures read from the fitted model ("aic", "bic").
bool is_criterion(py::handle measure);

// A round record as an object Series of the entries of `entries` (key ->
// value, in the order they were written).
py::object record_series(const py::dict& entries);

// The removal reasons (a mapping variable -> list of texts, in order) as an
// object Series named by the text of "0109".
py::object reason_series(py::handle reasons);

// The table of round records: one row per record, the "Round" entry as index
// (named by its text), the other entries as columns in order of first
// appearance, missing where a round did not write them.
py::object round_table(const py::list& records);

}  // namespace quorvex::regression
