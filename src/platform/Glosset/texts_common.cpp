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
    {"3170", "distr_min must be a share of the rows from 0 to 1, got %s"},
    {"3171", "rate_gain_min must be a number of 0 or more, or None, got %s"},
    {"3172", "%s adds up to %s in one bin, beyond the whole counts a statistics table holds (up to 9223372036854775807)"},
    {"3173", "%s must be a number, got %s"},
    {"4027", "%s has no weight at position %s: every row needs one (leave the rows without a weight out)"},
    {"4028", "%s holds the weight %s at position %s, but finite weights of 0 or more are needed"},
};
}  // namespace
}  // namespace quorvex::glosset
