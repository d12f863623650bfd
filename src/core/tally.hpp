// Weighted counting of the distinct values of a column: by hashing while the
// values are few, by a stable radix sort of the rows once they are many.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quorvex::core {

// The distinct values of a column in ascending order, each with the sum of
// its rows' weights (1 per row when the weights are null) added in row order.
// Equal values (0.0 and -0.0 too) form one group, shown by the value of its
// first row. Missing values (NaN) form no group: they are reported apart. A
// row whose weight is missing (NaN) counts nowhere, not even in the total.
template <class T>
struct Tally {
    std::vector<T> values;
    std::vector<double> sums;
    bool has_missing = false;
    double missing_sum = 0;
    double total = 0;  // sum of every weight, rows with a missing value included
};

Tally<double> tally(const double* x, const double* w, std::size_t n);
Tally<std::int64_t> tally(const std::int64_t* x, const double* w, std::size_t n);

// The tally of x by hashing alone, when x holds at most `most` distinct
// values (NaN aside); false, with `out` emptied, when it holds more.
bool tally_few(const double* x, const double* w, std::size_t n, std::size_t most, Tally<double>& out);

// tally_few of a column given block by block (rows without weights): add
// the blocks in row order, then take the result, which is false when more
// than `most` distinct values turned up (counting stops there).
class FewCounts {
  public:
    explicit FewCounts(std::size_t most);
    ~FewCounts();
    FewCounts(const FewCounts&) = delete;
    FewCounts& operator=(const FewCounts&) = delete;

    void add(const double* x, std::size_t n);
    bool result(Tally<double>& out) const;

  private:
    struct Groups;
    std::size_t most_;
    bool full_ = false;
    Tally<double> counted_;  // the totals so far
    std::unique_ptr<Groups> groups_;
};

// The tally of a column of whole numbers and doubles side by side (ints held
// as Python objects among floats), grouped and ordered as Python compares
// them. Row i holds the whole number whole[i] where not_whole[i] is 0, else
// the double x[i] (NaN: missing); x[i] of a whole number's row is the double
// nearest it. A whole number and a double of equal value form one group,
// shown by the whole number. A whole number that its double is exactly is
// counted with the doubles, in row order, so that each group's sum is the
// one the same values given as doubles get; one that no double is (beyond
// 2**53) equals no double and forms a group of its own.
struct MixedTally {
    Tally<double> groups;              // each group's value as a double (a whole number's nearest)
    std::vector<std::int64_t> whole;   // each group's whole number, where shown_whole
    std::vector<std::uint8_t> shown_whole;
};
MixedTally tally_mixed(const double* x, const std::int64_t* whole, const std::uint8_t* not_whole, const double* w,
                       std::size_t n);

// The two ways tally counts, each on its own (the same result as tally):
// hashing, which suits a column of few distinct values, and sorting, which
// suits one of many.
enum class TallyWay { hashing, sorting };
Tally<double> tally(const double* x, const double* w, std::size_t n, TallyWay way);

// The order-preserving unsigned key of a value: a < b exactly when
// sort_key(a) < sort_key(b), and 0.0 and -0.0 share one key (NaN excluded).
std::uint64_t sort_key(double v);

// Sorts keys ascending, carrying `rows` along; stable (equal keys keep their
// order). Both vectors have the same length.
void radix_sort(std::vector<std::uint64_t>& keys, std::vector<std::uint32_t>& rows);

}  // namespace quorvex::core
