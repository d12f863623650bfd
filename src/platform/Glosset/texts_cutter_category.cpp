// Notes of the label, cutting and category-encoding functions.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
// Registered at load like the other tables. Each of these texts names a step in progress, and its
// %s slots take the column, interval or value, then the settings listed in parentheses.
const TextTable cutter_category{
    {"1155", "while reducing the precision of column %s (value shares: %s)"},
    {"1179",
     "while encoding the categories of %s into integer codes (value shares: %s; ordered: %s; "
     "special values: %s; wildcard: %s)"},
    {"1180", "while turning the code interval %s into a category set (encoder: %s)"},
    {"1153", "while finding the category bin of the value %s (bins: %s; wildcard: %s)"},
};
}  // namespace
}  // namespace quorvex::glosset
