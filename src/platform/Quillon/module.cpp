// quorvex.Quillon: how far a reject-inference iteration's model lies from
// the best one so far (diff).
#include "common/toolkit.hpp"
#include "common/arguments.hpp"

namespace quorvex::quillon {
void register_diff(py::module_& m);
}

QUORVEX_MODULE(Quillon, m) {
    m.doc() = "The measure by which reject inference judges an iteration's model against the best one.";
    quorvex::bind_messages();
    quorvex::bind_from(m, "quorvex.Tool", {"predict_proba"});
    quorvex::quillon::register_diff(m);
    quorvex::guard_arguments(m);  // last: every function and method is defined
}
