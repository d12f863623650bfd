// The points table and scoring with it: make_card, _get_col_score,
// get_X_score and get_row_score of Brevant.
#pragma once

#include "common/toolkit.hpp"

namespace quorvex::brevant {

// Defines the four functions on the module. They call the services the module
// binds when it loads (cate_to_cateBin, is_cate_bins, get_decimals) by name,
// at call time.
void register_scoring(py::module_& m);

}  // namespace quorvex::brevant
