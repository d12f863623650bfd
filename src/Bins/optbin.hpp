// _x1Bin, the optimal binning of one numeric variable, is written one file per
// concern: the class and its constructor (optbin.cpp), the per-value data
// summary (optbin_summary.cpp), the decision-tree shortening of the candidate
// cut points (optbin_shrink.cpp), the search driver (optbin_search.cpp) and
// the merging of small special-value bins (optbin_merge.cpp). This header
// holds what they share.
#pragma once

#include <string>

#include "Bins/bins.hpp"
#include "core/optsearch.hpp"
#include "core/tally.hpp"

namespace quorvex::bins {

// True when h is the text `text`.
inline bool text_is(py::handle h, const char* text) {
    return py::isinstance<py::str>(h) && h.cast<std::string>() == text;
}

// True when h is a text that begins with c.
inline bool starts_with(py::handle h, char c) {
    if (!py::isinstance<py::str>(h)) return false;
    std::string s = h.cast<std::string>();
    return !s.empty() && s[0] == c;
}

// The search limits of the settings distr_min (a share from 0 to 1),
// rate_gain_min (0 or more, or None) and bin_cnt_max (a whole number of 0 or
// more, 0 and 1 both allowing one interval bin, or None); ValueError saying
// what is allowed otherwise.
core::CutSearchRules search_limits(py::handle distr_min, py::handle rate_gain_min, py::handle bin_cnt_max);

// The state's target and weights (its attributes y and weight) lined up with
// the rows of its x by aligned_rows, as Series on x's row labels: every
// method reads them through here, so that a state whose y or weight was set
// to other rows is a ValueError naming it, never a read past their end. A
// weight of None is 1 on every row.
struct StateRows {
    py::object y, weight;
};
StateRows state_rows(const py::object& self, const py::object& x);

// The methods of _x1Bin (self first).
py::object x1bin_calc_data_info(py::object self);
// The same summary, given the row counts of every distinct value of self.x
// (each row weighing 1) when they are known already: they stand for that
// count where the rows all weigh 1.
void calc_data_info(const py::object& self, const core::Tally<double>* x_counts);

// Whether each of the n rows weighs 1 and has the target 0 or 1; `events`
// gets the sum of the targets.
bool unit_rows(const NumberView& w, const NumberView& y, std::size_t n, double& events);

// While one lives (in one thread), the given weights (the same cells, n
// rows) are known to be all 1 alongside the given targets; once the targets
// are found to be 0 or 1 (note_targets, or a first unit_rows over them),
// unit_rows answers for the pair without reading them. The views keep their
// arrays alive.
class UnitRowsKnown {
  public:
    UnitRowsKnown(NumberView w, NumberView y, std::size_t n);
    ~UnitRowsKnown();
    UnitRowsKnown(const UnitRowsKnown&) = delete;
    UnitRowsKnown& operator=(const UnitRowsKnown&) = delete;
};

// Whether a live UnitRowsKnown holds these weights and targets.
bool unit_weights_known(const NumberView& w, const NumberView& y, std::size_t n);
// Records, on the live UnitRowsKnown of these rows if any, whether every
// target is 0 or 1 and how many are 1.
void note_targets(const NumberView& w, const NumberView& y, std::size_t n, bool unit, double events);
// The answer a live UnitRowsKnown holds for these rows: true with `events`
// set when its targets were found to be 0 or 1.
bool unit_rows_known(const NumberView& w, const NumberView& y, std::size_t n, double& events);
py::list x1bin_shrink(py::object self, py::object to_shrink_nodes, py::object nodes_cnt);
py::object x1bin_get_bins(py::object self);
py::object x1bin_spec_combine(py::object self);

}  // namespace quorvex::bins
