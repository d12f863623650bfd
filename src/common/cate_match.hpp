// Finding the bin of category values among the bins of a categorical
// variable ("<A,B,**>", "{-999,None}", combine bins of them): the one
// implementation behind Category's cate_to_cateBin and the categorical
// labelling of Bins' statistics and WOE and of Brevant's scoring.
//
// A value's bin depends on its text alone (and on whether it is missing), so
// the values of a column are told apart by type and text (1, 1.0 and True are
// three values, written 1, 1.0 and True) and each distinct value is looked up
// once; the rows then take their value's bin in one array pass.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/toolkit.hpp"
#include "core/category.hpp"

namespace quorvex::matching {

// A value as the lookup reads it: its text as str() writes it, and whether it
// is missing (None, a NaN, the text "None", pandas' NA or NaT). A float that
// is a whole number (a column of integers read with a blank, say) is also
// named by that integer's text: 1.0 is found under the member 1 as well.
struct ValueText {
    std::string text;
    bool missing = false;
    std::optional<std::string> whole;  // the integer's text of a whole-number float
    bool none_text = false;            // the text "None" (a str), not a missing value
    // A text without a UTF-8 form (a lone surrogate): no label can hold one
    // (labels have that form), so no member names it.
    bool unreadable = false;
};
ValueText value_text(py::handle x);

// The integer's text of a float that is a whole number within the int64
// range ("3" for 3.0, "0" for -0.0); nullopt for any other value.
std::optional<std::string> whole_float_text(double v);

// A category as a category-set label names it: as str() writes it, except
// a float that is a whole number, named by the integer's text (the category
// 1.0 of a float column is the member 1, which the integer 1 of another data
// set names too).
std::string category_text(py::handle category);

// An exact str as the category kernels read it, pointing into the str's own
// characters (kept alive by the caller); false when it cannot be read so
// (beyond the size a cell holds).
bool text_cell(PyObject* text, core::TextCell& cell);

// Ids of the distinct objects of a one-dimensional object array (as
// core::CellIds gives them), read piece by piece: read(object, cell) makes
// the cell of one object, or returns false to give up (and then so does this).
template <class Read>
bool object_ids(PyObject* const* objects, std::size_t n, core::CellIds& ids, std::int64_t* out, Read&& read) {
    constexpr std::size_t piece = 4096;
    std::vector<core::TextCell> cells(piece);
    for (std::size_t from = 0; from < n; from += piece) {
        const std::size_t m = std::min(piece, n - from);
        for (std::size_t i = 0; i < m; ++i)
            if (!read(objects[from + i], cells[i])) return false;
        ids.add({cells.data(), m}, {out + from, m});
    }
    return true;
}

// A column read as ids of its distinct cells.
struct TextColumn {
    py::array cells;                // object array of the rows (held alive)
    std::vector<std::int64_t> ids;  // id of each row
    py::list uniques;               // the first cell of each id
};

// The cells of an object or str column when each is an exact str, None or
// a float NaN; nullopt otherwise. The cells point into the column's own str
// objects, so the ids are made with the interpreter lock held.
std::optional<TextColumn> read_texts(const py::object& data);

// The bins of a categorical variable read once: its elements (a label, or a
// combine bin of labels) and the walk over their labels in order.
class CategoryBins {
  public:
    static constexpr std::int64_t kNone = core::CategoryWalk::npos;  // no bin

    CategoryBins(py::handle cate_bins, py::handle wild);

    std::size_t size() const { return bins_.size(); }
    // Whether every element is a label or a combine bin of labels (the walk
    // never stops at an element it cannot read).
    bool complete() const { return walk_->stop() == core::CategoryWalk::npos; }
    const py::object& bin(std::size_t j) const { return bins_[j]; }

    // The position of the bin of a value: the first element naming its text
    // (white space around it removed), or for a missing value the first
    // special-value label naming None ("{None}"; for the text "None" the
    // first category set naming it), without one the first element whose
    // label holds "None" or names its text ("nan"); else the
    // first element holding the wildcard; kNone when none does. Raises the
    // error of reading an element that is no label when the walk reaches it
    // before the answer.
    std::int64_t of_text(const ValueText& value) const;
    std::int64_t of_value(py::handle x) const { return of_text(value_text(x)); }

  private:
    std::vector<py::object> bins_;
    std::vector<py::object> labels_;  // in walk order
    std::optional<core::CategoryWalk> walk_;
};

// The distinct values of a column (a Series, an Index or a one-dimensional
// array), told apart by type and text, in order of first appearance.
struct DistinctValues {
    std::vector<std::int64_t> ids;  // per row
    std::vector<ValueText> texts;   // per id
    py::list firsts;                // per id: its first value, as iterating the column gives it
};
DistinctValues distinct_values(py::handle column);

// cate_to_cateBin of every value of a column: per row, the position of its
// bin among the elements of cate_bins (CategoryBins::kNone for none). Errors
// carry the note "1153" naming the value looked up, as cate_to_cateBin's own.
struct CategoryMatch {
    std::vector<std::int64_t> code;
    std::vector<py::object> bins;  // the elements of cate_bins
};
CategoryMatch match_categories(py::handle column, py::handle cate_bins, py::handle wild);

// cate_to_cateBin of one value (the element itself, or None), with its note.
py::object category_bin(py::handle x, py::handle cate_bins, py::handle wild);

}  // namespace quorvex::matching
