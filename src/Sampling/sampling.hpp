// Shared pieces of the Sampling module: the services bound at load, looked up
// on the module when they are used, so that a replacement takes effect.
#pragma once

#include "common/toolkit.hpp"

namespace quorvex::sampling {

// Binds Cutter's freq_cut_data, Tool's trans_y and predict_proba,
// scikit-learn's RandomForestClassifier, numpy, pandas and Glosset on m.
void bind_services(py::module_& m);

// A module-level name of Sampling (a bound service, or _s1).
inline constexpr ServicesOf service{"quorvex.Sampling"};

void register_split(py::module_& m);

}  // namespace quorvex::sampling
