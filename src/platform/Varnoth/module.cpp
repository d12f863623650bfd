// quorvex.Varnoth: path searches over weighted directed acyclic graphs.
#include "common/toolkit.hpp"
#include "common/arguments.hpp"

namespace quorvex::varnoth {
void register_daglp(py::module_& m);
}

QUORVEX_MODULE(Varnoth, m) {
    m.doc() = "Path searches over weighted directed acyclic graphs.";
    quorvex::bind_messages();
    quorvex::varnoth::register_daglp(m);
    quorvex::guard_arguments(m);  // last: every function and method is defined
}
