// Texts of the report sheet writers: column, index and header names of the
// model-report sheets, and the errors of the writers.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable report_sheets{
    // Names shared with the estimators and the flows.
    {"Vars", "Variable"},
    {"0109", "Reasons for removal"},
    // Target statistics.
    {"Sample Size", "Sample size"},
    {"Sample Size (Weight)", "Sample size (weighted)"},
    {"(Weight)", " (weighted)"},
    // Variable selection.
    {"Variable in model", "Reason kept"},
    {"0062", "PSI"},
    // Points table.
    {"Scoring calibration", "Score calibration"},
    {"Base points", "Base points"},
    {"Base ODDS", "Base odds"},
    {"Base event rate", "Base event rate"},
    {"Variable weight", "Variable weight"},
    {"Standardized coefficients", "Coefficient share"},
    {"Max difference", "Points-range share"},
    // Performance.
    {"Sample", "Data set"},
    {"No.", "No."},
    {"Total amount", "Total"},
    {"Cumulative quantity", "Cumulative quantity"},
    {"Cumulative distribution", "Cumulative distribution"},
    {"Interval", "Band"},
    {"Cumulative", "Cumulative"},
    {"Lift", "Lift"},
    // Errors.
    {"3266", "no workbook to write to: give an open pandas ExcelWriter as writer, or a workbook path as filePath"},
    {"3267", "%s must be a pandas DataFrame, got %s"},
    {"3268", "%s must be a mapping, got %s"},
    {"3269", "the variable-selection table is sorted by the indicator 'iv', which indices does not hold"},
    {"3270", "the points table of %r must be a DataFrame with the columns %r and %r"},
    {"3271", "base_event_rate must be a number strictly between 0 and 1, got %r"},
    {"3272", "stand_coef must be a pandas Series, got %s"},
    {"3273", "perf_summary must give five results (wide_perfs, thin_perfs, lifts, ks, auc), got %s"},
    {"3274", "datas holds no data set: the performance summary needs at least one"},
    {"4033", "no data set of datas has the column %s, which %s names; the data sets are %s"},
    {"3275", "Dcard must be a mapping of variable name -> points table with at least one entry, got %s"},
};
}  // namespace
}  // namespace quorvex::glosset
