// The drivers of the optimal binning: one variable over one or several data
// sets (_x1OptBin), a table in the caller's process (OptBin) and a table over
// a pool of worker processes (OptBin_mp).
#pragma once

#include "common/toolkit.hpp"

namespace quorvex::bins {

// The data set `key` of a mapping data name -> table or column. A name the
// mapping does not hold is a KeyError naming `what` and the names it holds.
py::object data_set(const py::object& dats, const py::object& key, const char* what);

void register_x1_optbin(py::module_& m);      // _x1OptBin
void register_optbin_tables(py::module_& m);  // OptBin, OptBin_mp

}  // namespace quorvex::bins
