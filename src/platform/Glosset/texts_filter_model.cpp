// Texts of the variable filter (Filter's indicators and user rules) and of the
// flow's filtering and model steps.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable filter_model{
    // Filter: the filters of the variable filtering step.
    {"3520", "unknown filter %s in filters: the filters are %s"},
    {"3521", "the threshold of the filter %s must be a number, got %s"},
    {"3522", "unknown filter %s in filter_data_names: the filters are %s"},
    {"3523", "the filter %s looks at the data set %s, which no data use of the optimal-bin statistics holds"},
    {"3524", "the filter %s needs a target, but the data set %s of %s has none"},
    {"3525", "%s %s %s [%s]"},
    {"3526", "filter_data_names[%s] must be a list of data names, got %s"},
    {"3527", "the training set %s has no optimal-bin statistics under %s: run the optimal-bins step first"},
    {"3536", "the setting %s must be a mapping such as {'small_iv': 0.02} (or None), got %s"},

    // Filter: the user rules; the rule texts are the reasons the variable-selection sheet shows.
    {"3528", "user_del"},
    {"3529", "user_save"},
    {"3530", "user_set"},
    {"3531", "user_del_groups"},
    {"3532", "user_save_groups"},
    {"3533", "the setting %s must be a list of variable names (or None), got %s"},

    // The flow: the filtering and model steps.
    {"3534", "fore_filters is set, but the pre-filter results of step 3 are absent (its step file was written "
             "with the pre-filter off): run step 3 again, for example with start(start_step=3)"},
    {"3535", "the stepwise model was not fitted on the training set %s of modelData (%s rows; candidates left "
             "after the variable filter: %s)"},
};
}  // namespace
}  // namespace quorvex::glosset
