// Texts of the checks that name the input a caller got wrong: worker counts
// beyond a float, bin lists and special-value lists of the wrong kind, labels
// the grammar cannot read, y_label, the share minimums of special values,
// the bins statistics of the WOE transformation.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable inputs{
    // Worker counts (common/pool.hpp: worker_count).
    {"4900", "%s must be a whole number of 1 or more (the number of worker processes) that a float can hold, "
             "got about %s"},
    // Bin labels the grammar cannot read (common/labels.hpp, common/bin_match.hpp).
    {"4901", "bin label %s is text the label grammar cannot read: it holds a lone surrogate, a character with no "
             "UTF-8 form"},
    {"4902", "%s: the bin label %s has a bound written nan, which is no number a value can lie above or below; "
             "write both bounds as numbers (inf and -inf included)"},
    // A value outside the bins of a known variable (common/bin_match.hpp).
    {"4903", "no bin covers the value %s of variable %s (bins: %s)"},
    // Bin lists and special-value lists of the wrong kind (common/labels.hpp).
    {"4904", "%s must be a list of bin labels, such as ['[1.0,4.0)', '[4.0,9.0]', '{-997}'] (a combined bin is a "
             "list of labels inside it), got a %s: %s"},
    {"4905", "%s must be a list of special-value labels, such as ['{-997}', '{-999,-888}', '{-1000,None}'], or "
             "None, got a %s: %s"},
    {"4906", "%s holds %s, which is no special-value label: special values are written in braces, such as "
             "'{-997}' or '{-1000,None}' (intervals belong to the bins)"},
    {"4907", "%s holds %s, which does not read as a special-value label: %s"},
    // A user's own bins (common/labels.hpp: require_user_bins).
    {"4916", "%s holds %s, which does not read as a bin label: %s"},
    // The bins of a category lookup (Category: cate_to_cateBin).
    {"4917", "cate_bins must be a list of the variable's bins, such as ['<A,B>', '<C,**>', '{None}'] (a combined "
             "bin is a list of labels inside it), got a %s: %s"},
    // The share minimum of special-value bins (require_spec_shares).
    {"4908", "%s must be None, a share of the rows (a number: below 0 no bin is merged), or a mapping of "
             "special-value labels to such shares, got %s"},
    {"4909", "%s must map each special-value label to a share of the rows (a number, or None), but it maps %s "
             "to %s"},
    // A share minimum that a policy repeating its merges cannot reach (common/binning_args.hpp).
    {"4928", "%s asks the special-value bin %s for a share of the rows of at least %s under the merge policy %s, "
             "which merges bins into it until it holds that share: no bin holds more than every row (a minimum of "
             "1 or less, or a policy that merges once)"},
    {"4929", "%s asks every special-value bin for a share of the rows of at least %s under the merge policy %s, "
             "which merges bins into it until it holds that share: no bin holds more than every row (a minimum of "
             "1 or less, or a policy that merges once)"},
    // The merge share of an unordered variable's categories (common/binning_args.hpp: check_merge_shares).
    {"4926", "%s maps the variable %s to %s: an unordered variable takes the share of the rows below which its "
             "categories merge into the wildcard, a number, or None (no merging)"},
    // Categories an order leaves out that the wildcard treatment places nowhere (Bins: code_categories).
    {"4927", "order_cate_vars gives %s the order %s, which leaves out the categories %s; no_wild_treat %s places "
             "them in no bin: name them in the order (or the wildcard '**', where they then go), or place them "
             "with a no_wild_treat of 'L', 'H', 'M' or 'm' (by the lowest, highest or middle category)"},
    // The statistics the WOE transformation reads (Bins: trans_woe_value).
    {"4910", "bins_stats must be a mapping of variable name -> bin statistics table (as get_bins_stats makes "
             "it), got %s"},
    // The labels of the target (common/target.hpp: require_y_label).
    {"4911", "y_label must be None or a mapping {'unevent': <non-event value>, 'event': <event value>} naming the "
             "target's two different values, got %s"},
    // Arguments mapping each variable to a setting of its own
    // (common/binning_args.hpp: require_variable_mapping).
    {"4912", "%s must be a mapping of variable name -> that variable's setting, such as {'x': ...}, got %s"},
    {"4913", "%s must be None or a mapping of variable name -> that variable's setting, such as {'x': ...}, "
             "got %s"},
    // The weights of a call over several data sets (common/binning_args.hpp: require_weight_mapping).
    {"4985", "%s must be None or a mapping of data name -> that data set's weights (a Series, or None to count "
             "each row once; it must hold the training set, and another data set it lacks counts each row once), "
             "such as {'train': w}, got a %s"},
    // The training set's weights and target in a call over several data sets
    // (common/binning_args.hpp: training_weights, require_training_target).
    {"4961", "%s holds no weights for the training set %s (it holds %s): give the training set's weights under "
             "its name, or None under %s to count each of its rows once"},
    {"4962", "%s is None, but the training set's target is needed (bins and shapes are judged by its events): "
             "give one value per row, 0/1 or the two values y_label names"},
    // The tables and targets of a call over several data sets (common/binning_args.hpp: require_data_mapping).
    {"4989", "%s must be a mapping of data name -> that data set's %s, such as {'train': ...}, got a %s"},
    // The event-rate tables of the suggestions (Bins: MonoSuggest_EventProba).
    {"4987", "bins_stats must be a mapping of data name -> (variable name -> bin statistics table, as "
             "get_bins_stats makes them), got a %s"},
    {"4988", "bins_stats[%s] must be a mapping of variable name -> bin statistics table (as get_bins_stats "
             "makes them), got a %s"},
    // One variable's table of bins_stats (Bins: trans_woe_value).
    {"4914", "bins_stats[%s] must be a bin statistics table (a DataFrame as get_bins_stats makes it), got %s"},
    // The order of the categories given to the encoding (Category: cate_to_num).
    {"4915", "order_list must be None (the sorted order) or a list of the categories in their order, such as "
             "['a', 'b'], got %s"},
};
}  // namespace
}  // namespace quorvex::glosset
