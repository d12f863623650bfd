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
};
}  // namespace
}  // namespace quorvex::glosset
