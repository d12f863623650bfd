// quorvex.Cutter: the bin-label grammar (ordering, comparison, direction),
// labels from a cut path, matching values to bins, the cut-point graph and the
// equal-frequency cut.
#include "Cutter/graph.hpp"
#include "Cutter/precision.hpp"
#include "common/labels.hpp"
#include "common/toolkit.hpp"
#include "common/arguments.hpp"

namespace quorvex::cutter {
void register_labels(py::module_& m);
void register_match(py::module_& m);
void register_gen(py::module_& m);
void register_freq_cut(py::module_& m);
}  // namespace quorvex::cutter

QUORVEX_MODULE(Cutter, m) {
    m.doc() = "Bin labels: ordering, comparison, direction, generation and matching of values to bins.";
    quorvex::bind_messages();
    quorvex::labels::register_label_errors();
    quorvex::cutter::register_labels(m);
    quorvex::cutter::register_match(m);
    quorvex::cutter::register_gen(m);
    quorvex::cutter::register_graph(m);
    quorvex::cutter::register_precision(m);
    quorvex::cutter::register_freq_cut(m);
    quorvex::guard_arguments(m);  // last: every function and method is defined
}
