// Numbers from Python arguments. Every entry point that expects numbers
// (values, targets, weights, scores) takes them through these helpers, so
// that a wrong argument ends in a clear error naming it, never in a crash or
// a quietly wrong result:
//   as_f64, as_i64          the checked conversion to a contiguous array;
//   aligned_rows,           a per-row argument (target, weights) against the
//   require_length          rows of its data, one message per kind of fault;
//   rows_with_weight,       the rows that hold a weight (a row without one
//   weighted_rows           counts nowhere);
//   checked_weights,        row weights, under the rules of their caller
//   require_weights         (kCountWeights, kCallWeights: the one rule of
//                           every call that counts with weights);
//   unit_weights            the weights of a caller given none (1 per row).
// `what` names the argument in the messages ("weight", "y", "X['age']").
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The kind of a dtype, read in this one place: its kind letter ('f', 'i',
// 'u', 'b', 'O', 'U', 'M', ...; 0 for an object without one) and whether it
// is one of numpy's own dtypes. pandas' extension dtypes have letters too
// (nullable "Int64" 'i', "boolean" 'b', "Float64" 'f', "string" and
// categoricals 'O') but are not numpy's: `numpy_in` leaves them out, `in`
// takes them.
struct DtypeKind {
    char letter = 0;
    bool numpy = false;
    // Whether the letter is one of `letters`, whatever the dtype.
    bool in(std::string_view letters) const { return letter != 0 && letters.find(letter) != std::string_view::npos; }
    // Whether the dtype is numpy's own and its letter one of `letters`.
    bool numpy_in(std::string_view letters) const { return numpy && in(letters); }
};
DtypeKind dtype_kind(py::handle dtype);

// dtype_kind(dtype).numpy_in(kinds).
bool numpy_kind_in(py::handle dtype, std::string_view kinds);

// Whether `dtype` is numpy's dtype of T in the machine's byte order, whatever
// object stands for it: an unpickled column (a step file, a worker's
// argument) holds an equal dtype that is not numpy's own object.
template <class T>
bool is_native_dtype(py::handle dtype) {
    const py::dtype own = py::dtype::of<T>();
    if (dtype.is(own)) return true;
    if (!py::isinstance<py::dtype>(dtype)) return false;
    const auto given = py::reinterpret_borrow<py::dtype>(dtype);
    return given.num() == own.num() && py::bool_(given.attr("isnative"));
}

// `values` (an ndarray, Series, Index, pandas array, list, tuple or scalar)
// as a contiguous float64 array. Ints and floats of any width and bools (as 0
// and 1) are numbers; missing values (None, NaN, pd.NA, NaT) become NaN.
// Anything else is a TypeError naming `what` and showing what it holds: text
// (numeric text such as "1" too), datetimes, timedeltas, complex numbers,
// other objects; values given as a named Series or Index are named by their
// column too, and a column of texts is told how to be a categorical variable.
ArrayF64 as_f64(py::handle values, std::string_view what = "values");

// The checks of as_f64 alone, for a caller that needs no array: a Series,
// Index or array of numpy's number dtypes passes without being converted.
void require_numbers(py::handle values, std::string_view what = "values");

// Whether `values` (a Series, Index or array of numpy's object dtype) holds
// whole numbers only: Python's or numpy's ints and bools within the int64
// range, missing values (None, NaN, pd.NA) among them, at least one present.
// Such a column is matched, widened and rounded as integers, as the same
// values of an integer dtype are.
bool holds_integer_objects(py::handle values);

// The whole numbers of a column that holds_integer_objects accepts, read in
// the same one pass: the numbers (0 where a value is missing, bools as 0 and
// 1) and the flags of the missing ones. nullopt for any other column.
struct IntegerObjects {
    ArrayI64 values;
    py::array_t<bool> missing;
    bool any_missing = false;
};
std::optional<IntegerObjects> integer_objects(py::handle values);

// A column of numpy's object dtype (a Series, Index or array) whose numbers
// are read as Python compares them: each int (Python's or numpy's, bools as
// 0 and 1) exactly, each float as its double. Read in one pass when every
// value is an int, a float (Python's or numpy's) or missing (None, NaN,
// pd.NA): per row, `not_whole` is 0 where it holds an int, whose value is
// in `whole` (0 on other rows), and 1 elsewhere; `real` holds every row as
// a double: its float, an int's nearest double (as float() gives it), NaN
// where missing. `ints_are_doubles` tells whether every int is its double
// exactly (none lies beyond 2**53 between two doubles), so that `real`
// compares as the values do. An int beyond the int64 range is a ValueError
// naming `what`, as require_int64_range refuses an unsigned one. nullopt,
// nothing converted, for any other column.
struct ObjectNumbers {
    ArrayF64 real{0};
    ArrayI64 whole{0};
    std::vector<std::uint8_t> not_whole;  // 1 on the rows that hold no int
    std::size_t whole_rows = 0;           // rows that hold an int
    bool ints_are_doubles = true;
};
std::optional<ObjectNumbers> object_numbers(py::handle values, std::string_view what);

// The cells of `values` (a Series, Index or array of numpy's object dtype,
// one-dimensional) for readers that take them by position: the array itself
// where its cells lie side by side, else a contiguous copy of its references
// (a slice taken with a step, a column of a frame so sliced), whose objects
// are the column's own. The readers of numbers held as objects take their
// cells here, so that a strided column is read as its copy is. nullopt for
// any other column.
std::optional<py::array> object_cells(py::handle values);

// The Series `column` as the integers `read` from it: int64 when no value is
// missing, pandas' nullable Int64 otherwise, on the same rows under the same
// name, as astype("int64") or astype("Int64") gives it without pandas'
// reading of every cell again.
py::object whole_number_series(py::handle column, const IntegerObjects& read);

// `values` as a contiguous int64 array: ints and bools without missing
// values (TypeError naming `what` otherwise); a uint64 value beyond the int64
// range is a ValueError, never wrapped round.
ArrayI64 as_i64(py::handle values, std::string_view what = "values");

// The refusal of as_i64 alone: a uint64 value of `values` (an array, Series
// or Index of numpy's uint64 dtype or pandas' UInt64) beyond the int64 range
// is a ValueError naming `what`, and so is an int held as an object (numpy's
// object dtype) beyond that range; any other dtype passes unread. For callers
// that read integer columns as floats but take no more than the whole numbers
// that matching takes exactly.
void require_int64_range(py::handle values, std::string_view what);

// How aligned_rows pairs a per-row argument with the rows of its data,
// beyond what it always does.
struct RowPairing {
    // A Series paired by label needs data's row labels to be unique: a
    // repeated label of data would take the same value twice (the fits of
    // the stepwise estimators refuse that).
    bool unique_data_labels = false;
    // The result as a Series on data's row labels, whatever form was given.
    bool as_series = false;
};

// A per-row argument `values` lined up with the rows of `data` (a Series or
// DataFrame, named `data_what`); None stays None. A Series is matched by row
// label: taken as it is when its index equals data's, reindexed to data's rows
// when it holds each of their labels once; anything else is taken by position
// and must be as long as data. ValueError, one message per fault: not one
// column, a length that differs, a row label of data it lacks, a row label it
// repeats, and with `pairing.unique_data_labels` a row label data repeats
// where the pairing is by label.
py::object aligned_rows(py::handle values, py::handle data, std::string_view what, std::string_view data_what,
                        RowPairing pairing = {});

// aligned_rows for the rows of `index` (a pandas Index, named `index_what`).
py::object aligned_to_index(py::handle values, py::handle index, std::string_view what, std::string_view index_what,
                            RowPairing pairing = {});

// ValueError naming `what` when `given` is not one column of values: a
// DataFrame, an array of more (or fewer) than one dimension, an object
// without a length. aligned_rows's first check, for callers that pair rows
// themselves.
void require_one_column(py::handle given, std::string_view what);

// ValueError when `frame` repeats a row label (naming the first few), so that
// its rows cannot be paired with those of `other_what` by label.
void require_unique_row_labels(py::handle frame, std::string_view frame_what, std::string_view other_what);

// values.loc[rows]. A Series on a RangeIndex of step 1 that holds every label
// of the integer labels `rows` is taken by position: on big tables the lookup
// by label costs as much as the whole fit. Anything else goes through .loc,
// with its errors.
py::object rows_by_label(const py::object& values, const py::object& rows);

// Whether each value of a Series, Index or one-dimensional array is missing,
// as pandas.isna tells, as a numpy bool array. Object values that are all
// texts, floats, ints or None are looked at one by one in C++ (None and NaN
// are missing); other values go to pandas.isna.
py::array_t<bool> missing_mask(py::handle values);

// Whether any value is missing, as numpy.any(pandas.isna(values)) tells;
// object values as in missing_mask, stopping at the first missing one.
bool any_missing(py::handle values);

// The rows of `weights` (a column, or None for none) that hold a weight, as a
// numpy bool array for taking rows by position; nullopt when no weight is
// missing, so that every row stays. A row without a weight counts nowhere.
std::optional<py::array_t<bool>> rows_with_weight(py::handle weights);

// `table` (a Series or DataFrame) with only the rows that hold a weight: `w`,
// a Series, is read at table's row labels (rows_by_label), and the rows
// rows_with_weight drops leave. `table` itself when w is not a Series or no
// weight of it is missing.
py::object weighted_rows(const py::object& table, const py::object& w);

// Weight 1 on every row of `index`: what a caller given no weights counts
// with, one float64 Series named `name` (None for none).
py::object unit_weights(py::handle index, py::handle name = py::none());

// ValueError when `count` values (of `what`) are not `rows` (the rows of
// `data_what`).
void require_length(py::ssize_t count, std::string_view what, py::ssize_t rows, std::string_view data_what);

// ---------------------------------------------------------------- per-row arguments in messages

// `what` followed by the name of `given` where it is a Series with a name
// (y['BAD']): the argument and the column it holds. A working name the
// modules give their own Series ("__weight") is left out.
py::str row_argument(py::handle given, std::string_view what);

// Row k of `given` as messages name it: the repr of its row label where it
// is a Series, the position k (from 0) otherwise.
py::object row_shown(py::handle given, std::size_t k);

// The value at position k of `given` (a Series, array, list or tuple) as
// Python writes it in given's own type (2, 0.5, nan, 'good'; not
// np.int64(2)); `value` as Python writes a float for anything else.
py::str value_shown(py::handle given, std::size_t k, double value);

// The number of missing values (NaN) of `values`.
std::size_t missing_count(const ArrayF64& values);

// ---------------------------------------------------------------- weights

// What a caller's weights may hold. Whatever the rules, an infinite weight
// is refused, and so are weights whose sum overflows.
struct WeightRules {
    bool missing_allowed = false;   // a row without a weight counts in no sum
    bool negative_allowed = false;  // a weight may be below 0
    bool positive_sum = false;      // the weights must carry some weight
    bool counted = false;           // rows are counted by their weights: a sum of 0 is
                                    // said as rows of no weight, as the counting calls say it
};

// The one rule for row weights that are counted: every call that counts
// rows by their weights (binning, statistics, shares, event rates, the
// measures of Index) and the flows' weight columns. A weight is a finite
// number of 0 or more; a row without a weight counts in no bin and no total.
inline constexpr WeightRules kCountWeights{.missing_allowed = true};

// kCountWeights for the weights a call is given as a whole (FreqBin, OptBin,
// MonoSuggest, get_bins_stats, freq_cut, cate_to_num and the _mp forms):
// some row must also weigh above 0, or no share and no event rate is a
// number.
inline constexpr WeightRules kCallWeights{.missing_allowed = true, .positive_sum = true};

// Weights that every row must have: a finite number of 0 or more on each row,
// none missing (leaving a row out is the caller's choice to make).
inline constexpr WeightRules kRowWeights{};

// kRowWeights for the weights a call is given as a whole (perf_summary,
// split_cls): some row must also weigh above 0, said as the counting calls
// say it.
inline constexpr WeightRules kCallRowWeights{.positive_sum = true, .counted = true};

// ValueError for the first row of `values` the rules refuse: its value and
// row (row_shown; for a missing weight, how many are missing), the argument
// named by row_argument(given, what), and what the rules allow; then for a
// sum that overflows or, with positive_sum, is not above 0. `values` are the
// weights of `given` (the argument as the caller holds it, one row each, in
// order), converted to float64. Returns whether some row has no weight (only
// ever true where the rules allow that), read in the same pass.
bool require_weights(const ArrayF64& values, py::handle given, std::string_view what, WeightRules rules);

// `weights` converted by as_f64 (TypeError naming `what`) and checked by
// require_weights.
ArrayF64 checked_weights(py::handle weights, std::string_view what, WeightRules rules);

// A column of numbers (an ndarray, or a Series read through to_numpy) read in
// place where numpy holds it as float64, int64 or one byte per value (bool,
// int8, uint8): its values as doubles, the array kept alive with the view.
class NumberView {
  public:
    // In place, or nothing for any other layout or dtype (nothing converted,
    // so nothing can raise).
    static std::optional<NumberView> in_place(const py::object& values);
    // In place where it can be, else converted by as_f64 (with its errors).
    static NumberView of(const py::object& values);

    double operator[](std::size_t k) const {
        if (f_) return f_[k];
        if (i_) return static_cast<double>(i_[k]);
        if (u_) return u_[k];
        return s_[k];
    }
    // f(pointer to the values as numpy holds them, or to their float64 copy):
    // a loop in f is compiled once per cell type.
    template <class F>
    decltype(auto) visit(F&& f) const {
        if (f_) return f(f_);
        if (i_) return f(i_);
        if (u_) return f(u_);
        return f(s_);
    }

    // Whether both read the same cells as the same type.
    bool same_cells(const NumberView& other) const {
        return f_ == other.f_ && i_ == other.i_ && u_ == other.u_ && s_ == other.s_;
    }

  private:
    NumberView() = default;
    py::object keep_;
    const double* f_ = nullptr;
    const std::int64_t* i_ = nullptr;
    const std::uint8_t* u_ = nullptr;
    const std::int8_t* s_ = nullptr;
};

}  // namespace quorvex
