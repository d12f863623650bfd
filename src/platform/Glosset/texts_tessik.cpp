// Texts of the pooled stepwise regression: the round that a removal left
// empty, the notes of its pooled phases, and the errors of its input checks.
// The round lines, reasons and notes it shares with the other stepwise
// estimators live in texts_wendrel.cpp.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable tessik{
    {"0095", "round %s: the removal left the model without variables; the search stops"},
    {"0096", "stopped: the removal left the model without variables"},
    // Errors of the input checks.
    {"3700",
     "n_core must be None or a number: a whole count of 1 or more, a share of the processors between 0 and 1, "
     "or a negative number (the processors plus its magnitude); got %s"},
    {"3701", "n_core %s gives %s worker processes, which is not a whole number of at least 1"},
    {"3702", "iter_num must be a number (the largest number of model variables), got %s"},
    {"3703",
     "exc_group must be None or a text with the letter g at exactly one end and a separator without g beside "
     "it, such as 'g_' (group_name) or '_g' (name_group); got %s"},
    {"3704",
     "%s is a Series whose row labels differ from those of %s: give it the same row labels, or its values in "
     "row order without labels"},
    {"3705", "measure_X lacks the rows %s of measure_y"},
    {"3709", "_pool_run runs only in a worker process of a pooled phase"},
    {"3710", "a task argument must be (variable, (model variables, current measure)); its second part is %s"},
    {"3712", "_check must give ten values, it gave %s"},
    {"3713", "results_save must be None or a file path, got %s"},
    {"3854", "%s must be None (no limit) or a positive number, got %s"},
    // Notes added to an error on its way out.
    {"3706", "while the worker processes tried the variables entering the model in round %s"},
    {"3707", "while the worker processes tried the variables leaving the model in round %s"},
    {"3708", "while the worker processes worked out why the left-out variables stayed out of the model"},
    {"3711", "while a worker process received the estimator"},
};
}  // namespace
}  // namespace quorvex::glosset
