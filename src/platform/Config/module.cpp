// quorvex.Config: the readers of the flows' instruction file, one per section.
// Each is called with the flow and the parsed file and sets the settings of
// its section as attributes of the flow.
#include "common/toolkit.hpp"

namespace quorvex::config {
void register_readers(py::module_& m);
}

PYBIND11_MODULE(Config, m) {
    m.doc() = "Readers of the instruction file: one per section, each setting its settings on the flow.";
    quorvex::bind_messages();
    quorvex::config::register_readers(m);
}
