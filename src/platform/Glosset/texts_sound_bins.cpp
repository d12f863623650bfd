// Refusals of bin lists and category sets whose labels would not describe
// their rows.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
// Each text opens with a %s followed by a colon, then names two categories or bins. 4600 and 4603
// take four values, and 4601 and 4602 take three. In 4603 the last two values are the list's first
// interval and the direction it sets.
const TextTable sound_bins{
    {"4600",
     "%s: the categories %s and %s are both written %s in a category-set label, so their rows would fall into "
     "one bin under one label; give the column's categories one type (all texts or all numbers)"},
    {"4601",
     "%s: the bins %s and %s overlap: a value in both would go to one of them, and the other's label would not "
     "describe its rows; give bins that share no value"},
    {"4602",
     "%s: the bin %s lies inside the bin %s: its values would go to one of them, and a label would not describe "
     "its rows; give bins that share no value"},
    {"4603",
     "%s: the bin %s runs against the direction of the bin list, which its first interval %s sets (%s); all "
     "intervals of a list run one way"},
};
}  // namespace
}  // namespace quorvex::glosset
