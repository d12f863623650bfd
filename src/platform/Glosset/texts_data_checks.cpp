// Texts of the checks on the values a column, a table or a target may hold
// before they are binned, counted or scored.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable data_checks{
    {"4200", "%s: the category %s cannot stand in a bin label, where ',' separates the categories and blanks "
             "around one are not kept; rename it (without ',' and without leading or trailing blanks)"},
    {"4201", "%s holds %s columns named %s; a variable is binned from one column only"},
    {"4202", "%s: no bin holds the category %s, and no bin holds the wildcard '**' that takes the categories "
             "the bins do not name"},
    {"4203", "err_handle must turn the points of %s into one number, but it returned %s"},
    {"4204", "%s holds no finite value besides its infinite ones (%s); the optimal bins need finite values"},
};
}  // namespace
}  // namespace quorvex::glosset
