// A column of few distinct values held as one-byte codes into a table of its
// values: a pass over it reads a byte per row instead of eight, and gives
// back exactly the values (their very bits: -0.0 and 0.0 apart, a missing
// value as it was).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvex::core {

struct CodedColumn {
    const std::uint8_t* codes = nullptr;  // null: the column is not coded
    const double* table = nullptr;        // value of each code
    std::size_t size = 0;                 // codes in the table
};

// The column's codes and table, in order of first appearance; false (and
// both left empty) when it holds more than 256 distinct values.
bool code_column(const double* x, std::size_t n, std::vector<std::uint8_t>& codes, std::vector<double>& table);

}  // namespace quorvex::core
