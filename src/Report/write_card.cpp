// write_card: the points table of a score card, the calibration of its score
// and the weight of every variable, side by side on one sheet.
#include "Report/sheet_writers.hpp"

namespace quorvex::report {

namespace {

// Dcard must be a non-empty mapping. An empty one raises before the loop, so the concat in
// card_table never gets an empty list. The first entry whose value is not a frame holding both the
// bins and the points column raises a ValueError naming that entry's key and the two column names.
void check_card(const py::object& Dcard, const py::object& bins, const py::object& points) {
    if (!is_mapping(Dcard) || py::len(Dcard) == 0) raise(PyExc_ValueError, msgf("3275", py::repr(Dcard)));
    for (py::handle item : Dcard.attr("items")()) {
        // Each element of items() is a (key, value) pair; index 1 is the variable's table and
        // index 0 is its name.
        py::object table = item[py::int_(1)];
        const bool valid =
            is_frame(table) && table.attr("columns").contains(bins) && table.attr("columns").contains(points);
        if (!valid) raise(PyExc_ValueError, msgf("3270", item[py::int_(0)], bins, points));
    }
}

// The stacked points table indexed by variable, description columns and bin
// text, with the points as its one data column.
py::object card_table(const py::object& Dcard, const py::object& var_describe_file_path, const py::object& bins,
                      const py::object& points, const py::object& vars) {
    // Each table is cut to the bins and points columns in that order. concat with keys=names then
    // adds the variable name as the outermost index level.
    py::object pd = pandas();
    py::list names, tables, two;
    two.append(bins);
    two.append(points);
    for (py::handle item : Dcard.attr("items")()) {
        names.append(item[py::int_(0)]);
        tables.append(item[py::int_(1)][two]);
    }
    py::object stacked = pd.attr("concat")(tables, "keys"_a = names);
    // Only the variable level stays, whatever the tables' own index is called.
    const long long levels = stacked.attr("index").attr("nlevels").cast<long long>();
    py::list inner;
    // Level 0 is the variable key. Every level from 1 up is dropped, so a table carrying a
    // MultiIndex of its own loses all of its levels.
    for (long long level = 1; level < levels; ++level) inner.append(level);
    // rename_axis names the remaining level by vars, and reset_index turns it into a column so
    // merge_desc can match on it.
    stacked = stacked.attr("droplevel")(inner).attr("rename_axis")(vars).attr("reset_index")();

    // merge_desc returns a pair: the joined table, and a description frame or None. Only the
    // second decides which description columns join the index.
    py::tuple joined = merge_desc(stacked, var_describe_file_path, vars, py::bool_(true));
    py::object card = joined[0], desc = joined[1];
    // The index runs variable, each description column in merge_desc's order, then bin text. With
    // no descriptions it is just variable and bins, and points is left as the only data column.
    py::list index_cols;
    index_cols.append(vars);
    if (!desc.is_none())
        for (py::handle c : desc.attr("columns")) index_cols.append(c);
    index_cols.append(bins);
    // A combine bin shows as the printed list of its labels.
    card[bins] = card[bins].attr("map")(py::module_::import("builtins").attr("str"));
    return card.attr("set_index")(index_cols);
}

py::object calibration(const py::object& base_points, const py::object& base_event_rate, const py::object& pdo) {
    // The odds are (1 - rate) / rate rounded to 1 place: a rate of 0.05 gives 0.95 / 0.05 = 19.0,
    // and 0.3 gives 2.333… → 2.3.
    py::object odds = numpy().attr("around")((py::int_(1) - base_event_rate) / base_event_rate, 1);
    py::list values, labels;
    for (const py::object& v : {base_points, odds, base_event_rate, pdo}) values.append(v);
    for (const py::object& label : {msg("Base points"), msg("Base ODDS"), msg("Base event rate")}) labels.append(label);
    // The four values and four labels stay in the same order; the last label is the plain string
    // "PDO", not a msg text.
    labels.append("PDO");
    return pandas().attr("Series")(values, "index"_a = labels, "name"_a = msg("Scoring calibration"));
}

// Each variable's share of the absolute standardized coefficients and of the
// points ranges, rounded to 2 places.
py::object variable_weights(const py::object& Dcard, const py::object& stand_coef, const py::object& points,
                            const py::object& vars) {
    py::object pd = pandas();
    py::list names, ranges;
    for (py::handle item : Dcard.attr("items")()) {
        // A variable's range is its largest minus its smallest points. For example, points 10, 25,
        // 40 give 30.
        py::object p = item[py::int_(1)][points];
        names.append(item[py::int_(0)]);
        ranges.append(p.attr("max")() - p.attr("min")());
    }
    py::object range_share = pd.attr("Series")(ranges, "index"_a = names, "dtype"_a = "float64");
    // Each range becomes its share of the sum. If every range is 0, pandas' 0/0 makes every share
    // NaN.
    range_share = range_share / range_share.attr("sum")();
    // errors="ignore" lets a coefficient Series without a "const" entry pass. For example,
    // coefficients 0.5 and -1.5 become 0.5 and 1.5, then shares 0.25 and 0.75.
    py::object coef_share = stand_coef.attr("drop")("const", "errors"_a = "ignore").attr("abs")();
    coef_share = coef_share / coef_share.attr("sum")();

    py::list parts;
    parts.append(coef_share);
    parts.append(range_share);
    // concat on axis 1 aligns on the variable name. A variable present in only one of the two
    // Series gets NaN in the other column.
    py::object weights = pd.attr("concat")(parts, "axis"_a = 1);
    py::list header;
    header.append(py::make_tuple(msg("Variable weight"), msg("Standardized coefficients")));
    header.append(py::make_tuple(msg("Variable weight"), msg("Max difference")));
    // Both columns share the upper label, so the sheet shows one "Variable weight" heading over
    // the two shares.
    weights.attr("columns") = pd.attr("MultiIndex").attr("from_tuples")(header);
    // Rounding comes after the division, so unrounded shares are what sum to 1.
    return weights.attr("rename_axis")(vars).attr("round")(2);
}

// Every check runs before any table is built. The base event rate must lie strictly between 0 and
// 1: 0 would divide by zero in calibration, and 1 would give odds of 0.
void write_card(py::object Dcard, py::object base_points, py::object base_event_rate, py::object pdo,
                py::object train_bins_stat, py::object stand_coef, py::object var_describe_file_path,
                py::object writer, py::object sheet_name, py::object filePath) {
    (void)train_bins_stat;  // accepted for the callers' sake; the sheet does not use it
    py::object target = workbook_target(writer, filePath);
    require_sheet_name(sheet_name);
    const py::object bins = msg("Bins"), points = msg("Points"), vars = msg("Vars");
    check_card(Dcard, bins, points);
    if (!is_real_number(base_points)) raise(PyExc_ValueError, msgf("3480", "base_points", py::repr(base_points)));
    if (!is_real_number(pdo)) raise(PyExc_ValueError, msgf("3480", "pdo", py::repr(pdo)));
    const bool rate_ok = is_real_number(base_event_rate) && py::float_(base_event_rate).cast<double>() > 0.0 &&
                         py::float_(base_event_rate).cast<double>() < 1.0;
    if (!rate_ok) raise(PyExc_ValueError, msgf("3271", base_event_rate));
    if (!is_series(stand_coef))
        raise(PyExc_ValueError, msgf("3272", py::type::handle_of(stand_coef).attr("__name__")));

    py::list row;
    row.append(table_entry(card_table(Dcard, var_describe_file_path, bins, points, vars)));
    // The calibration Series' own name, "Scoring calibration", is listed under
    // not_color_gradient_cols for this entry only.
    py::dict calib = table_entry(calibration(base_points, base_event_rate, pdo));
    py::list plain;
    plain.append(msg("Scoring calibration"));
    calib["not_color_gradient_cols"] = plain;
    row.append(calib);
    row.append(table_entry(variable_weights(Dcard, stand_coef, points, vars)));
    // One grid row holding three entries puts the card, the calibration and the weights side by
    // side, 4 columns apart, from row 2, column 2.
    py::list grid;
    grid.append(row);
    service("bfy_df_like_excel")(grid, target, sheet_name, "row_num"_a = 2, "col_num"_a = 2, "col_gap"_a = 4);
}

}  // namespace

void register_write_card(py::module_& m) {
    // sheet_name defaults to the card sheet of load_defaults(), read once when the module
    // registers the function.
    m.def("write_card", &write_card, "Dcard"_a, "base_points"_a, "base_event_rate"_a, "pdo"_a, "train_bins_stat"_a,
          "stand_coef"_a, "var_describe_file_path"_a, "writer"_a, "sheet_name"_a = load_defaults().card_sheet,
          "filePath"_a = py::none(),
          "write_card(Dcard, base_points, base_event_rate, pdo, train_bins_stat, stand_coef,\n"
          "           var_describe_file_path, writer, sheet_name=..., filePath=None)\n\n"
          "Writes, side by side from row 2, column 2: the points table `Dcard` (variable -> table of\n"
          "'Bins' and 'Points') stacked and indexed by variable, descriptions and bin text; the score\n"
          "calibration (base points, base odds (1 - rate) / rate to 1 place, base event rate, PDO);\n"
          "and each variable's share of the absolute standardized coefficients `stand_coef` (without\n"
          "'const') and of the points ranges, to 2 places. `writer` is an open pandas ExcelWriter\n"
          "(left open) or a workbook path; with `writer` None, a new workbook is written at\n"
          "`filePath`. `train_bins_stat` is not used.");
}

}  // namespace quorvex::report
