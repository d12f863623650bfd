// quorvex.Category: integer codes for categories, code intervals back to
// category sets, and the category-set bin of a value.
#pragma once

#include "common/toolkit.hpp"

namespace quorvex::category {

// The outside operations the module binds at load (to_series, _spec_None,
// _spec_del, value_counts_weight, value_counts_weight_y, Glosset), looked up
// on the module at call time so that user code can replace them.
void bind_services(py::module_& m);
inline constexpr ServicesOf service{"quorvex.Category"};

void register_encode(py::module_& m);
void register_cate_bin(py::module_& m);
void register_lookup(py::module_& m);

}  // namespace quorvex::category
