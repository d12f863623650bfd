// Errors of the shared argument checks and of the worker pools.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
// A static object in an anonymous namespace, so nothing can name it; building it is what registers
// the texts. TextTable's constructor calls registry(), whose function-local vector is created on
// first use, so this table can register whatever order the translation units are initialized in.
// Each entry holds two const char* pointing at string literals, which live for the whole program.
// Keys are not in numeric order, and a key must not recur in this table or any other, or module
// init throws std::logic_error. 9223372036854775807 is the largest signed 64-bit integer.
const TextTable common{
    {"3160", "%s must hold numbers (ints, floats or bools; missing values allowed), but it holds %s"},
    {"3161", "%s holds %s values but %s has %s rows"},
    {"3174", "%s must hold numbers (ints, floats or bools; missing values allowed), but its column %s holds %s"},
    {"3175", "%s must hold numbers (ints, floats or bools; missing values allowed), but its column %s holds the "
             "text %s: a column of texts is categorical; as a variable of the binning functions or the flows, name "
             "it in unorder_cate_vars (unordered categories) or order_cate_vars (ordered ones)"},
    {"3162",
     "%s is a Series whose row labels do not cover those of %s (it has no value for the row label %s): "
     "give it the same row labels, or its values in row order without labels"},
    {"3163", "%s repeats the row label %s and is not indexed like %s, so its rows cannot be matched by label"},
    {"3164", "%s must be one column of values, got an object of shape %s"},
    {"3165", "%s must hold whole numbers without missing values, but it holds %s"},
    {"3166", "%s holds %s, which is beyond the whole numbers it can take (up to 9223372036854775807)"},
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
    {"3907", "%s worker processes were asked for, more than the %s processors of this machine: the pool has one "
             "worker per processor"},
    {"3908", "pooled call %s is not known in this process"},
    {"3909", "memory ran out while cleaning up after this error: what the clean-up was to end or remove may "
             "remain"},
    {"3170", "distr_min must be a share of the rows from 0 to 1, got %s"},
    {"3171", "rate_gain_min must be a number of 0 or more, or None, got %s"},
    {"3172", "%s adds up to %s in one bin, beyond the whole counts a statistics table holds (up to 9223372036854775807)"},
    {"3173", "%s must be a number, got %s"},
    // Row weights and targets: the argument (with its column), the value and
    // the row (its label, or its position from 0), then what is allowed.
    {"4027", "%s has no weight at row %s (%s missing in all): every row needs one (leave the rows without a weight "
             "out)"},
    {"4028", "%s must hold finite weights of 0 or more, but it holds %s at row %s"},
    {"4120", "%s must hold finite weights of 0 or more (missing ones allowed), but it holds %s at row %s"},
    {"3167", "%s must hold finite weights (missing ones allowed), but it holds %s at row %s"},
    {"4121", "%s must hold finite weights, but it holds %s at row %s"},
    {"3168", "%s cannot be added up: the sum of the weights overflows to %s"},
    {"3853", "%s sums to %s: the weights must have a positive sum"},
    {"4122", "%s gives no row a weight above 0 (%s rows, %s of them without a weight): the counts need rows "
             "that carry weight"},
    {"4035", "%s has no target at row %s (%s missing in all): every row needs one"},
    {"4034", "%s holds %s at row %s, which is neither 0 nor 1: give the targets as 0 (non-event) and 1 "
             "(event), or name their two values with y_label"},
    {"3101", "%s holds %s at row %s, which is neither 0 nor 1: give the targets as 0 (non-event) and 1 (event)"},
    {"3851", "%s holds %s at row %s: every row needs a target that is a finite number"},
    // The data a model is fitted on and measured with: the argument (with its
    // column), then the class or value, then what is needed.
    {"4400", "%s holds only %s (the %s) in the training set: a logistic model needs rows of both the event "
             "and the non-event"},
    {"4401", "%s holds only %s (the %s) on the rows of the training set that carry weight in %s: a logistic "
             "model needs rows of both the event and the non-event"},
    {"4402", "%s holds only %s (the %s) in the validation set: the measure %s needs rows of both the event and "
             "the non-event"},
    {"4403", "%s holds only %s (the %s) on the rows of the validation set that carry weight in %s: the measure "
             "%s needs rows of both the event and the non-event"},
    {"4404", "event"},
    {"4405", "non-event"},
    {"4406", "the training set %s has a single row: a model is fitted on two rows at least"},
    {"4407", "only one row of the training set %s carries weight in %s (row %s): a model is fitted on two rows at "
             "least"},
    {"4408", "%s holds %s at row %s: a model is fitted on finite numbers only (fill in or leave out the missing "
             "values first)"},
    {"4409", "the model of %s %s cannot be fitted: its columns %s are constant, or linear combinations of the "
             "constant and the columns before them, on the rows the fit uses (a singular design); leave them out"},
    {"4410", "the model's predict gave %s values for the %s rows it was given"},
};
}  // namespace
}  // namespace quorvex::glosset
