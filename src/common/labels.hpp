// Bin labels between Python and core: a Python bin is a str (one label) or a
// list (a combine bin of labels; list subclasses count, tuples do not). These
// helpers read Python bins into the core label model (core/labels.hpp) and
// write numbers back as label text.
//
// Call register_label_errors() once in QUORVEX_MODULE of every module that
// uses them: core::LabelError then reaches Python as ValueError (malformed
// label) or IndexError (empty label).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/toolkit.hpp"
#include "core/labels.hpp"

namespace quorvex::labels {

void register_label_errors();

// A combine bin: a list or an object of a list subclass.
bool is_combine(py::handle bin);

// The UTF-8 text of one label; AttributeError naming the type for a non-str.
std::string text_of(py::handle label);

// The member texts of a bin: the one label of a str, the members of a list.
std::vector<std::string> members_of(py::handle bin);

// True when the bin holds no interval label ("{-997}", "<A,B>", a list of
// special-value labels, an empty list).
bool is_spec_bin(py::handle bin);

// Same bin: equal texts, or lists with equal member sets; False otherwise
// (also for None against None).
bool eq_bin(py::handle a, py::handle b);

// A hashable key under which eq_bin finds equal bins: (False, text) for a
// label, (True, frozenset of members) for a combine bin, so that many bins
// are matched through a dict instead of pairwise. None for anything else
// (equal to no bin).
py::object bin_key(py::handle bin);

// The sort key as core computes it (None gives +inf).
core::SortKey sort_key(py::handle bin);

// The sort key as a Python object: a float, or a str for text keys.
py::object sort_key_object(const core::SortKey& key);

// Less-than on keys; a text key against a number key raises TypeError the way
// Python's sort does.
bool key_less(const core::SortKey& a, const core::SortKey& b);

// Direction of a bin list: the first interval label, also inside combine
// bins, decides; nullopt when there is none.
std::optional<bool> is_ascending(py::handle bins);

// Stable sort of positions 0..n-1 by the given keys, descending when
// `descending` (still stable: equal keys keep their order).
std::vector<std::size_t> sorted_positions(const std::vector<core::SortKey>& keys, bool descending);

// Members of a special-value label read as literals (never evaluated).
core::SpecialValues special_of(py::handle label);

// True when some label of the list (or member of a combine bin in it) is a
// special-value label with a None member. A None list counts as empty.
bool covers_none(py::handle spec_value);

// The numeric members and the None flag of all special-value labels of a list.
core::SpecialValues merged_specials(py::handle spec_value);

// The same members as Python objects (int, float), for pandas isin.
py::list special_objects(const core::SpecialValues& sv);

// Text of a number in its own type, as str() writes it: Python/numpy ints
// "4", floats "4.0", numpy float32 its own shortest text; any other object
// its str().
std::string bound_text(py::handle value);

}  // namespace quorvex::labels
