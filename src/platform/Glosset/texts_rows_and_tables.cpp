// Texts of the binning state's per-row arguments and of the WOE
// transformation's statistics tables.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable rows_and_tables{
    {"4500", "the binning state's %s is None: it needs one value per row of the state's x"},
    {"4501", "the statistics table of variable %s has no rows, so none of its values has a bin whose WOE it could "
             "take (a table computed on a data set without rows, such as an empty month or slice, cannot "
             "transform data)"},
    {"4820", "while computing the bin statistics of variable %s"},
};
}  // namespace
}  // namespace quorvex::glosset
