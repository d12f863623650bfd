// Predictions of a fitted linear or logistic model on a float64 block.
#pragma once

#include <cstddef>

#include "core/coded.hpp"

namespace quorvex::core {

// out[i] = intercept + sum_k coef[k] * x[cols[k]][i] for every row of a
// column-major block (`rows` values per column), passed through the logistic
// function 1 / (1 + exp(-z)) when `logistic`. Missing values give NaN.
void predict_rows(const double* block, std::size_t rows, const std::size_t* cols, const double* coef,
                  std::size_t k, double intercept, bool logistic, double* out);

// The same on k columns given one by one: columns[c], or coded[c] where
// `coded` is given and coded[c].codes is not null. The same sums in the same
// order as predict_rows, so the same predictions to the last bit.
void predict_columns(std::size_t rows, const double* const* columns, const CodedColumn* coded, const double* coef,
                     std::size_t k, double intercept, bool logistic, double* out);

}  // namespace quorvex::core
