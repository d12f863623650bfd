// Texts of the reject-inference flow CardRej (Olvaran) and of Quillon's
// measure of an iteration.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
// Keys are four-digit code strings and each value is a text with %s placeholders, so a caller must
// give as many values as the entry holds: 0184 and 0167 take one, 3601 takes three, 4049 and 3604
// take four, and 3607 takes two row counts. Entries are grouped by role rather than by code, with
// console lines first and errors after, so 0167 sits between 0184 and 0185. In this table, only
// 4049 tells the reader to call dat_update and run again.
const TextTable reject{
    // Console lines of the iterations.
    {"0183", "Reject inference: %s"},
    {"0184", "Reject inference: iteration %s"},
    {"0167", "Reject inference: iteration %s measured against the best model so far"},
    {"0185", "Reject inference stops: two iterations in a row did not improve on the best model"},
    {"0186", "Reject inference stops: the iteration limit rej_iter_num is reached"},

    // Errors.
    {"3600", "no iteration of reject inference gave a measure to judge its model by (%s iterations ran, each "
             "measure was not a number): there is no best iteration to keep"},
    {"3601", "the stepwise fit on the synthetic set %s returned no model in reject-inference iteration %s (%s "
             "variables were left to it): no row or no variable remained to fit"},
    {"3602", "the training set %s has no target column %s: the synthetic set takes its target and row labels"},
    {"3603", "the stepwise fit on the synthetic set %s returned no model (%s variables were left to it): no row or "
             "no variable remained to fit"},
    {"4049", "the data sets hold no data use %s, where %s (%s) is looked for: add it with dat_update([%s]) of the "
             "modelling flow (its folder set in the instruction file), then run reject inference again"},
    {"3604", "%s is %s, which is no data set of the data use %s; its data sets are %s"},
    {"3605", "%s must be a fitted model with an estimator_ attribute, got %s"},
    {"3606", "%s must be a pandas DataFrame of WOE values, got %s"},
    {"3607", "Xr and Xl must hold the same rows: Xr has %s rows, Xl %s"},
};
}  // namespace
}  // namespace quorvex::glosset
