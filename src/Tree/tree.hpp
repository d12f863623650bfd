// Shared pieces of the Tree module: the services bound at load, looked up on
// the module when they are used, so that a replacement takes effect.
#pragma once

#include "common/toolkit.hpp"

namespace quorvex::tree {

// Binds numpy (np), pandas (pd), Index's AUC and KS, Tool's parse_dict_col and
// trans_y, and Glosset on m.
void bind_services(py::module_& m);

// A module-level name of Tree.
inline constexpr ServicesOf service{"quorvex.Tree"};

// A library of the package's extra "tree" (flaml, xgboost, seaborn), imported
// when `function` needs it. Missing, it raises an ImportError that names the
// extra to install, the import's own error as its cause.
py::object extra_library(const char* library, const char* function);

void register_tuning(py::module_& m);  // auto_xgb
void register_plot(py::module_& m);    // param_plot

}  // namespace quorvex::tree
