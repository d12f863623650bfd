// What the files of this folder share among themselves: a service or
// constant of the calling flow's module, read at call time so that a
// replacement on that module is obeyed by that module's flow, and a
// built-in of Python.
#pragma once

#include "common/toolkit.hpp"

namespace quorvex::flows {

inline py::object bound(const char* module, const char* attr) { return module_attr(module, attr); }

inline py::object builtin(const char* attr) { return py::module_::import("builtins").attr(attr); }

}  // namespace quorvex::flows
