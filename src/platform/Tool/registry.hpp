// Tool is extended area by area: each area file defines a function that adds
// its operations to the module and registers it with a static ToolArea, so a
// new area needs no edit of module.cpp.
#pragma once

#include <vector>

#include "common/toolkit.hpp"

namespace quorvex::tool {

using AreaFn = void (*)(py::module_&);

std::vector<AreaFn>& areas();

struct ToolArea {
    explicit ToolArea(AreaFn fn) { areas().push_back(fn); }
};

}  // namespace quorvex::tool
