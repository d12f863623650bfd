// The data of a stepwise fit: the two models and what their target may
// hold, frames as column-major float64 blocks, and the checks a training
// frame passes before any model is fitted on it.
#pragma once

#include <cstddef>
#include <vector>

#include "common/target.hpp"
#include "common/toolkit.hpp"

namespace quorvex::stepwise {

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

// ValueError naming `what` unless `frame` is a pandas DataFrame.
void require_frame(py::handle frame, const char* what);

// ValueError unless the column labels of `frame` are unique; while the
// group setting `group_setting` (its value `group`) is not None, they must
// be texts too, for a group is read from each name.
void require_column_labels(py::handle frame, const char* what, const char* group_setting, py::handle group);

// The block of a DataFrame; a column that does not hold numbers is a
// TypeError naming it (`what`['column']), a uint64 value beyond the int64
// range a ValueError.
FrameBlock frame_block(py::handle frame, const char* what);

// Per column of the block: no spread among the present values of the rows a
// fit uses (rows of weight 0 contribute nothing to a weighted fit; `w` null:
// every row counts).
std::vector<char> constant_columns(const FrameBlock& b, const double* w);

// A KeyError naming `what` that lists the `labels` the columns of `frame`
// lack; nothing when it has them all.
void require_columns(py::handle frame, py::handle labels, const char* what);

// The training frame X of an estimator as one block, its columns found by
// label: a DataFrame of unique column labels (ValueError otherwise),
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

}  // namespace quorvex::stepwise
