// Errors of the stratified split, of the tuning driver, and of the Tool
// helpers they share (event probabilities, weighted means, mapping rows).
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
// Keys are four-digit codes, and most entries take one or two %s values; 3349 takes three, in the
// order source, count given, row count. Range limits are written into the texts themselves:
// test_size lies strictly between 0 and 1, and random_state runs from 0 to 4294967295, the largest
// unsigned 32-bit integer. Some texts, such as 3340 and 3363, open with a %s, so one entry serves
// many arguments and the caller supplies the argument's name first.
const TextTable sampling{
    {"3340", "%s must be a pandas DataFrame, got %s"},
    {"3341", "test_size must be a number strictly between 0 and 1, got %s"},
    {"3342", "the row labels of dat repeat (%s, ...): every row needs a label of its own"},
    {"3343", "%s names the column %s, which dat does not have"},
    {"3344", "the target column %s holds %s, which is neither 0 nor 1: name the two target values with y_label"},
    {"3346", "random_state must be None or a whole number from 0 to 4294967295, got %s"},
    {"3347", "dat has no rows to split"},
    {"3348", "groups must be a column name or a list of column names, got %s"},
    {"3349", "%s gave %s values for %s rows"},
    {"3350", "parse_dict_col needs a mapping, got %s"},
    {"3352", "predict_proba needs a fitted scikit-learn classifier (predict_proba, classes_) or a fitted "
             "statsmodels result (params, predict), got %s"},
    {"3353", "the classifier has no class 1 among its classes %s"},
    {"3354", "the model's params must be labelled by variable (a Series), got %s"},
    {"3360", "cands_num must be a whole number of 1 or more, got %s"},
    {"3361", "variance_level must be a finite number, got %s"},
    {"3363", "%s must be a pandas Series, got %s"},
    {"3364", "cost_time must be a finite number of seconds above 0, got %s"},
    {"4059", "the column %s of dat holds %s, not numbers: the forest of split_cls grows on every column but y, w "
             "and groups, so leave it out of dat, code it as numbers or name it in groups"},
    {"4036", "%s holds only the class %s: the tuning measures how well events and non-events are told apart, so "
             "it needs both"},
};
// A second table in the same file holds the tuning-tree texts. Its last two keys are English
// phrases whose text equals the key. 3370 takes two values, the caller and the package that is not
// installed, and its inner quotes are C++ escapes.
const TextTable tree{
    {"1166", "the tuning metric %s is not supported: use 'auc' or 'ks'"},
    {"1168", "the validation features val_X and the validation target val_y are both required"},
    {"3370", "%s needs %s, which is not installed: it comes with the extra \"tree\" of quorvex, "
             "pip install \"quorvex[tree]\""},
    {"Suggesting priority", "Suggesting priority"},
    {"Count of variables", "Count of variables"},
};
}  // namespace
}  // namespace quorvex::glosset
