// Errors of the worker pools' manager, of the score measures and of the
// search plot.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable pools_and_plots{
    {"4700",
     "the manager process of the pool, which serves its queue and task records, ended while results were still "
     "pending (%s); the pool cannot go on without it, and a process the operating system stops, for example "
     "when memory runs out, ends this way"},
    {"4701",
     "cv_results_[%s] holds no score for any of its %s candidates, only NaN or missing values (every fit of the "
     "search failed): there is nothing to plot"},
    {"4702",
     "cv_results_ has no candidate with a value of the hyper-parameter %s and a score in %s (only NaN or missing "
     "values): there is no best value of it to mark"},
};
}  // namespace
}  // namespace quorvex::glosset
