// Texts of the modelling flow ZireDuve (Brevant): construction and banner,
// the run and restore messages of the steps, the notes its steps add, and the
// names of its tables and sheets.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
const TextTable flow{
    // Construction and banner.
    {"0001", "Settings read from the instruction file %s"},
    {"0002", "No instruction file given: the settings come from the keyword arguments"},
    {"0130", "=========================================================="},
    {"0131", "quorvex modelling flow"},
    {"0136", "version %s"},
    {"0141", "bins, WOE, variable selection, points table and report"},
    {"0142", "step files and workbooks are kept in the work space"},
    {"0137", "=========================================================="},

    // Step messages: running, then restoring.
    {"0003", "Step %s: loading the data sets"},
    {"0008", "Step %s: equal-frequency binning"},
    {"0036", "Step %s: pre-filtering the variables"},
    {"0011", "Step %s: suggesting the monotonicity of every variable"},
    {"0012", "Step %s: optimal binning"},
    {"0019", "Step %s: WOE transformation of every data set"},
    {"0021", "Step %s: filtering the variables"},
    {"0024", "Step %s: fitting the stepwise logistic model"},
    {"0031", "Step %s: building the points table"},
    {"0032", "Step %s: writing the model report and the predictions"},
    {"0165", "Step %s: reject inference"},
    {"0121", "Step %s restored: data sets taken from the step file"},
    {"0122", "Step %s restored: equal-frequency bins taken from the step file"},
    {"0123", "Step %s restored: pre-filter results taken from the step file"},
    {"0124", "Step %s restored: monotonicity suggestions"},
    {"0125", "Step %s restored: optimal bins taken from the step file"},
    {"0126", "Step %s restored: WOE tables taken from the step file"},
    {"0127", "Step %s restored: filter results taken from the step file"},
    {"0128", "Step %s restored: fitted model taken from the step file"},
    {"0129", "Step %s restored: points table taken from the step file"},
    {"0161", "Step %s restored: predictions taken from the step file; the report workbook is not rewritten"},
    {"0164", "Step %s restored: reject-inference results taken from their files"},
    {"0181", "Equal-frequency binning finished"},
    {"0182", "Optimal binning finished"},
    {"0138", "Model report written to %s"},

    // Maintenance.
    {"0033", "A bins step file is missing: re-binning stops"},
    {"0034", "The data-set step file is missing: re-binning stops"},
    {"0035", "Updating the data sets"},
    {"0037", "Data sets updated"},

    // Notes and errors.
    {"1004", "while loading the data sets of the use %s from the folder %s"},
    {"1006", "while taking variables, target and weights from the data set %s"},
    {"1007", "while widening the bins of the variable %s"},
    {"1009", "unknown pre-filter %s: the pre-filters are big_homogeneity, small_iv and big_miss"},
    {"1010", "during the pre-filter step"},
    {"1020", "while turning the data set %s into WOE values"},
    {"1025", "while taking the fit weights of the training set (data use %s) from the column %s"},
    {"1026", "while taking the measure weights of the training set %s from the column %s"},
    {"1027", "while taking the target of the validation set (data use %s, data set %s) from the column %s"},
    {"1028", "while taking the WOE table of the validation set (data use %s, data set %s)"},
    {"1029", "while taking the measure weights of the validation set (data use %s, data set %s) from the column %s"},
    {"1030", "no data set is named %s, the validation set that measure_data_name names"},
    {"4029", "while restoring the step file %s; when it is damaged or cut short, compute it again with %s"},
    {"4030", "the step file %s does not hold %s but a %s (a file of another step?): compute it again with %s"},
    {"4047", "start(start_step=%s)"},
    {"4048", "start(start_step=11, end_step=11) of the modelling flow, or CardRej.start()"},
    {"4041", "the data sets (data use -> data name -> table)"},
    {"4042", "a mapping"},
    {"4043", "a pair of mappings"},
    {"4044", "four mappings"},
    {"4045", "a fitted stepwise model"},
    {"4046", "a table"},
    {"4031", "the bin statistics of the data set %s (%s) hold no variable, so its sheet of the bin-statistics "
             "workbook would be missing"},
    {"4032", "the bin statistics hold no data set, so the bin-statistics workbook would have no sheet"},
    {"4050", "the step file %s was written as %s, a file of another step, and put in its place: compute it again "
             "with %s"},
    {"4054", "the %s set %s (%s, folder %s) holds %s row(s), none of the %s (%s = %s): the bins and the model need "
             "rows of both classes"},
    {"4055", "the %s set %s (%s, folder %s) gives the rows of the %s (%s = %s) no weight above 0 in its column %s "
             "(%s): the bins and the model need weight on both classes"},
    {"4056", "%s names %s, which the pre-filter of step 3 (fore_filters) removed (%s): it has no optimal bins and no "
             "WOE values to model with; lower that pre-filter's threshold or leave the variable out of %s"},
    {"4075", "%s names %s, which the training set %s (%s) holds as no variable (no such column, or a column that "
             "is never one: the target, a weight, a target-statistics group or an excluded column); the model can "
             "keep only variables of the training set"},

    // Settings: their rules, and what each allows.
    {"4051", "%s must be %s, got %s"},
    {"4052", "the setting %s is required and has no default: give it in the section [%s] of the instruction file, "
             "or as a keyword argument"},
    {"4053", "while reading the instruction file %s as %s text: save it in that encoding, or give the one it is "
             "saved in as the argument encoding (for example encoding='latin-1')"},
    {"4061", "a whole number of 1 or more (the number of equal-frequency bins) that a float can hold"},
    {"4062", "'freq', 'opt' or ['freq', 'opt']: a text naming freq or opt, or a list of those names"},
    {"4063", "None or a mapping {'unevent': <non-event value>, 'event': <event value>} of two different values"},
    {"4064", "None or a list of depths in percent above 0 and at most 100, such as [1, 5, 10]"},

    // Cell texts.
    {"2015", "None imposed"},
    {"2016", "Auto (suggested)"},
    {"2017", "Monotone"},
    {"2018", "U-shaped"},
    {"2022", "Removed by the stepwise model"},
    {"2023", "Selected by the stepwise model"},

    // Column, index and sheet names.
    {"SN", "No."},
    {"Suggested monotonicity", "Suggested monotonicity"},
    {"Monotonicity of user Settings", "User monotonicity"},
    {"Monotonicity of user Settings (actual use)", "User monotonicity (applied)"},
    {"Freq bins", "Freq"},
    {"Optimal bins", "Opt"},
    {"In model or not", "In model"},
    {"Correlation coefficient", "Correlation"},
};
}  // namespace
}  // namespace quorvex::glosset
