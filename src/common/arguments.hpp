// The binding library's own argument errors in the package's words. A call
// whose arguments the bound C++ function cannot take (a value of the wrong
// kind, an argument given twice, a name the function does not have, one
// missing), a repeated keyword in a call the C++ code makes, and a value the
// C++ code cannot read as the type it needs: each is a TypeError naming the
// argument (where one is known) and the value, never the binding library's
// text or a C++ type name.
#pragma once

#include "common/toolkit.hpp"

namespace quorvex {

// Called last when a module loads, once its functions and classes are
// defined: the module's functions and the methods of its classes answer an
// argument they cannot take with the package's TypeError, and the errors of
// the module's C++ calls (repeated keywords, values of a kind they cannot
// read) are translated likewise.
void guard_arguments(py::module_& m);

}  // namespace quorvex
