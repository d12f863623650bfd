// Shared pieces of the Bins module: the names it binds at load (looked up on
// the module at call time, so a user's replacement takes effect), bin texts,
// labelling rows by bin objects, and the progress line of the table drivers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Bins/progress.hpp"
#include "common/toolkit.hpp"

namespace quorvex::bins {

// The Bins module itself, kept from load on.
void set_module(py::module_& m);
py::object module();

// A module-level name of Bins (a bound service, numpy as "np", ...).
py::object name(const char* attr);

// The definitions made at load, in load order.
void bind_names(py::module_& m);
void register_optbin(py::module_& m);
void register_freqbin(py::module_& m);
void register_stats(py::module_& m);
void register_woe(py::module_& m);
void register_bin_lists(py::module_& m);
void register_dats(py::module_& m);

// The text of one bin: a label's own text, a combine bin printed as a list.
py::str bin_text(py::handle bin);

// A bin as stored in a table: a combine bin becomes a list of its own, so the
// table never shares a list cell with the caller's bins.
py::object own_bin(py::handle bin);

// Rows labelled by bin objects, grouped by bin text.
struct RowGroups {
    std::vector<std::int64_t> codes;  // group of each row
    std::vector<py::object> bins;     // bin of each group (that of its first row)
    std::vector<py::str> texts;       // bin text of each group
};

// Groups the rows of an object array of labels (a label Series' values) by
// bin text. Equal labels are usually one object, so texts are taken once per
// distinct object.
RowGroups group_labels(py::handle labels);

// A numeric column cut by the module's cut_by_bins: its rows grouped by bin
// text, and the cutter's bins_changed and bins. While cut_by_bins is Cutter's
// own function the rows are matched straight to codes, without a label object
// per row; the groups are then those of every bin of the returned list, some
// possibly without rows.
struct CutRows {
    RowGroups groups;
    bool changed = false;
    py::object bins;
};
CutRows cut_rows(py::handle column, py::handle bins);

// Groups the rows of one categorical column by the bin cate_to_cateBin gives
// each distinct value (one lookup per distinct value, not per row).
RowGroups group_categories(py::handle column, py::handle bins);

// Stable ascending sort of positions by Cutter's sort_label of each bin.
std::vector<std::size_t> order_by_sort_label(const std::vector<py::object>& bins);

// Truth of `value == True`, as the interpreter compares it.
bool equals_true(py::handle value);

// Runs body(); a Python exception of the ordinary family (Exception and its
// subclasses) gets the note made by note_fn() and travels on unchanged, while
// interrupts pass through without one.
template <class Body, class NoteFn>
decltype(auto) guarded(Body&& body, NoteFn&& note_fn) {
    try {
        return std::forward<Body>(body)();
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_Exception)) add_note(e, note_fn());
        throw;
    }
}

// The processor count reported by the operating system (at least 1).
std::size_t processor_count();

}  // namespace quorvex::bins

namespace quorvex::bins {

// x, y and w (Series or None) renumbered 0..n-1 when x's row labels repeat
// (tables stacked without a new index), so that row-label lookups between
// them stay one-to-one; unchanged otherwise. Lengths other than x's are left.
py::tuple by_position(const py::object& x, const py::object& y, const py::object& w);

// The same for mappings data name -> Series (w_dats may be None).
py::tuple dats_by_position(const py::object& x_dats, const py::object& y_dats, const py::object& w_dats);

}  // namespace quorvex::bins
