// Texts of the points table and of scoring with it.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable scoring{
    {"Points", "Points"},
    {"1156", "%s: the bin %s has no row in the points table %s; the value %s gets the fallback points"},
    {"3480", "%s must be a number, got %s"},
    {"3481", "%s must be a finite number, got %s"},
    {"3482", "base_event_rate must lie strictly between 0 and 1, got %s"},
    {"3483", "clf.coef_ must be a pandas Series of coefficients indexed by variable name, got %s"},
    {"3484", "card must be a mapping from variable name to points table, got %s"},
    {"3485", "X must be a pandas DataFrame, got %s"},
    {"3486", "row must be a mapping from variable name to value (a dict or a Series), got %s"},
    {"3487", "err_handle must be a callable that turns a Series of points into one number, got %s"},
    {"3488", "the record's value of %s must be one value, not a sequence: %s"},
    {"3930", "the points table cuts %s into intervals of numbers, so its values must be numbers; got %s"},
    {"3931", "the points of %s in the bin %s are missing (NaN); every bin of a points table needs a number of points"},
    {"3932", "X holds %s columns named %s; a variable of the points table is scored from one column only"},
};
}  // namespace
}  // namespace quorvex::glosset
