// The drivers of the optimal binning: one variable over one or several data
// sets (_x1OptBin), a table in the caller's process (OptBin) and a table over
// a pool of worker processes (OptBin_mp).
#pragma once

#include "common/toolkit.hpp"

namespace quorvex::bins {

void register_x1_optbin(py::module_& m);      // _x1OptBin
void register_optbin_tables(py::module_& m);  // OptBin, OptBin_mp

}  // namespace quorvex::bins
