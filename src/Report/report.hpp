// Shared declarations of the Report module: the defaults read from the message
// mapping when the module loads, the Excel writer frame, and the styled table
// writer that the grid and the sheet writers build on.
#pragma once

#include <functional>
#include <utility>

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

// The cells of a sheet: rows 0 to kSheetRows - 1, columns 0 to
// kSheetColumns - 1 (Excel's last row 1,048,576 and column XFD).
inline constexpr long long kSheetRows = 1048576;
inline constexpr long long kSheetColumns = 16384;

// The measures of a table that place its block on a sheet.
struct Block {
    long long rows;          // data rows (N)
    long long cols;          // data columns (W)
    long long label_levels;  // column-label levels (L)
    long long index_levels;  // index levels (I)
};

// The table of `df` as a frame (a Series as its one-column frame); anything
// else is a ValueError naming its type.
py::object table_frame(const py::object& df);
Block block_of(const py::object& frame);

// The row and the column just past the block of a table written at
// (a.row_num, a.col_num): its title row, header rows and data rows, and the
// wider of its title and its columns (index levels included when a.index
// equals True).
std::pair<long long, long long> block_end(const TableArgs& a, const Block& b);

// Refuses a block that starts at (row, col) and ends just before (end_row,
// end_col) when it passes the sheet's last row or column, with a ValueError
// naming the argument that placed it (`row_name`, `col_name`) and the largest
// value that fits, or saying that the block fits on no sheet. A block that
// exactly reaches the last row or column passes.
void require_on_sheet(const char* row_name, long long row, long long end_row, const char* col_name, long long col,
                      long long end_col);

// Writes the table and returns (row, column) just past the block; a block
// past the sheet's edge is refused before the workbook is touched.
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
