// Shared pieces of the Bins module: the names it binds at load (looked up on
// the module at call time, so a user's replacement takes effect), bin texts
// and labelling rows by bin objects.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/binning_args.hpp"
#include "common/originals.hpp"
#include "common/toolkit.hpp"

namespace quorvex::bins {

// A module-level name of Bins (a bound service, numpy as "np", ...), read
// at call time.
inline constexpr ServicesOf service{"quorvex.Bins"};

// What the fast paths of Bins stand in for, as loading bound and defined it:
// the services named here and the methods of _x1Bin that the fast paths
// replace. Kept last at load (keep_originals), once everything is defined.
void keep_originals(py::module_& m);
const Originals& originals();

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
// possibly without rows. `what` names the column in errors.
struct CutRows {
    RowGroups groups;
    bool changed = false;
    py::object bins;
};
CutRows cut_rows(py::handle column, py::handle bins, std::string_view what);

// The groups `picked` of a numeric variable's cut (positions in g.bins) in
// the order of its table's rows: ascending bin text, then stably by Cutter's
// sort_label. Labels of values binned apart sort alike; those linked by
// values they share, directly or through a chain ({-1,-2}, {-2,-3}, {-3}),
// then take the places they hold in the order of `listed`, the bin list the
// rows were cut by (a group `listed` does not hold after the others): the
// order in which they took their values, so that matching the rows again
// gives every value the bin that counted it. Labels that share no value
// stay in text order. Given `given`, the list the rows were cut by as the
// caller gave it (`listed` being the list matching returned, in which a
// combine bin stands at the place of its first interval), a label that took
// a value before a bin of another run that names it too (a combine bin
// holding an interval, which sorts among the intervals) then stands before
// that bin, with the labels it must itself follow (core::linked_across_runs).
std::vector<std::size_t> numeric_row_order(const RowGroups& g, py::handle listed, std::vector<std::size_t> picked,
                                           py::handle given = py::none());

// The bins of a variable's list after merges of its special-value bins, in
// the order in which matching the rows again by the list gives every value
// the bin that counted it, when they were cut by `listed`: bins linked by
// values their labels take alike (a combine bin with all its members),
// directly or through a chain, take the places they hold, each value's bin
// (that of the label naming it first in `listed`) before the others naming
// it, bins left free by that by their first label's place in `listed`.
// Every other bin keeps its place. Returns the bin that stands at each
// place.
std::vector<std::size_t> merged_list_order(const std::vector<py::object>& bins, py::handle listed);

// Groups the rows of one categorical column by the bin cate_to_cateBin gives
// each value: while the module's cate_to_cateBin is Category's own, one
// lookup per distinct value (values told apart by type and text); a
// replaced one is called for every value.
RowGroups group_categories(py::handle column, py::handle bins);

// Stable ascending sort of positions by Cutter's sort_label of each bin.
std::vector<std::size_t> order_by_sort_label(const std::vector<py::object>& bins);

// The same, except that bins of two runs of equal keys linked by a value
// their labels of values binned apart take alike stand in the order of
// `bins` (the first naming it before the others, core::linked_across_runs),
// so that matching values by the sorted list gives every value the bin that
// names it first in `bins`: the order of a statistics table's rows, in
// which the bin that counted a value stands before any other naming it.
std::vector<std::size_t> order_by_sort_label_linked(const std::vector<py::object>& bins);

// The target recoded by y_label (common/target.hpp) as a Series keeping y's
// index and name (whole numbers when no target is missing); y itself under
// the default labels.
py::object recode_target(const py::object& y, const py::object& y_label);

// The target and labels a table call hands each of its variables. While the
// calls a target passes through on its way to the variables (the
// per-variable calls, the category coding, trans_y) are the module's own, a
// Series target is coded once, by y_label, into events 1 and non-events 0
// (missing where it is: whole numbers when none is), handed on under the
// default labels, so that no variable codes it again; `coded` are those
// codes when the caller has already made them on every row of y. Otherwise,
// and when y needs no coding (numbers under the default labels) or is not
// coded whole without an error (which each variable then meets as it
// would), y and y_label as given. Every variable gets the same bins either
// way.
struct HandedTarget {
    py::object y, y_label;
};
HandedTarget handed_target(const py::object& y, const py::object& y_label, const ArrayF64* coded = nullptr);

// The same for the targets of several data sets (a mapping name -> target):
// each coded, or every one as given.
HandedTarget handed_targets(const py::object& y_dats, const py::object& y_label);

// A categorical variable's integer codes and its encoder, by the module's
// cate_to_num with every setting by keyword (the others at their defaults).
struct Coded {
    py::object codes, encoder;
};
Coded code_categories(const py::object& x, const py::object& is_order, const py::object& spec_value,
                      const py::object& no_wild_treat, const py::object& order_list, const py::object& y,
                      const py::object& y_label, const py::object& weight, const py::object& unorder_combine_thv);

// The data set `key` of a mapping data name -> table or column. A name the
// mapping does not hold is a KeyError naming `what` and the names it holds.
py::object data_set(const py::object& dats, const py::object& key, const char* what);

// TypeError naming `what` and the kind given when `table` is not a
// DataFrame, before a call reads its columns or rows.
void require_table(py::handle table, const char* what);

// ValueError naming the first column label that the table `what` holds more
// than once, among the labels `used` holds (a container; None: every label):
// a variable is one column.
void require_unique_columns(py::handle table, const std::string& what, py::handle used = py::none());

// A numeric column as numbers the fits read: a Series of numpy's int or
// float dtypes as it is, any other (booleans, nullable and object columns)
// as float64 on the same rows (True and False as 1 and 0, missing values as
// NaN); TypeError naming `what` for values that are no numbers, ValueError
// for a uint64 value beyond the int64 range, as the binning refuses it.
py::object number_column(const py::object& x, const std::string& what);

// The column x with its infinite values moved onto its finite extremes (+inf
// onto the greatest finite value, -inf onto the least, both among the values
// no special-value label of spec_value takes): they lie beyond the finite
// range, where the outer bins take them, and the bins are cut over finite
// values. x itself when it holds no such infinite value; ValueError naming
// `what` when it holds them but no finite value.
py::object onto_finite_range(const py::object& x, const py::object& spec_value, const std::string& what);

// Truth of `value == True`, as the interpreter compares it.
bool equals_true(py::handle value);

// A per-variable setting of a table call (`per_variable`, a mapping named
// `name`) judged for every column before any variable is binned: each
// column's entry, named "<name>[<column>]", else `fallback` (named
// `fallback_name`, judged once, where a column takes it). `check(value,
// what)` judges one value; its error carries the note the call adds to the
// errors of that column's variable (the message `note_key` formatted with
// the column), as it would had the variable's turn come. A `per_variable`
// that is no mapping is left alone: the calls refuse it before
// (require_variable_mapping).
void require_each_variable(py::handle columns, py::handle per_variable, const char* name, py::handle fallback,
                           const char* fallback_name, const char* note_key,
                           const std::function<void(py::handle, const std::string&)>& check);

// The variables of bins_stats, a mapping variable -> statistics table;
// TypeError naming the argument otherwise.
py::list variables_of(const py::object& bins_stats);

// A variable's statistics table of bins_stats is a DataFrame: TypeError
// naming the entry and what it holds otherwise.
void require_stats_table(const py::object& bins_stat, py::handle variable);

// The special values of a table call (spec_value, default_spec_value) judged
// by require_each_variable with labels::require_spec_list.
void require_spec_values(py::handle columns, py::handle spec_value, py::handle default_spec_value,
                         const char* note_key);

// One variable's rows that hold a weight. A row without a weight counts
// nowhere, so it shapes no bin either: neither its value (a candidate cut,
// the precision the values are rounded to) nor its category. When `weight`
// misses a value, x (a Series) keeps only the rows that hold one, and y and
// weight (per-row arguments of x, or None) are lined up with x
// (aligned_rows) and keep the same rows, as Series on x's row labels; all
// three are returned as given otherwise.
struct WeightedRows {
    py::object x, y, weight;
};
WeightedRows rows_holding_weight(const py::object& x, const py::object& y, const py::object& weight);

}  // namespace quorvex::bins

namespace quorvex::bins {

// x, y and w (Series or None) renumbered 0..n-1 when x's row labels repeat
// (tables stacked without a new index), so that row-label lookups between
// them stay one-to-one; unchanged otherwise. Lengths other than x's are left.
py::tuple by_position(const py::object& x, const py::object& y, const py::object& w);

// The same for mappings data name -> Series (w_dats may be None).
py::tuple dats_by_position(const py::object& x_dats, const py::object& y_dats, const py::object& w_dats);

}  // namespace quorvex::bins
