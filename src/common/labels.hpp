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

// The UTF-8 text of one label; LabelTypeError (a TypeError and an
// AttributeError) naming the type for a non-str, ValueError naming the label
// for a str that has no UTF-8 form (a lone surrogate).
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

// The bins of a list that eq_bin tells apart, each once, at its first place
// (a new list; None stays None). Elements that are no bins are kept as they
// are, for the readers that meet them to judge.
py::object distinct_bins(py::handle bins);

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
// An int member of more digits than the interpreter converts is a ValueError
// naming `what` (the caller's argument) and its label.
core::SpecialValues merged_specials(py::handle spec_value, std::string_view what = "spec_value");

// A bin list a caller gives, judged before it is read; `what` names it as
// the caller's argument does, with its variable ("bins['x']"). A list, or
// any other collection of bins, passes; a text, a mapping or something that
// is no collection is a TypeError saying that a list of labels is wanted. A
// bin that is neither a str nor a list, or a member of a combine bin that is
// no str, is text_of's LabelTypeError (an iterator's bins are not looked at:
// its one reading is the caller's).
void require_bin_list(py::handle bins, std::string_view what);

// A user's own bins of a variable (an entry of cust_bins), which replace the
// search and are used as they stand: require_bin_list, then every label (and
// member of a combine bin) read by the whole grammar (core::check_label), a
// ValueError naming `what` (the argument or setting with its variable), the
// label and what is wrong. The one judge of user bins for the binning calls
// and the flows' settings.
void require_user_bins(py::handle bins, std::string_view what);

// A list of special-value labels a caller gives (a variable's spec_value),
// named by `what` as for require_bin_list: None (no special values) or a
// collection of labels such as "{-997}" and "{-1000,None}" (also inside
// lists) passes. A text, a mapping or something that is no collection is a
// TypeError; a label that is no special-value label (an interval "[0,1)")
// or does not read as one a ValueError naming it; a label that is no str
// text_of's LabelTypeError. An int member of more digits than the
// interpreter converts (sys.get_int_max_str_digits) is a ValueError too.
void require_spec_list(py::handle spec_value, std::string_view what);

// The same members as Python objects (int, float), for pandas isin.
py::list special_objects(const core::SpecialValues& sv);

// Text of a number in its own type, as str() writes it: Python/numpy ints
// "4", floats "4.0", numpy float32 its own shortest text; any other object
// its str().
std::string bound_text(py::handle value);

}  // namespace quorvex::labels
