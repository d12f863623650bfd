// Numbers from Python arguments. Every entry point that expects numbers
// (values, targets, weights, scores) takes them through these helpers, so
// that a wrong argument ends in a clear error naming it, never in a crash or
// a quietly wrong result:
//   as_f64, as_i64          the checked conversion to a contiguous array;
//   aligned_rows,           a per-row argument (target, weights) against the
//   require_length          rows of its data, one message per kind of fault;
//   require_finite_weights  weights whose sums can be taken.
// `what` names the argument in the messages ("weight", "y", "X['age']").
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string_view>

namespace quorvex {

namespace py = pybind11;

using ArrayF64 = py::array_t<double, py::array::c_style | py::array::forcecast>;
using ArrayI64 = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// The pandas and numpy modules, imported once.
py::module_ pandas();
py::module_ numpy();

// True when obj is a pandas Series / DataFrame.
bool is_series(py::handle obj);
bool is_frame(py::handle obj);

// `values` (an ndarray, Series, Index, pandas array, list, tuple or scalar)
// as a contiguous float64 array. Ints and floats of any width and bools (as 0
// and 1) are numbers; missing values (None, NaN, pd.NA, NaT) become NaN.
// Anything else is a TypeError naming `what` and showing what it holds: text
// (numeric text such as "1" too), datetimes, timedeltas, complex numbers,
// other objects.
ArrayF64 as_f64(py::handle values, std::string_view what = "values");

// The checks of as_f64 alone, for a caller that needs no array: a Series,
// Index or array of numpy's number dtypes passes without being converted.
void require_numbers(py::handle values, std::string_view what = "values");

// `values` as a contiguous int64 array: ints and bools without missing
// values (TypeError naming `what` otherwise); a uint64 value beyond the int64
// range is a ValueError, never wrapped round.
ArrayI64 as_i64(py::handle values, std::string_view what = "values");

// A per-row argument `values` lined up with the rows of `data` (a Series or
// DataFrame, named `data_what`); None stays None. A Series is matched by row
// label: taken as it is when its index equals data's, reindexed to data's rows
// when it holds each of their labels once; anything else is taken by position
// and must be as long as data. ValueError, one message per fault: not one
// column, a length that differs, a row label of data it lacks, a row label it
// repeats.
py::object aligned_rows(py::handle values, py::handle data, std::string_view what, std::string_view data_what);

// Whether each value of a Series, Index or one-dimensional array is missing,
// as pandas.isna tells, as a numpy bool array. Object values that are all
// texts, floats, ints or None are looked at one by one in C++ (None and NaN
// are missing); other values go to pandas.isna.
py::array_t<bool> missing_mask(py::handle values);

// Whether any value is missing, as numpy.any(pandas.isna(values)) tells;
// object values as in missing_mask, stopping at the first missing one.
bool any_missing(py::handle values);

// ValueError when `count` values (of `what`) are not `rows` (the rows of
// `data_what`).
void require_length(py::ssize_t count, std::string_view what, py::ssize_t rows, std::string_view data_what);

// ValueError naming `what` when a weight is infinite or when the sum of the
// weights overflows. Missing weights pass: a row without a weight counts in no
// bin and no total.
void require_finite_weights(const ArrayF64& weights, std::string_view what);

}  // namespace quorvex
