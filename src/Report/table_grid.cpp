// bfy_df_like_excel: a grid of styled tables on one worksheet, placed left to
// right and top to bottom with fixed gaps; tables at the same position of
// different grid rows can share their start columns.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "Report/report.hpp"

namespace quorvex::report {

namespace {

// The layout entry's value under `key`, or `fallback` when the key is absent (a key
// that is present is used even when its value is None).
py::object entry(const py::object& item, const char* key, const py::object& fallback) {
    py::str k(key);
    return item.contains(k) ? py::object(item[k]) : fallback;
}

// Columns a table takes on the sheet: its data columns, its index levels when
// the index is written, and at least as many as its title has texts.
long long table_width(const py::object& item, const py::object& default_index) {
    py::object df = item[py::str("df")];
    long long width = is_series(df) ? 1 : static_cast<long long>(py::len(df.attr("columns")));
    if (equals_true(entry(item, "index", default_index))) width += df.attr("index").attr("nlevels").cast<long long>();
    // A title of None counts as no title, as the table writer treats it.
    width = std::max(width, static_cast<long long>(py::len(names_of(entry(item, "title", py::none())))));
    return width;
}

// The grid's settings that every table shares.
struct GridArgs {
    py::object sheet_name, default_decimal, default_text_lum, default_red_max, default_index;
};

// The arguments of the table writer for one table mapping at (row, col).
TableArgs table_args(const py::object& item, const py::object& writer, const GridArgs& g, long long row,
                     long long col) {
    TableArgs a;
    a.df = item[py::str("df")];
    a.writer = writer;
    a.sheet_name = g.sheet_name;
    a.title = entry(item, "title", py::list());
    a.decimal = entry(item, "decimal", g.default_decimal);
    a.percent_cols = entry(item, "percent_cols", py::list());
    a.color_gradient_cols = entry(item, "color_gradient_cols", py::none());
    a.not_color_gradient_cols = entry(item, "not_color_gradient_cols", py::list());
    a.color_gradient_sep = entry(item, "color_gradient_sep", py::bool_(true));
    a.text_lum = entry(item, "text_lum", g.default_text_lum);
    a.red_max = entry(item, "red_max", g.default_red_max);
    a.row_num = row;
    a.col_num = col;
    a.index = entry(item, "index", g.default_index);
    return a;
}

// Where a grid's tables go. place(item, row, col) puts one table and gives
// the row and the column just past it, or nothing to end the layout there.
// Returns the row and the column just past everything placed.
using Place = std::function<std::optional<std::pair<long long, long long>>(const py::object&, long long, long long)>;

std::pair<long long, long long> lay_out(const std::vector<std::vector<py::object>>& grid, long long row_num,
                                        long long col_num, long long row_gap, long long col_gap,
                                        const std::function<bool(std::size_t)>& row_aligned,
                                        std::map<std::size_t, long long>& widest, const Place& place) {
    long long cur_row = row_num, max_row = row_num, cur_col = col_num, max_col = col_num;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        for (std::size_t j = 0; j < grid[i].size(); ++j) {
            const auto end = place(grid[i][j], cur_row, cur_col);
            if (!end) return {max_row, max_col};
            max_row = std::max(max_row, end->first);
            max_col = std::max(max_col, end->second);
            cur_col = row_aligned(i) ? cur_col + widest[j] + col_gap : end->second + col_gap;
        }
        cur_row = max_row + row_gap;
        cur_col = col_num;
    }
    return {max_row, max_col};
}

py::tuple bfy_df_like_excel(py::object df_grid, py::object writer, py::object sheet_name, py::object default_decimal,
                            py::object default_text_lum, py::object default_red_max, long long row_num,
                            long long col_num, long long row_gap, long long col_gap, py::object align,
                            py::object ex_align, py::object default_index) {
    require_count("row_num", row_num);
    require_count("col_num", col_num);
    require_count("row_gap", row_gap);
    require_count("col_gap", col_gap);
    require_sheet_name(sheet_name);

    std::vector<std::vector<py::object>> grid;
    for (py::handle row : df_grid) {
        grid.emplace_back();
        for (py::handle item : row) grid.back().push_back(py::reinterpret_borrow<py::object>(item));
    }
    const bool aligned = equals_true(align);
    std::function<bool(std::size_t)> row_aligned = [&](std::size_t i) {
        return aligned && !ex_align.contains(py::int_(i));
    };

    std::map<std::size_t, long long> widest;  // position in a grid row -> widest table there
    for (std::size_t i = 0; i < grid.size(); ++i) {
        if (!row_aligned(i)) continue;
        for (std::size_t j = 0; j < grid[i].size(); ++j) {
            long long& w = widest[j];
            w = std::max(w, table_width(grid[i][j], default_index));
        }
    }
    const GridArgs g{sheet_name, default_decimal, default_text_lum, default_red_max, default_index};

    // The whole grid measured first, so that a grid that passes the sheet's
    // last row or column is refused before the workbook is touched. A table
    // that cannot be measured ends the measuring: writing stops at it with
    // its own error, after the tables before it, as ever.
    const auto [end_row, end_col] =
        lay_out(grid, row_num, col_num, row_gap, col_gap, row_aligned, widest,
                [&](const py::object& item, long long row, long long col)
                    -> std::optional<std::pair<long long, long long>> {
                    try {
                        TableArgs a = table_args(item, py::none(), g, row, col);
                        return block_end(a, block_of(table_frame(a.df)));
                    } catch (py::error_already_set& e) {
                        if (!e.matches(PyExc_Exception)) throw;
                        return std::nullopt;
                    }
                });
    require_on_sheet("row_num", row_num, end_row, "col_num", col_num, end_col);

    py::object result = with_excel_writer(writer, [&](const py::object& open) -> py::object {
        const auto [max_row, max_col] =
            lay_out(grid, row_num, col_num, row_gap, col_gap, row_aligned, widest,
                    [&](const py::object& item, long long row, long long col)
                        -> std::optional<std::pair<long long, long long>> {
                        py::tuple end = write_styled_table(table_args(item, open, g, row, col));
                        return std::make_pair(end[0].cast<long long>(), end[1].cast<long long>());
                    });
        return py::make_tuple(max_row, max_col);
    });
    return py::reinterpret_borrow<py::tuple>(result);
}

}  // namespace

void register_table_grid(py::module_& m) {
    // ex_align's default list is made once here and only ever read.
    m.def("bfy_df_like_excel", &bfy_df_like_excel,
          "Write a grid of tables onto one worksheet. `df_grid` is a list of grid rows, each a list of\n"
          "table mappings (key 'df' required; 'title', 'percent_cols', 'color_gradient_cols',\n"
          "'not_color_gradient_cols', 'color_gradient_sep', 'decimal', 'text_lum', 'red_max', 'index'\n"
          "optional). Grid rows are `row_gap` rows apart, tables `col_gap` columns apart; with `align`,\n"
          "tables at the same position share their start column (grid rows listed in `ex_align` are\n"
          "packed instead). Returns the (row, column) just past everything written. A grid that would\n"
          "pass the sheet's last row (1,048,576) or column (16,384) is refused before any table is written.",
          "df_grid"_a, "writer"_a, "sheet_name"_a = "Sheet1", "default_decimal"_a = py::none(),
          "default_text_lum"_a = 0, "default_red_max"_a = load_defaults().red_max, "row_num"_a = 0,
          "col_num"_a = 0, "row_gap"_a = 2, "col_gap"_a = 2, "align"_a = true, "ex_align"_a = py::list(),
          "default_index"_a = true);
}

}  // namespace quorvex::report
