// The bin-label grammar shared by every module.
//
// A bin is one label text or a combine bin (a list of label texts that form
// one bin). The kind of a label is told by its first character once the white
// space around it is removed:
//   "[" "("  interval label      "[1.0,4.0)", "(2,5]", "[10,9)" (descending list)
//   "{"      special-value label "{-997}", "{-1000,None}"  (None = missing values)
//   "<"      category-set label  "<A,B,**>"
//   other    a plain label, never an interval
// A bound is written as Python's str() writes the value (see numtext.hpp) and
// read back with Python float()'s rules.
//
// Errors: malformed labels raise LabelError; its kind tells the binding layer
// which Python exception to raise (ValueError or IndexError), and what() is a
// complete message naming the label.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::core {

class LabelError : public std::runtime_error {
  public:
    enum class Kind { Value, Index };
    LabelError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind), message_(what) {}
    Kind kind() const { return kind_; }
    // The whole text; what() ends at the first NUL a label may hold.
    const std::string& message() const { return message_; }

  private:
    Kind kind_;
    std::string message_;
};

// ---------------------------------------------------------------- text

// The text without blanks, tabs, line ends (and other white space) at both ends.
std::string_view strip(std::string_view text);

// First character of the stripped text; LabelError(Index) for an empty or blank text.
char first_char(std::string_view label);

// True when the stripped label opens with "[" or "(" (LabelError(Index) when empty).
bool is_interval_label(std::string_view label);

// ---------------------------------------------------------------- intervals

// The two bounds of an interval label and whether each belongs to the bin.
// `first` is where the bin starts in the direction of its list.
struct Interval {
    double first = 0;
    double second = 0;
    bool first_closed = true;   // "[" rather than "("
    bool second_closed = false; // "]" rather than ")"
    // The bounds exactly, when written as whole numbers within the int64
    // range ("4", "-9223372036854775808"); integer columns compare with these.
    std::optional<std::int64_t> first_whole, second_whole;
};

// Reads a stripped interval label: the first bound lies between the first
// character and the first comma, the second between that comma and the last
// character. LabelError(Value) without a comma or with a bound that is not a number.
Interval read_interval(std::string_view label);

// The direction one label shows: true when its second bound is greater than
// its first (ascending), false otherwise (equal bounds count as descending),
// nullopt for a label that is not an interval. A bound written as a whole
// number compares with the other exactly.
std::optional<bool> label_direction(std::string_view label);

// Reads one label by the whole grammar, white space around it allowed: an
// interval (opening and closing bracket, two bounds that read as numbers
// around the first comma), a special-value label (read_special) or a
// category set ("<" ... ">"). LabelError(Value) naming the label and what
// is wrong for any other text, LabelError(Index) for an empty one. The
// readers above take more (a plain label, a missing closing bracket):
// this is for bins a caller gives as finished ones.
void check_label(std::string_view label);

// ---------------------------------------------------------------- sort key

// The sort key of a bin: a number (+inf for special-value labels, intervals
// opening with "(", None and other texts) or, for a "[" or "<" label whose
// first field is not a number, that field's text. Text keys never compare with
// number keys.
struct SortKey {
    bool is_text = false;
    double number = 0;
    std::optional<std::int64_t> whole;  // the number exactly, when written as a whole number
    std::string text;
};

// Less-than on two number keys, exact between whole numbers.
bool number_key_less(const SortKey& a, const SortKey& b);

// Key of one label text: "[4.0,9.0)" -> 4.0, "<A,B>" -> "A", "<3>" -> 3.0, "{-997}" -> +inf.
SortKey label_sort_key(std::string_view label);

// Key of a combine bin: the least numeric first bound among its members that
// open with "["; +inf when there is none. LabelError(Value) for a "[" member
// without a comma.
double combine_sort_key(const std::vector<std::string_view>& members);

// ---------------------------------------------------------------- special values

// One member of a special-value label, read as a literal the way Python
// writes it: None, an int ("-997", "1_000") or a float ("1.5", "1e-05", "inf").
struct SpecialMember {
    enum class Kind { None, Int, Float } kind = Kind::None;
    std::string text;   // the member's text, white space removed
    double value = 0;   // numeric value (ints converted to double)
    std::optional<std::int64_t> whole;  // an int member's exact value, within the int64 range
    // A double equals the member: every float member; an int member only
    // when its value is one a double holds ("9007199254740993" and a
    // 400-digit integer equal no double, not even the one they round to).
    bool double_exact = true;
};

struct SpecialValues {
    bool has_none = false;               // the label takes missing values
    std::vector<SpecialMember> members;  // in label order
    std::vector<double> numbers;         // the doubles equal to a numeric member, for matching doubles
};

// Reads "{m1,m2,...}" (white space around the label and its members allowed;
// "{}" holds no member). LabelError(Value) naming the label for a label that
// is not braced or a member that is not such a literal. No text is ever run.
SpecialValues read_special(std::string_view label);

// Whether the members take x: NaN is taken by a None member, any other value
// by a numeric member it equals exactly.
bool special_takes(const SpecialValues& sv, double x);

// Whether a column read as doubles, integer columns too, compares with
// every member as its doubles do: no finite numeric member of 2**53 or more
// in magnitude, where an integer would be compared exactly with the member
// (9007199254740993 differs from 9007199254740992.0, which its double equals).
bool members_are_doubles(const SpecialValues& sv);

// keep[i] = !special_takes(sv, x[i]) for the n values, without a call per
// value (and without a branch per value for at most one numeric member).
void mark_ordinary(const SpecialValues& sv, const double* x, std::size_t n, bool* keep);

}  // namespace quorvex::core
