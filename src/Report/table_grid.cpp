// bfy_df_like_excel: a grid of styled tables on one worksheet, placed left to
// right and top to bottom with fixed gaps; tables at the same position of
// different grid rows can share their start columns.
#include <algorithm>
#include <map>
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
    auto row_aligned = [&](std::size_t i) { return aligned && !ex_align.contains(py::int_(i)); };

    std::map<std::size_t, long long> widest;  // position in a grid row -> widest table there
    for (std::size_t i = 0; i < grid.size(); ++i) {
        if (!row_aligned(i)) continue;
        for (std::size_t j = 0; j < grid[i].size(); ++j) {
            long long& w = widest[j];
            w = std::max(w, table_width(grid[i][j], default_index));
        }
    }

    py::object result = with_excel_writer(writer, [&](const py::object& open) -> py::object {
        long long cur_row = row_num, max_row = row_num, cur_col = col_num, max_col = col_num;
        for (std::size_t i = 0; i < grid.size(); ++i) {
            for (std::size_t j = 0; j < grid[i].size(); ++j) {
                const py::object& item = grid[i][j];
                TableArgs a;
                a.df = item[py::str("df")];
                a.writer = open;
                a.sheet_name = sheet_name;
                a.title = entry(item, "title", py::list());
                a.decimal = entry(item, "decimal", default_decimal);
                a.percent_cols = entry(item, "percent_cols", py::list());
                a.color_gradient_cols = entry(item, "color_gradient_cols", py::none());
                a.not_color_gradient_cols = entry(item, "not_color_gradient_cols", py::list());
                a.color_gradient_sep = entry(item, "color_gradient_sep", py::bool_(true));
                a.text_lum = entry(item, "text_lum", default_text_lum);
                a.red_max = entry(item, "red_max", default_red_max);
                a.row_num = cur_row;
                a.col_num = cur_col;
                a.index = entry(item, "index", default_index);
                py::tuple end = write_styled_table(std::move(a));
                const long long end_row = end[0].cast<long long>(), end_col = end[1].cast<long long>();
                max_row = std::max(max_row, end_row);
                max_col = std::max(max_col, end_col);
                cur_col = row_aligned(i) ? cur_col + widest[j] + col_gap : end_col + col_gap;
            }
            cur_row = max_row + row_gap;
            cur_col = col_num;
        }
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
          "packed instead). Returns the (row, column) just past everything written.",
          "df_grid"_a, "writer"_a, "sheet_name"_a = "Sheet1", "default_decimal"_a = py::none(),
          "default_text_lum"_a = 0, "default_red_max"_a = load_defaults().red_max, "row_num"_a = 0,
          "col_num"_a = 0, "row_gap"_a = 2, "col_gap"_a = 2, "align"_a = true, "ex_align"_a = py::list(),
          "default_index"_a = true);
}

}  // namespace quorvex::report
