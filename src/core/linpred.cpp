/*
 * Computes a linear model's prediction for each row: the intercept, plus each coefficient times
 * its column's value, added in column order, then optionally passed through the logistic function.
 * predict_rows takes its columns from one column-major block by index. predict_columns takes
 * separate column pointers or coded columns, and works in chunks of rows.
 */
#include "core/linpred.hpp"

#include <algorithm>
#include <cmath>

namespace quorvex::core {

void predict_rows(const double* block, std::size_t rows, const std::size_t* cols, const double* coef,
                  std::size_t k, double intercept, bool logistic, double* out) {
    // Starting from the intercept means k = 0 gives every row the intercept alone.
    for (std::size_t i = 0; i < rows; ++i) out[i] = intercept;
    for (std::size_t c = 0; c < k; ++c) {
        // Column j begins at j*rows: with rows = 3, cols[c] = 2 reads block[6..8].
        const double* x = block + cols[c] * rows;
        const double b = coef[c];
        for (std::size_t i = 0; i < rows; ++i) out[i] += b * x[i];
    }
    if (logistic) {
        for (std::size_t i = 0; i < rows; ++i) out[i] = 1.0 / (1.0 + std::exp(-out[i]));
    }
}

void predict_columns(std::size_t rows, const double* const* columns, const CodedColumn* coded, const double* coef,
                     std::size_t k, double intercept, bool logistic, double* out) {
    // By chunks of rows, so that the sums stay in the first-level cache
    // while every column is added; each row's sum runs in column order.
    constexpr std::size_t kChunk = 512;
    for (std::size_t i0 = 0; i0 < rows; i0 += kChunk) {
        // The last chunk is shorter: rows = 1100 gives 0–511, 512–1023, 1024–1099.
        const std::size_t end = std::min(rows, i0 + kChunk);
        for (std::size_t i = i0; i < end; ++i) out[i] = intercept;
        for (std::size_t c = 0; c < k; ++c) {
            const double b = coef[c];
            if (coded && coded[c].codes) {
                const std::uint8_t* code = coded[c].codes;
                const double* table = coded[c].table;
                // Each row's 8-bit code indexes the column's table, so table must hold an entry
                // for every code present.
                for (std::size_t i = i0; i < end; ++i) out[i] += b * table[code[i]];
            } else {
                const double* x = columns[c];
                for (std::size_t i = i0; i < end; ++i) out[i] += b * x[i];
            }
        }
        // The logistic is applied only after all k columns are summed for the chunk.
        if (logistic) {
            for (std::size_t i = i0; i < end; ++i) out[i] = 1.0 / (1.0 + std::exp(-out[i]));
        }
    }
}

}  // namespace quorvex::core
