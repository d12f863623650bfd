// Texts of the checks on the values a column, a table or a target may hold
// before they are binned, counted or scored.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable data_checks{
    {"4200", "%s: the category %s cannot stand in a bin label, where ',' separates the categories and blanks "
             "around one are not kept; rename it (without ',' and without leading or trailing blanks)"},
    {"4204", "%s holds no finite value besides its infinite ones (%s); the optimal bins need finite values"},
};
}  // namespace
}  // namespace quorvex::glosset
