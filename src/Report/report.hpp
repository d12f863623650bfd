// Shared declarations of the Report module: the defaults read from the message
// mapping when the module loads, the Excel writer frame, and the styled table
// writer that the grid and the sheet writers build on.
#pragma once

#include <functional>

#include "common/toolkit.hpp"

namespace quorvex::report {

// Values read from Glosset once, while the module loads; later changes of the
// mapping (another language) do not reach them.
struct LoadDefaults {
    py::object performance_sheet;     // "Performance of the model"
    py::object y_stat_sheet;          // "0113"
    py::object feature_select_sheet;  // "Selection of variables"
    py::object reg_sheet;             // "Model Info"
    py::object card_sheet;            // "Score card"
    py::object red_max;               // "red_max": colour direction of the scales
};

// Reads the defaults (a missing key raises KeyError and the module does not load).
void read_load_defaults();
const LoadDefaults& load_defaults();

// Runs work(writer) on an open pandas ExcelWriter. A writer given as a text is
// a path: a new workbook is written there through a temporary file that
// replaces the target only when everything was written and saved. Either way
// the cells written hold text as text (TextCells), never formulas. A path
// whose ending pandas has no writer for is a ValueError naming `what` (the
// argument the path was given as) and the path.
py::object with_excel_writer(const py::object& writer, const std::function<py::object(const py::object&)>& work,
                             const char* what = "writer");

// `value == True` as Python compares it (True, 1 and 1.0 qualify; "yes" does not).
inline bool equals_true(const py::object& value) { return value.equal(py::bool_(true)); }

// A list of texts or column names as a new list: None gives an empty list and
// a single text counts as one name (not as its characters).
py::list names_of(const py::object& given);

// Checks that a sheet name is one Excel accepts: a text of 1 to 31
// characters, none of []:*?/\ and no apostrophe at either end.
void require_sheet_name(const py::object& name);

// Checks that a position, gap or count is a whole number >= 0.
void require_count(const char* name, long long value);

// One styled table (the arguments of bfy_df_like_excel_one).
struct TableArgs {
    py::object df;
    py::object writer;
    py::object sheet_name;
    py::object title;
    py::object decimal;
    py::object percent_cols;
    py::object color_gradient_cols;
    py::object not_color_gradient_cols;
    py::object color_gradient_sep;
    py::object text_lum;
    py::object red_max;
    long long row_num = 0;
    long long col_num = 0;
    py::object index;
};

// Writes the table and returns (row, column) just past the block.
py::tuple write_styled_table(TableArgs args);

// Fits every column of an openpyxl worksheet to the text of its values.
void auto_fit_worksheet(const py::handle& worksheet);

// The same widths after a table writer wrote the cells of rows first_row to
// last_row and columns first_col to last_col (1-based, inclusive): only that
// block is read, the longest texts of earlier blocks are remembered. A sheet
// that held cells before the writer's first block on it is read whole once.
void fit_after_block(const py::handle& worksheet, bool sheet_was_new, long long first_row, long long last_row,
                     long long first_col, long long last_col);

void register_styled_table(py::module_& m);
void register_auto_fit(py::module_& m);
void register_table_grid(py::module_& m);

}  // namespace quorvex::report
