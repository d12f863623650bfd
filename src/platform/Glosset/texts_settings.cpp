// Texts of the settings the flows judge when they are built, of the data and
// record paths the stepwise estimators judge before a search, and of the
// scoring notice for variables a table lacks.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable settings_and_checks{
    // What a setting allows beyond its kind.
    {"4753", "a mapping of variables to one of 'N', 'A', 'L', 'L+', 'L-', 'U'"},
    {"4754", "one of 'N', 'A', 'L', 'L+', 'L-', 'U'"},
    {"4755", "a mapping of variables to shares of the rows from 0 to 1"},
    {"4756", "a share of the rows from 0 to 1"},
    {"4757", "a mapping of variables to finite numbers of 0 or more"},
    {"4758", "a finite number of 0 or more"},
    {"4759", "a mapping of variables to whole numbers of 0 or more, or None"},
    {"4760", "a whole number of 0 or more, or None (no limit)"},
    {"4761", "None, a share of the rows (a number, not NaN), or a mapping of special values to such shares"},
    {"4764", "1, 2 or 3"},
    {"4765", "'aic', 'bic' or the name of a scorer of Index.SCORERS, such as 'roc_auc'"},
    {"4766",
     "None, a share of the validation rows between -1 and 1 other than 0, or a whole number of rows other than 0"},
    {"4767", "a number above 0"},
    {"4768", "a number above 0, or None (no check)"},
    {"4770",
     "None or a text with the letter g at exactly one end and a separator beside it, such as '_g' or 'g##'"},
    {"4771", "a mapping of groups to whole numbers of 0 or more, or None"},
    {"4772", "a whole number of 0 or more, or None (no quota)"},
    {"4773", "a whole number of 0 or more (the largest number of model variables)"},
    {"4774", "a finite number"},
    {"4775", "a number strictly between 0 and 1"},
    {"4777", "a whole number of 1 or more (the number of score bands)"},
    {"4778", "a whole number of 1 or more (the number of fine score bands), or None"},
    {"4779", "a whole number of 0 or more (how many fine score bands are shown)"},
    {"4830",
     "a whole number of 1 or more while neither user_save nor user_set names a variable (a search with room for "
     "no variable ends with an empty model, on which no points table can be built)"},
    // An ordered variable's categories given as one text, which would be read letter by letter.
    {"4831", "%s maps the variable %s to %s: an ordered variable's categories are given as a list in their order, "
             "such as ['a', 'b'], or as None (their sorted order)"},
    {"4832",
     "a whole number of 1 or more when a step bins (1 in this process, more in a pool of that many workers); the "
     "0 a flow keeps when it is built serves only runs that restore their steps"},
    // The bounds of a run of the steps.
    {"4833", "a number other than NaN: a step number, whole or fractional"},
    {"4834", "None or a number other than NaN: the last step restored (-1 as None)"},
    // Variables to bin again that a model data set lacks.
    {"4835", "redo_bins_cols names %s, which the model data set %s holds as no variable"},
    // The data set whose scores set the report's band edges.
    {"4836", "score_interval_cut_by %s names no data set holding the target column %s; those that hold it are %s"},
    // A measure share that keeps too few validation rows.
    {"4837", "measure_frac %s keeps %s of the %s validation rows, but the measure %s needs two at least (an event "
             "and a non-event): give a larger share or count, or 1 (or None) for every row"},
    // The note on a refusal of one setting's value, or one variable's entry
    // of it, by a check of the binning calls (%s: the setting as messages
    // name it, with its section).
    {"4838", "while judging the setting %s"},
    // A keyword that names no setting.
    {"4781", "Note: the keyword settings %s name no setting of the instruction file; they are set on the flow "
             "but no step reads them"},

    // Data of a stepwise search.
    {"4782", "%s has no rows in the validation set: the measure %s needs rows of both the event and the non-event"},
    {"4783", "no row of %s in the validation set carries weight in %s: the measure %s needs rows of both the "
             "event and the non-event"},
    {"4784", "%s has no rows in the training set: a logistic model needs rows of both the event and the non-event"},
    {"4785", "no row of %s in the training set carries weight in %s: a logistic model needs rows of both the event "
             "and the non-event"},
    {"4786", "the column labels of %s must be unique, got %s"},
    {"4787", "the column labels of %s must be unique texts while %s is set (a group is read from each name), got %s"},
    // A workbook's path, judged before the work whose results it takes.
    {"4788", "%s must be None or the path of a workbook ending in %s, got %s"},
    {"4789", "%s %s lies in the folder %s, which does not exist"},

    // Scoring a table that lacks variables of the points table.
    {"4790", "Note: X lacks the points table's variables %s: they are not scored and add no points to any row's "
             "total score"},
};
}  // namespace
}  // namespace quorvex::glosset
