// Matching a column to a bin list: the one implementation behind Cutter's
// cut_by_bins and the bin statistics and WOE of Bins. The values are read as
// one array (float64, or int64 for integer columns, which compare exactly)
// and matched in core (core/match.hpp) with the GIL released; what comes back
// is an integer code per row into the bin list after matching, so callers
// build Python objects per bin, never per row.
//
// Matching also brings the list up to date for the values: the outer
// intervals are widened to the values' extremes, the list is ordered by sort
// key in its direction, and "{None}" is added last for missing values no bin
// takes. Combine bins that change are copied first; the caller's lists never
// change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/toolkit.hpp"
#include "core/match.hpp"

namespace quorvex::matching {

// How a column compares with bounds and how its extremes are written into a
// widened label: integer columns exactly, float32 columns in float32 (as
// numpy compares them), other columns as float64. Objects: floats held as
// Python objects (beside ints or alone), written as float64 but compared
// with a bound written as a whole number exactly, as Python compares a float
// with an int.
enum class BoundType { Int, Float32, Float64, Objects };
BoundType bound_type_of(py::handle series);

// A column's numbers as matching reads them: integer columns (numpy and
// pandas integers, bools as 0 and 1) as int64 with their missing rows
// flagged, every other column as float64 with missing values as NaN. A
// column of objects holding ints among its floats is read both ways, row by
// row (object_numbers): its ints in `whole`, exactly, its floats in `real`
// (NaN on the rows of ints), and `not_whole` flags the rows that hold no
// int, so that each value compares with a label as Python compares it; its
// type, and that of a column of floats held as objects, is Objects. Where
// every int is its double exactly (ints_in_real), `real` holds the ints'
// doubles too and matches every row alone, exactly: the ints are then read
// only to tell which extremes are ints.
// Values that are not numbers are a TypeError naming `what`; a uint64 value,
// or an int held as an object, beyond the int64 range a ValueError.
struct Column {
    BoundType type = BoundType::Float64;
    ArrayF64 real{0};
    ArrayI64 whole{0};
    std::vector<std::uint8_t> missing;    // integer columns holding missing values; empty otherwise
    std::vector<std::uint8_t> not_whole;  // columns of ints among floats; empty otherwise
    std::size_t whole_rows = 0;           // the rows of such a column that hold an int
    bool ints_in_real = false;            // such a column whose ints `real` holds exactly
    std::size_t size() const;
    bool mixed() const { return !not_whole.empty(); }
    const std::uint8_t* missing_flags() const { return missing.empty() ? nullptr : missing.data(); }
};
Column read_column(py::handle series, std::string_view what);

// read_column for a column of numbers held as objects (ints among floats;
// floats alone; ints alone, one of them beyond int64: the ValueError);
// nullopt, nothing raised, for any other column.
std::optional<Column> mixed_column(py::handle series, std::string_view what);

// What one pass over a column tells before matching: its missing values, and
// the least and greatest of the values that are neither missing nor among the
// special numbers, which widening compares with the outer bounds and writes
// into them.
struct ColumnExtremes {
    std::size_t missing = 0;
    bool found = false;
    BoundType type = BoundType::Float64;
    double min = 0, max = 0;
    std::int64_t whole_min = 0, whole_max = 0;  // integer columns, and the ends that are ints below
    // Columns of ints among floats: whether the least / greatest value is
    // an int (in whole_min / whole_max), compared and written exactly.
    bool min_whole = false, max_whole = false;
};
ColumnExtremes free_extremes(const Column& column, const core::SpecialValues& specials);

// The extremes of a column of ints among floats from the scans of its two
// kinds of rows: `real` over its floats (the rows of ints counted missing
// there, `whole_rows` of them: 0 where `real` holds the ints too), `whole`
// over its ints. Of an int and a float of equal value, the int is the
// extreme.
ColumnExtremes mixed_extremes(const core::ColumnScan<double>& real, const core::ColumnScan<std::int64_t>& whole,
                              std::size_t whole_rows);

// The codes of every row of a column: `real` matches the floats, `whole`
// the ints (a column read as int64 needs only `whole`, one read as floats
// only `real`; a column of ints among floats both). No Python touched.
void assign_codes(const Column& column, const core::BinMatcher<double>* real,
                  const core::BinMatcher<std::int64_t>* whole, std::int64_t* codes);

// The same of n int64 values (missing: their flags, or null), read where the
// caller is: with or without the GIL, no Python touched.
ColumnExtremes whole_extremes(const std::int64_t* x, const std::uint8_t* missing, std::size_t n,
                              const core::SpecialValues& specials);

// The member map: every member label of a bin list (plain bins and the
// members of combine bins) in list order, each pointing at its bin.
struct MemberMap {
    std::vector<std::string> texts;
    std::vector<std::size_t> bin_of;  // index into bins
    std::vector<py::object> bins;     // str or combine list, one per distinct bin

    static MemberMap from_bins(py::handle bin_list);

    // From a member-map Series (index: member labels, values: their bins);
    // a combine bin shared by several members stays one bin.
    static MemberMap from_series(py::handle ser_bin);

    // A label listed twice keeps its first place and its last bin.
    void add(std::string text, std::size_t bin);

    // The members of all special-value labels, and whether one holds None.
    core::SpecialValues specials() const;

    void reorder(const std::vector<std::size_t>& perm);

    // The distinct bins in map order.
    std::vector<std::size_t> bin_order() const;
    py::list bin_list() const;
    py::object as_series() const;

    // Member `p` gets the text `now`; every bin that is the old text, or a
    // combine bin holding it, follows (combine bins are copied first).
    void rewrite(std::size_t p, const std::string& now);

  private:
    std::unordered_map<std::string, std::size_t> position_;  // text -> its place in `texts`
};

// Sorts the map by sort key in the direction of its labels (the first label
// with a direction decides; equal keys keep their order, so special-value
// members keep their list order among themselves); returns that direction,
// true for ascending.
bool order_members(MemberMap& map);

// The members (positions in map.texts) of the intervals at the two ends of
// a list of the given direction, found by their bounds whatever their
// places (core::outer_intervals): those that widening moves. nullopt when no
// interval has numbers for bounds. Raises the label error of an interval
// label that does not read.
std::optional<core::OuterIntervals> outer_members(const MemberMap& map, bool ascending);

// Sorts the map (order_members), then moves the open end of the first "["
// interval and of the last "]" interval (outer_members: by their bounds, not
// their places) out to the extremes when the values reach beyond them.
// Returns whether a label was rewritten. The second form takes the extremes
// of float64 values written as `type` writes them.
bool widen(MemberMap& map, const ColumnExtremes& ext);
bool widen(MemberMap& map, const core::Extremes<double>& ext, BoundType type);

// The matcher of a member map in its current order: special-value members
// first, then the intervals, every member giving the code of its bin
// (code_of_bin[bin]); a missing value takes the code of the first special
// member holding None (kNoBin without one). With `open_ends` the first
// interval, when it opens with "[", and the last, when it closes with "]",
// take every value beyond them, as widening them to the values would.
// ValueError for a member that is neither an interval nor a special-value
// label. matcher_of reads float64 values (bounds compared as a column of
// `type` compares them); whole_matcher_of reads int64 values exactly.
// `unlabelled_missing` is the code of a missing value when no special
// member holds None.
core::BinMatcher<double> matcher_of(const MemberMap& map, const std::vector<std::int64_t>& code_of_bin,
                                    bool ascending, BoundType type, bool open_ends = false,
                                    std::int64_t unlabelled_missing = core::kNoBin);
core::BinMatcher<std::int64_t> whole_matcher_of(const MemberMap& map, const std::vector<std::int64_t>& code_of_bin,
                                                bool ascending, bool open_ends = false,
                                                std::int64_t unlabelled_missing = core::kNoBin);

// Bins a caller gives, judged before any value meets them. A list that holds
// category-set labels ("<A,B>") and intervals together is refused as
// cut_by_bins refuses it (the TypeError of sorting a text key with a number
// key, or the ValueError of a label that is no interval). Intervals (plain or
// inside combine bins, in list order) that run against the list's direction,
// lie inside one another or overlap are a ValueError naming `variable` and
// the two labels: their labels would not describe the rows they get; so is
// an interval with a bound nan, naming `variable` and the label. Special
// values, category sets and elements that are no labels are left to the
// readers that meet them.
void require_sound_bins(py::handle bins, py::handle variable);

// One column matched to a bin list.
struct BinMatch {
    py::object series;               // the data as a Series
    std::vector<std::int64_t> code;  // per row: position of its bin in `bins`
    py::list bins;                   // the list after matching (a new list)
    bool changed = false;            // widened, or "{None}" added
};

// Matches the values of `data` (a Series, or anything pandas makes one of,
// named `what` in errors) to `bins`. Values that are not numbers are a
// TypeError, a value no bin takes a KeyError naming the value, the list and,
// when `data` is a Series with a name, the variable (that name); malformed
// labels raise the label errors.
BinMatch match_bins(py::handle data, py::handle bins, std::string_view what = "data");

// What matching a piece of a column tells: the first row of the piece no
// bin takes (the piece's length when none) and the piece's scan.
struct MatchedPiece {
    std::size_t gap = 0;
    core::ColumnScan<double> real;
    core::ColumnScan<std::int64_t> whole;
};

// match_bins in three steps, for callers that match the rows in pieces (on
// several threads) or want a value per row instead of a code:
//  1. the constructor reads the column and the list and makes the matcher;
//  2. rows() matches any piece of rows in one pass, with the matching as
//     widening the outer intervals to the values would make it: it touches
//     no Python object, so it runs with the GIL released, on any thread;
//  3. finish(), given every piece's result, brings the list up to date for
//     the values (widened, ordered, "{None}" added: bins() and changed() as
//     match_bins gives them), then raises match_bins' KeyError when a value
//     has no bin.
// Codes are positions in bins() as finish() leaves them; before it,
// listed_bins() holds the bins at these positions before widening, and the
// position after the last stands for the "{None}" that finish() adds.
class PreparedMatch {
  public:
    // `sound_checked`: the caller has already put the list through
    // require_sound_bins, which is not done again.
    PreparedMatch(py::handle data, py::handle bins, std::string_view what = "data", bool sound_checked = false);

    const py::object& series() const { return series_; }
    std::size_t size() const { return column_.size(); }

    // Rows [from, to): codes[i - from] and values[i - from] (the value of
    // the row's code in value_of_code), each when given.
    MatchedPiece rows(std::size_t from, std::size_t to, std::int64_t* codes, const std::vector<double>* value_of_code,
                      double* values) const;
    // pieces[k] is the result of the rows from starts[k] on.
    void finish(const std::vector<MatchedPiece>& pieces, const std::vector<std::size_t>& starts);

    // Steps 2 and 3 for all rows on the calling thread: the codes.
    std::vector<std::int64_t> codes();

    const py::list& listed_bins() const { return listed_; }
    const py::list& bins() const { return bins_; }
    bool changed() const { return changed_; }

  private:
    py::object series_;
    Column column_;
    MemberMap map_;
    core::SpecialValues specials_;
    std::vector<std::int64_t> whole_specials_;  // the special ints, for the ints of a mixed column
    std::vector<std::int64_t> position_;  // map bin -> position in bins_
    py::list listed_;
    std::int64_t none_position_ = 0;
    std::optional<core::BinMatcher<double>> real_;
    std::optional<core::BinMatcher<std::int64_t>> whole_;
    py::list bins_;
    bool changed_ = false;
};

}  // namespace quorvex::matching
