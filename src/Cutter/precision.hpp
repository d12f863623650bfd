// Precision reduction of numeric columns before they are binned.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/toolkit.hpp"

namespace quorvex::cutter {

// The column rounded to the coarsest precision (from its own number of
// decimals down, at most 4) at which its ordinary values are concentrated;
// special and missing values untouched. `data` itself when it holds no
// ordinary value. `what` names the argument that gave spec_value in a
// refusal of its labels.
py::object auto_round_one(py::object data, py::object spec_value, bool trunc_int,
                          std::string_view what = "spec_value");

// The distinct ordinary values of a column once rounded as auto_round_one
// rounds them (trunc_int off), ascending, with their row counts: what
// counting the rounded column gives, less the values a special label takes.
struct RoundedCounts {
    bool integers = false;              // an int64 column: its values as they are
    bool mixed = false;                 // ints among floats held as objects
    std::vector<double> values;         // the distinct values (as doubles for ints)
    std::vector<std::int64_t> whole;    // the same, for an int64 column; a mixed one's ints
    std::vector<std::uint8_t> shown_whole;  // a mixed column: whether each value is an int
    std::vector<double> counts;         // row counts
    bool any_missing = false;           // whether the column holds a missing value
    std::size_t rows = 0;               // rows of the column, special and missing ones too
};

// Fills `out` for a Series of numpy float64 or int64 values, or of numbers
// held as objects (ints among floats kept as ints, as Python compares them),
// whose special members compare as plain doubles, making the draws
// auto_round_one makes.
// False, with nothing drawn, for any other column and for one without an
// ordinary value: the caller rounds and counts those the general way.
bool rounded_counts(const py::object& data, const py::object& spec_value, RoundedCounts& out);

// (rounded, values, counts, missing): auto_round_one(data, spec_value, false)
// and, for a Series of numpy float64 values whose special members compare as
// plain doubles, what counting every row of the rounded column gives (each
// row weighing 1): its distinct values ascending (missing values aside) as a
// float64 array, their row counts, and the count of missing values. The
// counts come from the precision search where it made them, so the rounded
// column is not counted again. The last three are None when they are not
// made; the draws from numpy's global generator are auto_round_one's.
py::tuple round_and_tally(py::object data, py::object spec_value);

void register_precision(py::module_& m);

}  // namespace quorvex::cutter
