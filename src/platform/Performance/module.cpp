// quorvex.Performance: how well a score ranks a binary target on several data
// sets: score-band tables, lifts, KS and AUC.
#include "platform/Performance/performance.hpp"
#include "common/arguments.hpp"

QUORVEX_MODULE(Performance, m) {
    m.doc() = "Performance of a score on several data sets: band tables, lifts, KS and AUC.";
    quorvex::bind_messages();
    quorvex::performance::register_summary(m);
    quorvex::guard_arguments(m);  // last: every function and method is defined
}
