// Texts of the report module: default sheet names (read once when Report
// loads) and the errors of its table writers.
#include "platform/Glosset/texts.hpp"

namespace quorvex::glosset {
namespace {
// Keys mix English phrases with numeric codes. A lookup by phrase can give other wording, for
// example Performance of the model gives Model performance, so a caller must use the key as
// written. The limits in 4970 to 4973 are the sheet bounds counted from 0. A last row index above
// 1048575, or a block of more than 1048576 rows, is refused, and 16383 and 16384 play the same
// part for columns. In 3083 the doubled backslash is a C++ escape, so the text shows one backslash
// among the forbidden characters.
const TextTable report{
    {"Performance of the model", "Model performance"},
    {"0113", "Target statistics"},
    {"Selection of variables", "Variable selection"},
    {"Model Info", "Model information"},
    {"Score card", "Score card"},
    {"3080", "%s must be a whole number of 0 or more, got %s"},
    {"3082", "df must be a pandas DataFrame or Series, got %s"},
    {"3083", "sheet name %s is not one Excel accepts: 1 to 31 characters, none of []:*?/\\ and no apostrophe at either end"},
    {"3081", "writer must be a workbook path (a str) or an open pandas ExcelWriter, got %s"},
    {"4970", "%s=%s would put the last row of the block (title and header rows included) at row %s, past a "
             "sheet's last row, 1048575 (rows count from 0): give %s at most %s"},
    {"4971", "%s=%s would put the last column of the block (index columns included) at column %s, past a "
             "sheet's last column, 16383 (columns count from 0): give %s at most %s"},
    {"4972", "the block takes %s rows (title and header rows included), more than the 1048576 of a sheet: it "
             "fits nowhere %s may place it"},
    {"4973", "the block takes %s columns (index columns included), more than the 16384 of a sheet: it fits "
             "nowhere %s may place it"},
    {"4060", "%s has no column to write (a table of shape %s): give a table with at least one column"},
    {"4057", "while reading the variable-description workbook %s (var_describe_file_path): it must be an Excel "
             "workbook (.xlsx) whose first column holds the variable names"},
    {"4058", "the variable-description workbook %s lists the variables %s more than once: give each variable one "
             "row"},
};
}  // namespace
}  // namespace quorvex::glosset
