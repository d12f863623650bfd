// What the files of this folder share among themselves: a built-in of
// Python. (A service or constant of the calling flow's module is read with
// service(module, name) at call time, so that a replacement on that module
// is obeyed by that module's flow.)
#pragma once

#include "common/toolkit.hpp"

namespace quorvex::flows {

inline py::object builtin(const char* attr) { return py::module_::import("builtins").attr(attr); }

}  // namespace quorvex::flows
