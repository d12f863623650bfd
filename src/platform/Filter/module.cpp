// quorvex.Filter: variable filtering for the flows. Filters computes the
// indicators and removal reasons from the flow's settings and results; the
// user rules apply the user's keep, remove and fix lists to them.
#include "platform/Filter/filter.hpp"
#include "common/arguments.hpp"

QUORVEX_MODULE(Filter, m) {
    m.doc() = "Variable filtering for the flows: indicators, removal reasons and the user's rules.";
    quorvex::bind_messages();
    quorvex::filter::register_filters(m);
    quorvex::filter::register_user_rules(m);
    quorvex::guard_arguments(m);  // last: every function and method is defined
}
