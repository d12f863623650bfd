// Texts of the argument checks made before any work: worker counts, the
// tables and bin counts of the binning calls, bin labels that are not text,
// the target a suggestion fits, and the binding layer's own argument errors.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable arguments{
    // Worker counts (common/pool.hpp: worker_count).
    {"4550", "%s must be a whole number of worker processes (1 or more), got %s"},
    {"4551", "%s must be a whole number of 1 or more (the number of worker processes), got %s"},
    // The table of a binning call.
    {"4552", "%s must be a DataFrame with one column per variable, got a %s"},
    // Bin counts and shares of the equal-frequency cut.
    {"4553", "%s must be a number (the number of bins aimed at), got %s"},
    {"4554", "%s must be a number of 1 or more (the number of bins aimed at) that a float can hold, got %s"},
    {"4555", "%s must be a number: the share of the rows a bin aims at (above 0, up to 1) or a number of bins "
             "(above 1); got %s"},
    {"4556", "%s must be a number: the least share of the rows a bin may hold (0 up to 1); got %s"},
    // Bin labels.
    {"4557", "a bin label must be a str, not %s (%s)"},
    // The target of a suggestion.
    {"4558", "%s has no target at row %s, where variable %s has a value to fit (fitted rows without one: %s): "
             "the suggestion fits its models on every row whose value is not special"},
    // The binding layer (common/arguments.cpp): a call a bound function cannot take.
    {"4559", "%s: %s must be %s, got %s (a %s)"},
    {"4560", "%s got the argument %s twice: by position and by name"},
    {"4561", "%s has no argument named %s"},
    {"4562", "%s takes at most %s arguments by position, got %s"},
    {"4563", "%s needs the argument %s"},
    {"4564", "a value of type %s cannot be used here: it is not of the kind, or not in the range, that this step "
             "needs"},
    {"4565", "the value of the argument %s cannot be passed on: it has no Python form"},
    {"4566", "%s cannot take the arguments given; its arguments are: %s"},
    {"4567", "a number"},
    {"4568", "a whole number"},
    {"4569", "True or False"},
    {"4570", "a text (str)"},
    {"4571", " or "},
    {"4572", "the keyword argument %s is given twice: the call sets it itself, and the arguments passed on to it "
             "set it again"},
};
}  // namespace
}  // namespace quorvex::glosset
