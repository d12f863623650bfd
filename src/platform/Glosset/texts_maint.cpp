// Errors of the maintenance of a run: re-binning chosen variables and
// reloading data sets.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable maintenance{
    {"3660", "redo_bins needs the setting redo_bins_cols: a list of the variables to re-bin ([] re-bins every "
             "variable); it is not set"},
    {"3661", "redo_bins_cols must be a list of variable names ([] re-bins every variable), got %s"},
    {"3662", "dat_update: %s is not a configured data use; the configured ones are %s"},
    {"3663", "dat_update takes a list of data uses (such as ['ootData']), got %s"},
};
}  // namespace
}  // namespace quorvex::glosset
