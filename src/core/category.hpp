// Categorical encoding kernels: integer codes for categories, the code of the
// wildcard category, and the lookup of category texts among category-set bins.
// Categories reach these kernels as dense ids (0..k-1, -1 for "no category"),
// so every pass over a column is a plain array pass.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvex::core {

// ---------------------------------------------------------------- encoding

// Entries of an encoder built from an explicit order. ids[i] is the category
// id of the i-th element of the order (equal ids: the same category). A
// category stands at the place of its first occurrence and takes the code
// (position + 1) of its last one.
struct OrderEntries {
    std::vector<std::int64_t> ids;    // in entry order
    std::vector<std::int64_t> codes;  // code of each entry
};
OrderEntries entries_from_order(std::span<const std::int64_t> ids);

// Positions of `rates` sorted by rate, ascending or descending; equal rates
// keep their given order in both directions and NaN rates come last.
std::vector<std::int64_t> rate_order(std::span<const double> rates, bool ascending);

// Positions of the shares strictly below the threshold (a share equal to it
// stays; a NaN share is never below).
std::vector<std::int64_t> below_threshold(std::span<const double> shares, double threshold);

// How the wildcard gets a code when no category maps to it.
enum class WildTreat { Lowest, Highest, Middle, LowerMiddle, NoCode };

// "L", "H", "M", "m"; anything else gives NoCode. Exact and case-sensitive.
WildTreat wild_treat_from(std::string_view letter);

// The wildcard's entry, from the codes of the entries in entry order: none
// for NoCode; else an entry whose code is, for Lowest/Highest, the
// smallest/largest code (missing when there is no entry), for Middle the code
// at position n / 2, for LowerMiddle the code at n / 2 - 1 for even n (as
// Middle for odd n). Throws std::out_of_range for Middle and LowerMiddle when
// there is no entry.
struct WildEntry {
    bool present = false;
    std::optional<std::int64_t> code;  // nullopt: a missing code
};
WildEntry wild_entry(std::span<const std::int64_t> codes, WildTreat treat);

// out[i] = table[ids[i]] for ids[i] >= 0, `fill` for ids[i] < 0 (table
// entries may themselves be `fill` to mean "not coded").
void map_ids(std::span<const std::int64_t> ids, std::span<const std::int64_t> table, std::int64_t fill,
             std::span<std::int64_t> out);

// One cell of a column of category values, as the kernels below read it:
// a missing value (kind None or NaN), a text given by its stored characters,
// `bytes` bytes in all, each character `width` bytes wide (1, 2 or 4), or a
// number given by the 64 bits of its value. `type` tells values of different
// types apart (0 for texts and missing values, the caller numbers the
// others). Two texts are equal when they have the same type, width and
// bytes, which holds for texts stored in their narrowest width; two numbers
// when they have the same type and bits.
struct TextCell {
    enum Kind : std::uint8_t { None = 0, NaN = 1, Text = 2, Number = 3 };
    const char* data = nullptr;
    std::uint32_t bytes = 0;
    std::uint8_t width = 0;
    Kind kind = None;
    std::uint32_t type = 0;
    std::uint64_t bits = 0;
};

// Dense ids of the distinct cells of a column read in pieces, 0.. in order of
// first appearance (every None one id, every NaN of one type another).
class CellIds {
  public:
    CellIds();
    // Ids of the next cells, written to ids (as long as cells). The texts of
    // cells seen before must stay where they were while this object is used.
    void add(std::span<const TextCell> cells, std::span<std::int64_t> ids);
    // The first cell of each id, numbered over every cell added.
    const std::vector<std::size_t>& first() const { return first_; }

  private:
    std::vector<std::size_t> first_;
    std::vector<TextCell> distinct_;
    std::vector<std::uint64_t> hashes_;
    std::vector<std::int64_t> slots_;
    std::size_t seen_ = 0;
};

// Rows and event rows (event[i] true) per id; rows whose id is negative or
// not below rows.size() are skipped.
void count_ids(std::span<const std::int64_t> ids, std::span<const bool> event, std::span<std::int64_t> rows,
               std::span<std::int64_t> events);

// ---------------------------------------------------------------- category sets

// Selects, among codes, those that lie on the progression first, first + step,
// ... strictly before `second` (step -1 when first > second, else +1). The
// brackets move a bound by one step: an opening "(" excludes the first bound,
// a closing "]" includes the second. Returns the positions of the selected
// codes in their given order. Throws std::domain_error for a bound that is not
// a finite number.
std::vector<std::int64_t> codes_in_interval(std::span<const double> codes, double first, double second,
                                            bool first_open, bool second_closed);

// The members of a label: the text without its first and last character,
// split at every "," with nothing trimmed; a label of two characters or fewer
// (the empty set "<>") has no member.
std::vector<std::string_view> label_members(std::string_view label);

// The walk over the labels of a categorical bin list, done once: each label
// of the list (the labels of a combine bin in their order) has a walk
// position; a member text maps to the first position whose label names it
// (the first bin naming a category wins). A label that is not a text stops
// the walk at its position. Numeric bin lists are read by the member map of
// common/bin_match.hpp instead, where a label listed twice takes its last bin.
class CategoryWalk {
  public:
    static constexpr std::int64_t npos = -1;

    // bin_of[p] is the bin of walk position p; texts[p] its label text, or
    // nullopt for an element that is not a text. Without a wildcard text no
    // bin takes the values that no label names.
    CategoryWalk(std::span<const std::int64_t> bin_of, const std::vector<std::optional<std::string>>& texts,
              std::optional<std::string_view> wild);

    // First walk position naming `member`, or npos.
    std::int64_t find(std::string_view member) const;

    // Where a missing value whose text is `text` ("None", "nan") is named:
    // the first walk position whose label holds "None" anywhere in its text
    // or names `text` as a member; npos when none does. A column of texts
    // may hold the text "None" beside its missing values, and the two are
    // told apart where the labels do so, wherever they stand: a missing
    // value that is no text (`none_text` false) goes first of all to the
    // first special-value label naming None ("{None}", "{-1000,None}"), and
    // the text "None" to the first other label naming it ("<None>", "<a,None>").
    std::int64_t find_missing(std::string_view text, bool none_text) const;

    // The bin a value goes to, given the walk positions where the value is
    // named (npos for none): the earliest of them when it comes before the
    // stop, else the first wildcard bin; npos when neither. `stopped` is set
    // when the walk reached a label that is not a text first.
    std::int64_t resolve(std::int64_t named_at, bool& stopped) const;

    std::int64_t stop() const { return stop_; }
    std::int64_t bin_at(std::int64_t pos) const { return bin_of_[static_cast<std::size_t>(pos)]; }

  private:
    std::vector<std::int64_t> bin_of_;
    std::unordered_map<std::string, std::int64_t> first_;
    std::int64_t none_ = npos;          // first label whose text holds "None"
    std::int64_t special_none_ = npos;  // first special-value label naming None
    std::int64_t category_none_ = npos; // first other label naming the text None
    std::int64_t wild_ = npos;
    std::int64_t stop_ = npos;
};

}  // namespace quorvex::core
