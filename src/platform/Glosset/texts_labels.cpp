// Column, index and sheet names shared by the binning, statistics and report tables.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable labels{
    {"Bins", "Bins"},
    {"Quantity", "Quantity"},
    {"Distribution", "Distribution"},
    {"Unevent", "Unevent"},
    {"Event", "Event"},
    {"Event rate", "Event rate"},
    {"Is spec", "Is special"},
    {"Label", "Label"},
    {"sLabel", "sLabel"},
    {"Bin_iv", "Bin_iv"},
    {"Completion", "Completion"},
    {"Unorder cate", "No shape: unordered categorical variable"},
    {"2046", "No shape: the suggestion models could not be fitted"},
};
}  // namespace
}  // namespace quorvex::glosset
