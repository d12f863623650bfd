// Shared declarations of the Performance module.
#pragma once

#include "common/toolkit.hpp"

namespace quorvex::performance {

void register_summary(py::module_& m);

}  // namespace quorvex::performance
