// The areas of the Filter module.
#pragma once

#include "common/toolkit.hpp"

namespace quorvex::filter {

void register_filters(py::module_& m);
void register_user_rules(py::module_& m);

// Raises NotImplementedError: `what` comes with the flow step `step`.
[[noreturn]] void not_built(const char* what, int step);

}  // namespace quorvex::filter
