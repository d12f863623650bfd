// bfy_df_like_excel_one: one table written into a worksheet with a pivot-table
// look. The styling is built with the pandas Styler and finished on the
// worksheet of whichever engine the writer uses (openpyxl or xlsxwriter).
// Every format is display only: cells keep the table's values.
#include <algorithm>
#include <string>

#include "Report/report.hpp"
#include "core/colour_scale.hpp"

namespace quorvex::report {

namespace {

constexpr const char* kTitleCss = "color:black;background-color:#dce6f0;text-align:center;font-weight:bold";
constexpr const char* kHeadCss = "border:1px solid;background-color:#dce6f0;text-align:center;font-weight:bold";
constexpr const char* kIndexCss = "border:1px solid;text-align:center;vertical-align:middle;font-weight:bold";
constexpr const char* kPercentCss = "number-format: 0.00%;";
constexpr const char* kHeaderFill = "dce6f0";
constexpr const char* kMissingFill = "#ffffff";
constexpr int kAutofitMaxPixels = 150;

// The Styler's cell-wise and label-wise methods.
py::object cell_method(const py::object& style) { return style.attr("map"); }

py::object label_method(const py::object& style) { return style.attr("map_index"); }

// A styling function that gives every cell the same CSS.
py::cpp_function constant_css(std::string css) {
    return py::cpp_function([css](py::handle) { return css; });
}

py::list column_list(const py::object& frame) { return py::list(frame.attr("columns")); }

// The names of `given` that are in `allowed`, each once, in the given order.
py::list kept(const py::object& given, const py::list& allowed) {
    py::list out;
    for (py::handle name : names_of(given))
        if (allowed.contains(name) && !out.contains(name)) out.append(name);
    return out;
}

// Colour map and value range of the scale over `values` (a column or a block
// of columns); None when they hold no finite value.
py::object colour_map(const py::object& values, const py::object& red_max, double& low, double& high) {
    ArrayF64 data = as_f64(values);
    const bool red_high = equals_true(red_max);
    core::ColourScale scale;
    {
        py::gil_scoped_release unlocked;
        scale = core::colour_scale(data.data(), static_cast<std::size_t>(data.size()), red_high);
    }
    if (scale.stops.empty()) return py::none();
    low = scale.low;
    high = scale.high;
    py::list stops;
    for (const auto& s : scale.stops) stops.append(py::make_tuple(s.position, s.colour));
    py::object segmented = py::module_::import("matplotlib.colors").attr("LinearSegmentedColormap");
    return segmented.attr("from_list")(py::none(), stops);
}

// Applies one colour scale to `subset`; `values` are the cells it covers.
// The range is given as the finite minimum and maximum, so infinite cells take
// the end colours instead of spoiling the scale.
py::object apply_scale(py::object style, const py::object& values, const py::object& subset, const py::object& axis,
                       const TableArgs& a) {
    double low = 0, high = 0;
    py::object cmap = colour_map(values, a.red_max, low, high);
    if (cmap.is_none()) return style;
    return style.attr("background_gradient")("cmap"_a = cmap, "axis"_a = axis, "text_color_threshold"_a = a.text_lum,
                                             "subset"_a = subset, "vmin"_a = low, "vmax"_a = high);
}


void fix_header_openpyxl(const py::object& writer, const TableArgs& a, long long r0, long long r1, long long c0,
                         long long c1) {
    py::module_ styles = py::module_::import("openpyxl.styles");
    py::object alignment = styles.attr("Alignment")("horizontal"_a = "center", "vertical"_a = "center");
    py::object fill = styles.attr("PatternFill")("fill_type"_a = "solid", "fgColor"_a = kHeaderFill);
    py::object ws = writer.attr("sheets")[a.sheet_name];
    for (long long r = r0; r <= r1; ++r)
        for (long long c = c0; c <= c1; ++c) {
            py::object cell = ws.attr("cell")("row"_a = r + 1, "column"_a = c + 1);
            cell.attr("alignment") = alignment;
            cell.attr("fill") = fill;
        }
}

void fix_header_xlsxwriter(const py::object& writer, const TableArgs& a, long long r0, long long r1, long long c0,
                           long long c1) {
    py::object book = writer.attr("book");
    py::dict options;
    options["bg_color"] = kHeaderFill;
    py::object format = book.attr("add_format")(options);
    py::object ws = book.attr("get_worksheet_by_name")(a.sheet_name);
    for (const char* kind : {"blanks", "no_blanks"}) {
        py::dict rule;
        rule["type"] = kind;
        rule["format"] = format;
        ws.attr("conditional_format")(r0, c0, r1, c1, rule);
    }
}

py::tuple write_block(const TableArgs& a, const py::object& df, const py::object& writer, const py::list& float_cols,
                      const py::list& percent_cols, const py::list& scale_cols, const Block& b) {
    long long row_off = 0;
    const std::string engine = py::str(writer.attr("engine"));
    const bool openpyxl = engine == "openpyxl", xlsxwriter = engine == "xlsxwriter";
    const bool sheet_was_new = !py::bool_(writer.attr("sheets").attr("__contains__")(a.sheet_name));

    // Title row: one text per cell, directly above the header.
    py::list texts = names_of(a.title);
    if (!texts.empty()) {
        row_off = 1;
        py::object titled = pandas().attr("DataFrame")("columns"_a = texts);
        py::object style = titled.attr("style");
        style = label_method(style)(constant_css(kTitleCss), "axis"_a = 1);
        style.attr("to_excel")(writer, "sheet_name"_a = a.sheet_name, "startrow"_a = a.row_num,
                               "startcol"_a = a.col_num, "index"_a = false);
    }

    py::object style = df.attr("style");
    style = label_method(style)(constant_css(kHeadCss), "axis"_a = 1);
    if (b.rows > 0) style = label_method(style)(constant_css(kIndexCss), "axis"_a = 0);

    if (!a.decimal.is_none() && !float_cols.empty()) {
        const long long places = a.decimal.cast<long long>();
        std::string css = "number-format: 0." + std::string(static_cast<std::size_t>(places), '0') + ";";
        style = cell_method(style)(constant_css(css), "subset"_a = float_cols);
    }
    if (!percent_cols.empty()) style = cell_method(style)(constant_css(kPercentCss), "subset"_a = percent_cols);

    if (!scale_cols.empty()) {
        if (equals_true(a.color_gradient_sep)) {
            for (py::handle c : scale_cols) {
                py::list one;
                one.append(c);
                style = apply_scale(style, df[c], one, py::int_(0), a);
            }
        } else {
            style = apply_scale(style, df[py::object(scale_cols)], scale_cols, py::none(), a);
        }
        style = style.attr("highlight_null")("color"_a = kMissingFill, "subset"_a = scale_cols);
    }

    const long long header_row = a.row_num + row_off;
    style.attr("to_excel")(writer, "sheet_name"_a = a.sheet_name, "startrow"_a = header_row,
                           "startcol"_a = a.col_num, "index"_a = a.index);

    if (xlsxwriter)
        writer.attr("book").attr("get_worksheet_by_name")(a.sheet_name).attr("autofit")(kAutofitMaxPixels);

    // The header cells above the index (the whole header block when the
    // labels have several levels) get the header fill, which the export
    // leaves out.
    if ((openpyxl || xlsxwriter) && equals_true(a.index)) {
        const bool multi = b.label_levels > 1;
        const long long last_row = multi ? header_row + b.label_levels : header_row;
        const long long last_col = a.col_num + b.index_levels + (multi ? b.cols : 0) - 1;
        if (last_col >= a.col_num) {
            if (openpyxl) fix_header_openpyxl(writer, a, header_row, last_row, a.col_num, last_col);
            else fix_header_xlsxwriter(writer, a, header_row, last_row, a.col_num, last_col);
        }
    }

    // The block just written: rows row_num .. end row - 1 and columns
    // col_num .. end column - 1, 0-based.
    const auto [end_row, end_col] = block_end(a, b);
    if (openpyxl)
        fit_after_block(writer.attr("sheets")[a.sheet_name], sheet_was_new, a.row_num + 1, end_row, a.col_num + 1,
                        end_col);
    return py::make_tuple(end_row, end_col);
}

// `decimal` as a whole number of places (0 or more), or None.
py::object checked_decimal(const py::object& decimal) {
    if (decimal.is_none()) return decimal;
    py::object places;
    try {
        places = py::module_::import("operator").attr("index")(decimal);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TypeError)) throw;
    }
    if (!places || places.cast<long long>() < 0) raise(PyExc_ValueError, msgf("3080", "decimal", py::repr(decimal)));
    return places;
}

}  // namespace

py::object table_frame(const py::object& df) {
    if (!is_series(df) && !is_frame(df))
        raise(PyExc_ValueError, msgf("3082", py::type::handle_of(df).attr("__name__")));
    return is_series(df) ? df.attr("to_frame")() : df;
}

Block block_of(const py::object& frame) {
    Block b;
    b.rows = static_cast<long long>(py::len(frame));
    b.cols = static_cast<long long>(py::len(frame.attr("columns")));
    b.label_levels = frame.attr("columns").attr("nlevels").cast<long long>();
    b.index_levels = frame.attr("index").attr("nlevels").cast<long long>();
    return b;
}

std::pair<long long, long long> block_end(const TableArgs& a, const Block& b) {
    const long long titles = static_cast<long long>(py::len(names_of(a.title)));
    // A title row, the header rows (and the index-name row below labels of
    // several levels), the data rows.
    const long long rows = (titles > 0 ? 1 : 0) + b.label_levels + (b.label_levels > 1 ? 1 : 0) + b.rows;
    const long long width = b.cols + (equals_true(a.index) ? b.index_levels : 0);
    return {a.row_num + rows, a.col_num + std::max(titles, width)};
}

void require_on_sheet(const char* row_name, long long row, long long end_row, const char* col_name, long long col,
                      long long end_col) {
    // The first position past the sheet's edge, and how far the block reaches beyond it.
    const long long rows_over = end_row - kSheetRows, cols_over = end_col - kSheetColumns;
    if (rows_over > 0) {
        if (row - rows_over < 0) raise(PyExc_ValueError, msgf("4972", end_row - row, row_name));
        raise(PyExc_ValueError, msgf("4970", row_name, row, end_row - 1, row_name, row - rows_over));
    }
    if (cols_over > 0) {
        if (col - cols_over < 0) raise(PyExc_ValueError, msgf("4973", end_col - col, col_name));
        raise(PyExc_ValueError, msgf("4971", col_name, col, end_col - 1, col_name, col - cols_over));
    }
}

py::tuple write_styled_table(TableArgs a) {
    require_count("row_num", a.row_num);
    require_count("col_num", a.col_num);
    require_sheet_name(a.sheet_name);
    a.decimal = checked_decimal(a.decimal);

    py::object df = table_frame(a.df);
    // The styling works column by column: a table without one has nothing to show.
    if (py::len(df.attr("columns")) == 0) raise(PyExc_ValueError, msgf("4060", "df", py::str(df.attr("shape"))));
    py::list num_cols = column_list(df.attr("select_dtypes")("include"_a = "number"));
    py::list float_cols = column_list(df.attr("select_dtypes")("include"_a = "floating"));
    py::list percent_cols = kept(a.percent_cols, float_cols);
    py::list scale_cols = a.color_gradient_cols.is_none() ? kept(num_cols, num_cols)
                                                          : kept(a.color_gradient_cols, num_cols);
    py::list excluded = names_of(a.not_color_gradient_cols);
    if (!excluded.empty()) {
        py::list left;
        for (py::handle c : scale_cols)
            if (!excluded.contains(c)) left.append(c);
        scale_cols = left;
    }

    const Block b = block_of(df);
    // Refused before the workbook is opened: a block past the sheet's edge
    // would lose its cells there without a word.
    const auto [end_row, end_col] = block_end(a, b);
    require_on_sheet("row_num", a.row_num, end_row, "col_num", a.col_num, end_col);

    py::object result = with_excel_writer(a.writer, [&](const py::object& writer) -> py::object {
        return write_block(a, df, writer, float_cols, percent_cols, scale_cols, b);
    });
    return py::reinterpret_borrow<py::tuple>(result);
}

namespace {

py::tuple bfy_df_like_excel_one(py::object df, py::object writer, py::object sheet_name, py::object title,
                                py::object decimal, py::object percent_cols, py::object color_gradient_cols,
                                py::object not_color_gradient_cols, py::object color_gradient_sep,
                                py::object text_lum, py::object red_max, long long row_num, long long col_num,
                                py::object index) {
    TableArgs a;
    a.df = std::move(df);
    a.writer = std::move(writer);
    a.sheet_name = std::move(sheet_name);
    a.title = std::move(title);
    a.decimal = std::move(decimal);
    a.percent_cols = std::move(percent_cols);
    a.color_gradient_cols = std::move(color_gradient_cols);
    a.not_color_gradient_cols = std::move(not_color_gradient_cols);
    a.color_gradient_sep = std::move(color_gradient_sep);
    a.text_lum = std::move(text_lum);
    a.red_max = std::move(red_max);
    a.row_num = row_num;
    a.col_num = col_num;
    a.index = std::move(index);
    return write_styled_table(std::move(a));
}

}  // namespace

void register_styled_table(py::module_& m) {
    // The list defaults are made once here and shared by every call; the
    // function only reads them.
    m.def("bfy_df_like_excel_one", &bfy_df_like_excel_one,
          "Write one table (DataFrame or Series) into a worksheet with a pivot-table look: optional\n"
          "title row, filled bold header, decimal and percent number formats, colour scales on numeric\n"
          "columns and fitted column widths. `writer` is an open pandas ExcelWriter or a path (a new\n"
          "workbook). Returns the (row, column) just past the written block, 0-based. A block that would\n"
          "pass the sheet's last row (1,048,576) or column (16,384) is refused before anything is written.",
          "df"_a, "writer"_a, "sheet_name"_a = "Sheet1", "title"_a = py::list(), "decimal"_a = py::none(),
          "percent_cols"_a = py::list(), "color_gradient_cols"_a = py::none(),
          "not_color_gradient_cols"_a = py::list(), "color_gradient_sep"_a = true, "text_lum"_a = 0,
          "red_max"_a = load_defaults().red_max, "row_num"_a = 0, "col_num"_a = 0, "index"_a = true);
}

}  // namespace quorvex::report
