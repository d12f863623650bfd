// quorvex.Index: measures of a score (KS, ...) shared by the binning, model
// and report modules.
#include "common/toolkit.hpp"

namespace quorvex::index {
void register_ks(py::module_& m);
}

PYBIND11_MODULE(Index, m, pybind11::mod_gil_not_used()) {
    m.doc() = "Measures of a score.";
    quorvex::bind_messages();
    quorvex::index::register_ks(m);
}
