// quorvex.Tool: general helpers shared by every module (weighted value counts,
// special-value handling, Series construction, target recoding, ...).
#include "common/pool.hpp"
#include "platform/Tool/tool.hpp"
#include "common/arguments.hpp"

QUORVEX_MODULE(Tool, m) {
    namespace tool = quorvex::tool;
    m.doc() = "General helpers shared by every module.";
    quorvex::bind_messages();
    tool::register_counts(m);
    tool::register_special(m);
    tool::register_series(m);
    tool::register_path(m);
    tool::register_proba(m);
    tool::register_load(m);
    tool::register_groups(m);
    // Here, for the pools' manager processes import it as they start.
    quorvex::register_caller_watch(m);
    quorvex::guard_arguments(m);  // last: every function and method is defined
}
