// Matching a column of values to the bins of a bin list, straight to integer
// codes. Special-value members take their values first (in their order), then
// interval members (in their order): the first member that takes a value wins.
//
// Every member decides by comparing a value with a few numbers (interval
// bounds, special numbers), so the outcome is the same for all values that
// compare alike with all of those numbers. The matcher sorts the numbers once
// and cuts the number line into slots (gap 0, point 0, gap 1, ..., point m-1,
// gap m). Each member takes a run of slots; runs are painted in precedence
// order, every slot by the first member that takes it, skipping painted slots
// (a union-find over the slots), so building costs O((m + members) log m).
// A value's code is then found by a binary search among the numbers: no
// member is looked at per row.
//
// Columns are matched as float64 (float columns) or exactly as int64
// (integer columns, whose values beyond 2^53 a double cannot tell apart).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/labels.hpp"

namespace quorvex::core {

// The code of a value no member takes.
constexpr std::int64_t kNoBin = -1;

// Least and greatest value of a column; `found` false when there is none.
template <class T>
struct Extremes {
    bool found = false;
    T min{};
    T max{};
};

// What one pass over a column tells before matching: how many values are
// missing (NaN, or flagged in `missing` when given), and the extremes of the
// values that are neither missing nor one of the special numbers (the values
// left for the intervals).
template <class T>
struct ColumnScan {
    std::size_t missing = 0;
    Extremes<T> free;
};
ColumnScan<double> scan_column(const double* x, std::size_t n, const std::vector<double>& special_numbers);
ColumnScan<std::int64_t> scan_column(const std::int64_t* x, const std::uint8_t* missing, std::size_t n,
                                     const std::vector<std::int64_t>& special_numbers);

// A special-value member: the numbers it takes and the code it gives.
template <class T>
struct SpecialRule {
    std::vector<T> values;
    std::int64_t code;
};

// An interval member: the values v with low <= v (low < v when the low end is
// open) and v <= high (v < high when open) take its code.
template <class T>
struct RangeRule {
    T low;
    bool low_closed;
    T high;
    bool high_closed;
    std::int64_t code;
};

// The range an interval label takes in a list of the given direction, over
// doubles; nullopt when a bound is NaN (it takes no value). With
// `exact_whole`, a bound written as a whole number takes the doubles that lie
// on its side of that number exactly, as Python compares a float with an int
// (x < 9007199254740993 holds for x = 2.0**53, which the bound's double
// equals); otherwise every bound is its double, as numpy compares a float64
// array with it.
std::optional<RangeRule<double>> double_range(const Interval& iv, bool ascending, std::int64_t code,
                                              bool exact_whole = false);

// The same over whole numbers, as a closed range; a bound written as a whole
// number is taken exactly, any other bound by its double (ceil/floor).
// nullopt when it takes no whole number in the int64 range.
std::optional<RangeRule<std::int64_t>> integer_range(const Interval& iv, bool ascending, std::int64_t code);

// The whole numbers among a special-value label's members (a member written
// as an int taken exactly; a float only when it is a whole number within the
// int64 range).
std::vector<std::int64_t> integer_members(const SpecialValues& sv);

// One label of a bin in a table of bins: its place among the labels of the
// bin list the rows were matched by (members of a combine bin one by one;
// where labels name a value alike, the first takes it) and the values it
// takes, when it is a special-value label.
struct ListedLabel {
    std::size_t at = 0;
    SpecialValues takes;
};

// The rows of a table of bins put in the order in which matching its rows
// again gives every value the bin that took it. Given per row, in the
// table's order: `run`, the run of rows whose bins sort alike (consecutive
// rows share one number); `labels`, the labels of its bin. Rows of one run
// linked by values their labels take alike, as matching takes them (missing
// values when both hold None, a float when each has a member its double
// equals, NaN equal to none; a whole number when each has a member equal to
// it exactly: {0} and {0.0,1.0} share 0, {9007199254740993} and
// {9007199254740992.0} share nothing), directly or through a chain of rows
// ({-1,-2}, {-2,-3}, {-3}), take the places that they hold: for every value
// two of them take, the row whose label stands first in the list before the
// other; rows left free by that by their first label's place (equal ones in
// table order). When a row names one value before another row and a second
// value after it, no order keeps both, and the first label's place decides
// between them. Every other row keeps its place. Returns the row that stands
// at each place.
std::vector<std::size_t> linked_in_list_order(const std::vector<std::size_t>& run,
                                              const std::vector<std::vector<ListedLabel>>& labels);

// The rows of a table of bins, `order` (the row at each place) put in runs
// of rows whose bins sort alike (`run` and `labels` per row, as
// linked_in_list_order takes them), with each run in list order already,
// so that rows linked by a value across runs (a combine bin holding an
// interval and {0,1}, which sorts among the intervals, and {0} listed before
// it, which sorts with the labels of values binned apart) stand in the order
// in which they took their values too: each value's first naming row is
// moved up to stand just before the first other row that names it, with the
// rows it must itself follow before it. Rows keep their order otherwise,
// and an order without such links comes back as it is.
std::vector<std::size_t> linked_across_runs(const std::vector<std::size_t>& order, const std::vector<std::size_t>& run,
                                            const std::vector<std::vector<ListedLabel>>& labels);

// Two intervals of one bin list that cannot both describe their rows, as
// first_conflict finds them (positions in the list given to it):
//  - Against: `second` runs against the direction that `first`, the list's
//    first interval, sets ("[8,1)" then "[1,5]");
//  - Inside: `first` lies wholly inside `second` ("[3,5)" inside "[1,8]");
//  - Overlap: the two share values, `first` before `second` in the list.
struct IntervalConflict {
    enum class Kind { Against, Inside, Overlap };
    Kind kind = Kind::Overlap;
    std::size_t first = 0, second = 0;
};

// The first conflict among the intervals of a bin list, given in list order
// (their direction is that of the first): first every interval against that
// direction, then every pair, in list order, that shares a value. Intervals
// with a bound that is not a number, and those that hold no value ("[4,4)"),
// take part in neither test. Bounds compare exactly where both are whole
// numbers. nullopt when the intervals run one way and share no value.
std::optional<IntervalConflict> first_conflict(const std::vector<Interval>& intervals);

// The intervals at the two ends of a bin list of the given direction, found
// by their bounds, not by their places in the list: `first` reaches furthest
// toward the list's start (the least low end of an ascending list, the
// greatest high end of a descending one), `last` furthest toward its end. Of
// two equal ends a closed one reaches further than an open one; of two alike
// the earlier in the list is taken. Intervals with a bound that is not a
// number take no part; nullopt when none is left.
struct OuterIntervals {
    std::size_t first = 0, last = 0;
};
std::optional<OuterIntervals> outer_intervals(const std::vector<Interval>& intervals, bool ascending);

// What one pass of matching tells: the first value no member takes (n when
// every value has a bin) and the scan of the values.
template <class T>
struct RowsMatched {
    std::size_t gap = 0;
    ColumnScan<T> scan;
};

// The results of matching consecutive pieces of a column, in order, as one
// (positions of the later pieces offset by the rows before them).
template <class T>
RowsMatched<T> merge_pieces(const std::vector<RowsMatched<T>>& pieces, const std::vector<std::size_t>& starts,
                            std::size_t n);

// A zero extreme takes the sign of the column's first zero, as scan_column
// gives it (a scan that only replaces an extreme by a strictly smaller or
// larger value keeps the first of equal values).
void settle_zero_extremes(ColumnScan<double>& scan, const double* x, std::size_t n);

template <class T>
class BinMatcher {
  public:
    // `specials` and `ranges` in precedence order, each with the code it
    // gives; `missing_code` is the code of a missing value (kNoBin: none).
    BinMatcher(const std::vector<SpecialRule<T>>& specials, std::int64_t missing_code,
               const std::vector<RangeRule<T>>& ranges);

    // The code of one value (not missing).
    std::int64_t code_of(T x) const;

    // codes[i] = the code of x[i], missing_code where x[i] is NaN or
    // missing[i] is set (`missing` may be null); returns the position of the
    // first value no member takes (n when every value has a bin).
    std::size_t assign(const T* x, const std::uint8_t* missing, std::size_t n, std::int64_t* codes) const;
    std::size_t assign(const T* x, std::size_t n, std::int64_t* codes) const { return assign(x, nullptr, n, codes); }

    // One pass over x[0..n) that matches and scans at once: codes[i] the
    // code of x[i] when `codes` is given, values[i] = value_of_code[code]
    // when `values` is given (a code beyond value_of_code counts as no bin),
    // and the scan of the same values that scan_column gives, the special
    // numbers being those of the special rules (a zero extreme's sign is
    // settled by settle_zero_extremes). `gap` is the position of the first
    // value no member takes, n when every value has a bin.
    RowsMatched<T> match_rows(const T* x, const std::uint8_t* missing, std::size_t n, std::int64_t* codes,
                              const std::vector<double>* value_of_code, double* values) const;

  private:
    // The distinct numbers, ascending, padded with the largest T to
    // 2^depth_ - 1 entries plus one, so that a branch-free search of fixed
    // depth finds the count of numbers below a value.
    std::vector<T> points_;
    std::size_t count_ = 0;  // distinct numbers before the padding
    int depth_ = 0;
    // Code of each slot; the slots of the padding repeat the code of gap m.
    std::vector<std::int64_t> slot_code_;
    // Whether a slot is the point of a special number.
    std::vector<unsigned char> slot_special_;
    std::int64_t missing_code_;
};

extern template class BinMatcher<double>;
extern template class BinMatcher<std::int64_t>;
extern template RowsMatched<double> merge_pieces(const std::vector<RowsMatched<double>>&, const std::vector<std::size_t>&,
                                                 std::size_t);
extern template RowsMatched<std::int64_t> merge_pieces(const std::vector<RowsMatched<std::int64_t>>&,
                                                       const std::vector<std::size_t>&, std::size_t);

}  // namespace quorvex::core
