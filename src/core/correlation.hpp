// Pearson correlations of the columns of a float64 block, and what the
// regression checks derive from them: the variance inflation factors of a set
// of columns and the largest correlation among a set of columns.
#pragma once

#include <cstddef>
#include <vector>

namespace quorvex::core {

// The correlations of the columns of a column-major block (`rows` values per
// column, columns one after another), computed pair by pair when first asked
// for and kept. Each pair uses the rows where both values are present (as
// pandas' corr); fewer than two such rows, or a column without spread on
// them, give NaN. The block must outlive this object.
class Correlations {
  public:
    Correlations(const double* data, std::size_t rows, std::size_t cols);

    std::size_t rows() const { return rows_; }
    std::size_t cols() const { return cols_; }
    const double* column(std::size_t j) const { return data_ + j * rows_; }
    // No value of the block is missing.
    bool complete() const { return complete_; }
    // Whether column j holds at most one distinct present value.
    bool constant(std::size_t j) const { return constant_[j] != 0; }

    // The correlation of columns i and j (1 on the diagonal of a column with
    // spread, NaN otherwise).
    double at(std::size_t i, std::size_t j);

  private:
    double compute(std::size_t i, std::size_t j) const;

    const double* data_;
    std::size_t rows_, cols_;
    bool complete_ = true;
    std::vector<char> has_nan_, constant_;
    std::vector<double> mean_, norm_;
    std::vector<double> matrix_;
    std::vector<char> known_;
};

// The variance inflation factors of the columns `subset` (in that order):
// the diagonal of the inverse of their correlation matrix, that is each
// column regressed on the others with an intercept. One column gives 1. Any
// correlation that is NaN (a constant column) gives NaN for every column; a
// singular matrix, judged by a pivot of its Cholesky factor below 1e-10 or by
// a factor that is not finite or below 1 - 1e-9, gives +inf for every column.
std::vector<double> vif(Correlations& corr, const std::vector<std::size_t>& subset);

// The same on the rows where every column of `subset` is present: the rows
// with a missing value are left out first (the factors of a block with
// missing values).
std::vector<double> vif_complete_rows(const Correlations& corr, const std::vector<std::size_t>& subset);

// The largest (signed) correlation between two different columns of `subset`
// of which at least one is not marked in `forced` (indexed like subset);
// NaN entries are skipped, NaN when no pair counts.
double max_correlation(Correlations& corr, const std::vector<std::size_t>& subset, const std::vector<char>& forced);

}  // namespace quorvex::core
