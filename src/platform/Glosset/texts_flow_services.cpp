// Texts of the flow's services (the instruction-file readers, the data
// loader, the variable filter) and of the flow's own checks.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
// Registered at load through TextTable's constructor, in the order written and after registry()
// has created its vector on first use. The comments group the texts by service, and keys from
// separate ranges (33xx, 40xx, 4880) sit side by side. The order of the keys does not matter, but
// each must be new across all tables, because module init throws std::logic_error on a key already
// in the mapping. The section and key names in square brackets are literal text around the %s
// slots.
const TextTable flow_services{
    // Config: the instruction file.
    {"3380", "the section [%s] of the instruction file has the unknown key %s; its keys are %s"},
    {"3381", "[%s] %s must be %s, got %s"},
    {"3382", "[%s] %s needs a value: it may not be empty or None"},
    {"3383", "while reading the key %s of the section [%s]"},
    {"4020", "the instruction file has the section [%s], which is none of the known ones: %s (shared values for "
             "interpolation go to [DEFAULT])"},

    // Tool: the data folders.
    {"3384", "a data folder is needed, got None: set the data use's folder in the instruction file"},
    {"3385", "the data folder %s does not exist or is not a folder"},
    {"3386", "the data folder %s holds no data file: give one .csv or .xlsx file per data set"},
    {"3387", "the data folder %s holds entries that are not data files (.csv or .xlsx): %s"},
    {"3388", "in the data folder %s the files %s give the one data name %s"},
    {"3389", "while reading the data file %s"},

    // Filter.
    {"3393", "[fore] %s %s %s [%s]"},
    {"3394", "the pre-filter %s looks at the data set %s, which no data use of the equal-frequency statistics holds"},
    {"3395", "the pre-filter small_iv needs a target, but the data set %s of %s has none"},
    {"3396", "the threshold of the pre-filter %s must be a number, got %s"},

    // The flow: the data sets as they are loaded.
    {"4021", "the data set %s of %s (folder %s) has no rows: every data file needs at least one row"},
    {"4022", "the target column %s of the data set %s (%s, folder %s) holds %s, which is neither the event value %s "
             "nor the non-event value %s (set y_label to name the two values)"},
    {"4023", "the target column %s of the data set %s (%s, folder %s) has no value at position %s: every row of a "
             "modelling data set (modelData, and the validation set) needs its target"},
    {"4024", "no data set of %s (folder %s) is named %s, the training set that train_data_name names; its data sets "
             "are %s"},
    {"4025", "the data set %s (%s, folder %s) has no column %s, which the setting %s names; as the %s set it needs "
             "one"},
    {"4026", "the weight column %s (%s) of the data set %s (%s, folder %s)"},
    {"4880", "sample_weight_col names the column %s, which no data set holds (%s): a data set without the column "
             "counts each row once, so this name would weight nothing; name a column of the data sets, or None"},

    // The flow.
    {"3392", "the data set %s has repeated row labels, so its target and weights cannot be lined up with its rows: "
             "give it unique labels (for example with reset_index(drop=True))"},
};
}  // namespace
}  // namespace quorvex::glosset
