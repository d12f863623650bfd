// Texts of the stepwise regression estimators: the round lines and round
// record, removal reasons, notes, and the errors of their input checks and of
// the VIF, scorer and group helpers they call.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
// Each entry pairs a key with an English text whose %s slots are filled in order by the caller's
// arguments; a few keys, such as "Round" and "Description of the round", are their own text. The
// entries fall into five groups: reasons a variable stayed out of the model, per-round lines and
// stop descriptions, column headers of the round record, notes attached to an error on its way
// out, and the messages of the input checks. Reasons 0076 and 0077 take the measure name, the
// value with the variable, and the final model's value. They differ only in whether the value
// fails to go below or above the final one.
const TextTable wendrel{
    // Removal reasons of a variable left out of the model.
    {"0076", "left out: with it the model's %s would be %s, not below the final model's %s"},
    {"0077", "left out: with it the model's %s would be %s, not above the final model's %s"},
    {"0078", "left out: with it the largest VIF would be %s, above the limit %s"},
    {"0079", "left out: with it the largest correlation would be %s, above the limit %s"},
    {"0080", "left out: with it a p-value would be above the limit %s"},
    {"0081", "left out: with it a coefficient would have the wrong sign"},
    {"0154", "left out: the quota of its variable group is full"},
    {"0140", "left out although every check passes (the search stopped first)"},
    {"0108", "left out: not among the fixed variables"},
    {"3281", "left out: the column is constant on the fitted rows"},
    {"3800", "left out: with it the model's columns would be linearly dependent (a singular fit)"},
    // Round lines and round descriptions.
    {"0082", "fixed variables; no stepwise search"},
    {"0084", "round %s: the model already holds %s variables, the most allowed; the search stops"},
    {"0085", "stopped at the start of the round: %s variables, the most allowed"},
    {"0086", "round %s: no candidate left outside the model of %s variables; the search stops"},
    {"0087", "stopped: no candidate left outside the model of %s variables"},
    {"0088", "round %s: %s enters the model"},
    {"0092", "round %s: no variable can enter the empty model (%s variables); the search stops"},
    {"0093", "stopped: no variable can enter the empty model (%s variables)"},
    {"0094", "round %s: %s leaves the model"},
    {"0097", "round %s: no admissible change to the model of %s variables; the search stops"},
    {"0098", "stopped: no admissible change to the model of %s variables"},
    {"0100", "round %s: measure %s"},
    {"0101", "round %s: model variables %s"},
    {"0103", "round %s: the model holds the wanted %s variables; the search stops"},
    {"0104", "stopped: the model holds the wanted %s variables"},
    {"0105", "round %s: every candidate is in the model of %s variables; the search stops"},
    {"0106", "stopped: every candidate is in the model of %s variables"},
    {"0107", "round %s ended with %s variables in the model; the search goes on"},
    {"1178", "no rows or no columns to fit: no model"},
    // Columns of the round record.
    {"Round", "Round"},
    {"0089", "Variable added"},
    {"0091", "Variable removed"},
    {"0099", "Measure"},
    {"0102", "Model variables"},
    {"Description of the round", "Description of the round"},
    // Notes added to an error on its way out.
    {"0110", "while working out why %s stayed out of the model %s"},
    {"1074", "while trying the variables %s, %s entering"},
    {"1075", "while trying the variables %s, %s removed"},
    {"1083", "while fitting and checking the forced variables %s"},
    {"1111", "while fitting the logistic model on the variables %s"},
    {"1112", "while fitting the linear model on the variables %s"},
    // Errors of the input checks.
    {"3280",
     "X_group_format must be a text with the letter g at exactly one end and a separator without g "
     "beside it, such as '_g' (name_group) or 'g##' (group##name); got %s"},
    {"3282", "gindex must be 0 (group before the first separator) or -1 (group after the last), got %s"},
    {"3283", "gsplit must be a non-empty separator text, got %s"},
    {"3284", "the %s scorer takes no keyword argument %s"},
    {"3285", "measure_frac must be None, a share between -1 and 1, or a whole number of rows, got %s"},
    {"3286", "%s repeats the row labels %s, so its rows cannot be paired with %s by label"},
    {"3288", "y_val is required when X_val is given"},
    {"3291", "this %s is not fitted yet: call fit first"},
    {"3292", "%s must be a pandas DataFrame, got %s"},
    {"3294", "%s lacks the columns %s"},
    {"3295", "the column labels of %s must be unique texts, got %s"},
    {"3296", "%s must be None or a number, got %s"},
    {"3297", "fea_cnt must be a number, got %s"},
    {"3298", "measure %s is neither 'aic', 'bic' nor one of the scorers %s"},
    {"3299", "%s must be a mapping or None, got %s"},
    {"3300", "%s must be a list of column names or None, got %s"},
    {"3301", "the model has %s parameters, not the constant and the %s variables of the validation frame"},
    {"3302", "%s must be a mapping of keyword arguments, got %s"},
    {"3303", "%s must hold at least one column, the entering variable last"},
    {"3805", "fea_cnt must be a whole number of 0 or more, got %s"},
    {"3806", "measure_frac must not be 0, which would leave the measure no validation row; 1 or None measures every row"},
    {"3807", "%s must be None or a number above 0, got %s"},
};
}  // namespace
}  // namespace quorvex::glosset
