// quorvex.Index: measures of a score (KS, AUC, ...) shared by the binning,
// model and report modules.
#include "platform/Index/index.hpp"
#include "common/arguments.hpp"

QUORVEX_MODULE(Index, m) {
    m.doc() = "Measures of a score.";
    quorvex::bind_messages();
    quorvex::index::register_ks(m);
    quorvex::index::register_auc(m);
    quorvex::index::register_vif(m);
    quorvex::index::register_scorers(m);
    quorvex::guard_arguments(m);  // last: every function and method is defined
}
