// The bins of a flow over every data set: the arguments of the binning
// services, the bins widened over the data sets, their statistics and the
// workbook sheets of those statistics.
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include "common/toolkit.hpp"

namespace quorvex::flows {

// The positional arguments of a binning service (Bins gets every argument by
// position, in the order of its signatures): values as given, settings read
// from the flow in argument order through `setting`, so that a missing or
// misread one fails there, before the call.
class PositionalArgs {
  public:
    explicit PositionalArgs(const py::object& flow) : flow_(flow) {}
    PositionalArgs& value(const py::object& v);
    PositionalArgs& settings(std::initializer_list<const char*> keys);
    py::tuple tuple() const { return py::tuple(items_); }

  private:
    py::object flow_;
    py::list items_;
};

// The variables the pre-filter removed, or None when it removed none.
py::object prefiltered_out(const py::object& flow);

// _ext_bins: the bins of every variable not declared categorical widened over
// the data sets of `data_sets` (data use -> data names), through the flow's
// _get_Xyw and the module's cut_by_bins; returns the same mapping, changed in
// place. An error of one variable gets the note "1007" naming it.
py::object widen_bins(const char* module, const py::object& flow, py::object bins, const py::object& data_sets);

// gen_bins_stat: the bin statistics under `bins` of every data set of the
// flow's datas (of the chosen uses and names when given), through the flow's
// _get_Xyw and the module's get_bins_stats.
py::dict bins_stat_of(const char* module, const py::object& flow, const py::object& bins,
                      const py::object& dat_uses, const py::object& dat_names);

// The statistics of one data set stacked into one table: the variable and the
// bin number as the first two columns ("Vars", "SN"), bins shown by their
// display text (the module's repList).
py::object stacked_bins_table(const char* module, const py::object& bins_stats);

// The sheets of a bin-statistics workbook: (sheet name, stacked table) per
// data set, named "name(use)" made valid and unique. A data set whose
// statistics hold no variable, or no data set at all, is a ValueError.
std::vector<std::pair<py::str, py::object>> bins_stat_sheets(const char* module, const py::object& bins_stat);

}  // namespace quorvex::flows
