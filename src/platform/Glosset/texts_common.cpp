// Errors of the shared argument checks and of the worker pools.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable common{
    {"3160", "%s must hold numbers (ints, floats or bools; missing values allowed), but it holds %s"},
    {"3161", "%s holds %s values but %s has %s rows"},
    {"3162",
     "%s is a Series whose row labels do not cover those of %s (it has no value for the row label %s): "
     "give it the same row labels, or its values in row order without labels"},
    {"3163", "%s repeats the row label %s and is not indexed like %s, so its rows cannot be matched by label"},
    {"3164", "%s must be one column of values, got an object of shape %s"},
    {"3165", "%s must hold whole numbers without missing values, but it holds %s"},
    {"3166", "%s holds %s, which is beyond the whole numbers it can take (up to 9223372036854775807)"},
    {"3167", "%s must hold finite weights (missing ones allowed), but it holds %s"},
    {"3168", "%s cannot be added up: the sum of the weights overflows to %s"},
    {"3169",
     "the worker process working on %s ended without handing back a result (%s); a process the operating "
     "system stops, for example when memory runs out, ends this way"},
    {"3900",
     "a worker process of the pool ended while results were still pending (%s); the pool cannot go on without "
     "it, and a process the operating system stops, for example when memory runs out, ends this way"},
    {"3901", "the manager process serving the pool's queue and task records ended during the call (%s)"},
    {"3902", "process %s was stopped by signal %s"},
    {"3903", "process %s exited with code %s"},
    {"3904", "process %s is gone"},
    {"3905", "the module did not register its pool task runner"},
    {"3906", "pool task %s of call %s is not known in this process"},
    {"3170", "distr_min must be a share of the rows from 0 to 1, got %s"},
    {"3171", "rate_gain_min must be a number of 0 or more, or None, got %s"},
    {"3172", "%s adds up to %s in one bin, beyond the whole counts a statistics table holds (up to 9223372036854775807)"},
    {"3173", "%s must be a number, got %s"},
};
}  // namespace
}  // namespace quorvex::glosset
