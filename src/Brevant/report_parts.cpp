// The pieces of a model report shared by the flow's report step and the
// report of reject inference (see report_parts.hpp).
#include "Brevant/report_parts.hpp"

#include <limits>
#include <string>
#include <vector>

#include "common/kinds.hpp"
#include "common/workbook.hpp"

namespace quorvex::brevant {

namespace {

// The user's shape setting as a table shows it.
py::object shown_mono(const py::object& code) {
    // Each pair maps a one-letter shape code to the message key whose text replaces it. Any other
    // value, None included, comes back unchanged.
    const std::pair<const char*, const char*> shown[] = {{"N", "2015"}, {"A", "2016"}, {"L", "2017"}, {"U", "2018"}};
    for (const auto& [value, key] : shown)
        if (code.equal(py::str(value))) return msg(key);
    return code;
}

// A report setting that counts bands: a finite number above 0.
bool positive_count(const py::object& value) {
    // Non-numbers are refused before the cast, so py::float_ only ever sees a real number here.
    if (!is_real_number(value)) return false;
    const double v = py::float_(value).cast<double>();
    // The upper bound refuses +inf. NaN fails both comparisons, so NaN, 0 and negatives are
    // refused, while a fractional count such as 2.5 passes.
    return v > 0 && v < std::numeric_limits<double>::infinity();
}

}  // namespace

// Fixes the error policy to keeping the earlier file. Note the argument order: write_new_workbook
// takes work before engine.
void write_report_workbook(const py::object& path, const py::object& engine,
                           const std::function<void(const py::object& writer)>& work) {
    write_new_workbook(path, work, OnError::keep_earlier, engine);
}

py::object mono_table(const py::object& suggests, const py::object& eventproba, const py::object& mono,
                      const py::object& default_mono, const py::object& user_label, const SuggestionText& shown) {
    // An empty mapping would leave pd.concat nothing to stack, so the caller gets None instead of
    // a table.
    if (py::len(eventproba) == 0) return py::none();
    py::object pd = service("pd");
    py::object vars_label = msg("Vars"), bins_label = msg("Bins"), suggested_label = msg("Suggested monotonicity");
    // Stacking with keys puts each variable's name as an outer index level over its own table's
    // rows. For example, two variables with 3 and 4 bins give 7 rows.
    py::object table = pd.attr("concat")(py::list(eventproba.attr("values")()),
                                         "keys"_a = py::list(eventproba.attr("keys")()));
    // Both index levels need names so that reset_index turns them into the Vars and Bins columns,
    // which set_index later picks up by those names.
    table.attr("index") = table.attr("index").attr("set_names")(py::make_tuple(vars_label, bins_label));
    table = table.attr("reset_index")();

    // One lookup per variable, not per row.
    py::dict suggested, user;
    // The suggestion uses suggests.get, so a variable without an entry hands None to `shown`. The
    // user's setting falls back to default_mono when mono holds no entry for the variable.
    for (py::handle var : eventproba.attr("keys")()) {
        suggested[var] = shown(suggests.attr("get")(var));
        user[var] = shown_mono(mono.contains(var) ? py::object(mono[var]) : default_mono);
    }
    // Series.map with a dict fills each row from its variable's entry, so all rows of one variable
    // carry the same suggestion and the same user setting.
    py::object by_var = table[vars_label];
    table[suggested_label] = by_var.attr("map")(suggested);
    table[user_label] = by_var.attr("map")(user);
    // The index levels run variable, suggestion, user setting, bin. The columns left over are the
    // data sets' event rates.
    table = table.attr("set_index")(py::list(py::make_tuple(vars_label, suggested_label, user_label, bins_label)));
    py::list columns;
    py::object event_rate = msg("Event rate");
    // Every remaining column goes under one top level. For example, columns train and test become
    // (Event rate, train) and (Event rate, test).
    for (py::handle data : table.attr("columns")) columns.append(py::make_tuple(event_rate, data));
    table.attr("columns") = pd.attr("MultiIndex").attr("from_tuples")(columns);
    return table;
}

py::object report_suggestion(const py::object& suggestion) {
    // None: the deciding coefficient was exactly 0, no shape to show.
    if (suggestion.is_none()) return py::str("");
    // Items 0 and 2 of the suggestion are read: the code and, for "Uu" and "Un", the turning
    // point. For example, ("Uu", x, 3.5) gives "Uu[3.50]".
    py::object code = suggestion[py::int_(0)];
    if (code.equal(py::str("Uu")) || code.equal(py::str("Un")))
        return py::str("{}[{:.2f}]").format(code, suggestion[py::int_(2)]);
    return code;
}

py::object report_predictions(const py::object& obj, const py::object& card) {
    py::dict preds;
    // The dict goes onto obj before any scoring. Entries added later show through obj.preds, so a
    // data set that fails leaves the earlier ones there.
    obj.attr("preds") = preds;
    for (const auto& [use, sets] : items_of(obj.attr("datas"))) {
        for (py::handle data : sets) {
            // _get_Xyw yields five items. Only the features (0), the target (1) and the weight (2)
            // are used here.
            std::vector<py::object> slice = unpacked(obj.attr("_get_Xyw")(use, data), 5);
            // get_X_score returns a pair, and only its second item, the total score, is kept.
            py::object total =
                unpacked(service("get_X_score")(card, slice[0], "cores"_a = obj.attr("no_cores")), 2)[1];
            // For example, data "dev" under use "train" gives the key "dev(train)".
            py::str key = py::str(py::str(data) + py::str("(") + py::str(use) + py::str(")"));
            preds[key] = py::make_tuple(slice[1], total, slice[2]);
        }
    }
    return preds;
}

namespace {

// A prediction (target, score, weight) without its rows that have no weight:
// such rows count nowhere.
py::object weighted_prediction(const py::object& pred) {
    py::object w = pred[py::int_(2)];
    // When rows_with_weight yields no mask, the prediction is returned as it came.
    std::optional<py::array_t<bool>> kept = rows_with_weight(w);
    if (!kept) return pred;
    // The same boolean mask is applied through iloc to target, score and weight, so the three stay
    // aligned row by row.
    auto rows = [&](const py::object& s) { return py::object(s.attr("iloc")[*kept]); };
    return py::make_tuple(rows(pred[py::int_(0)]), rows(pred[py::int_(1)]), rows(w));
}

}  // namespace

void write_performance_sheet(const py::object& obj, const py::object& preds, const py::object& writer) {
    py::object fine = obj.attr("fine_score_interval_cnt");
    // Band widths are reciprocals of the counts, using Python division: a score_interval_cnt of 10
    // gives 0.1, a fine count of 4 gives 0.25, and no fine count gives None.
    py::object thin = fine.is_none() ? py::object(py::none()) : py::object(py::int_(1) / fine);
    py::object wide = py::int_(1) / obj.attr("score_interval_cnt");
    py::dict with_y;
    // Entries whose target is None are left out. The rest lose their rows without a weight before
    // being passed on.
    for (py::handle item : preds.attr("items")())
        if (!item[py::int_(1)][py::int_(0)].is_none())
            with_y[item[py::int_(0)]] = weighted_prediction(py::reinterpret_borrow<py::object>(item[py::int_(1)]));
    service("write_performance")(with_y, obj.attr("y_label"), obj.attr("score_interval_cut_by"), wide, thin,
                                 obj.attr("fine_head"), flows::setting(obj, "show_lift"),
                                 "score_reverse"_a = flows::setting(obj, "score_reverse"), "writer"_a = writer);
}

void check_report_settings(const py::object& obj, const py::object& card) {
    // An empty points table stops the checks before any band setting is read.
    if (py::len(card) == 0) raise(PyExc_ValueError, msg("3560"));
    py::object wide = obj.attr("score_interval_cnt");
    // The message carries the repr of the refused value, so a text "10" shows with its quotes.
    if (!positive_count(wide)) raise(PyExc_ValueError, msgf("3561", py::repr(wide)));
    py::object fine = obj.attr("fine_score_interval_cnt");
    if (!fine.is_none() && !positive_count(fine)) raise(PyExc_ValueError, msgf("3562", py::repr(fine)));
    // Called only for the check it makes; the value is dropped.
    flows::setting(obj, "show_lift");
    flows::check_cut_by(obj, obj.attr("datas"));
    // The description workbook is read before the report's: a variable it
    // lists twice would give a model variable two rows, which the styled
    // sheets cannot show (rows without a name join no variable).
    py::object describe = obj.attr("var_describe_file_path");
    if (describe.is_none()) return;
    // merge_desc runs against an empty DataFrame purely to read the description workbook. Its
    // second result is the description table, indexed by variable name.
    py::object desc = service("merge_desc")(pandas().attr("DataFrame")(), describe, "index"_a = false)[py::int_(1)];
    py::object names = desc.attr("index");
    // duplicated marks each repeat after the first, and the notna mask keeps missing names out.
    // For example, the index [a, b, a, NaN, NaN] gives the list [a].
    py::object twice = names.attr("duplicated")().attr("__and__")(names.attr("notna")());
    py::list repeated = names[twice].attr("unique")().attr("tolist")();
    if (!repeated.empty()) raise(PyExc_ValueError, msgf("4058", py::repr(describe), py::repr(repeated)));
}

py::object correlation_table(const py::object& frame) {
    // pandas' corr over all column pairs, with the index axis renamed so the sheet labels it.
    return frame.attr("corr")().attr("round")(4).attr("rename_axis")(msg("Correlation coefficient"));
}

py::str report_sheet(const py::object& writer, const py::object& wanted) {
    return free_sheet_name(writer.attr("sheets"), wanted);
}

void write_bin_sheets(const py::object& writer, const py::object& stats, const py::object& prefix,
                      const py::object& in_vars, const py::object& var_describe_file_path, bool styled) {
    const py::object vars = msg("Vars"), distribution = msg("Distribution"), event_rate = msg("Event rate");
    const py::object in_model = msg("In model or not");
    // The list is made once and reused for every sheet, so an iterator passed as in_vars is not
    // used up by the first sheet.
    py::object model_vars = py::list(in_vars);
    // The plain sheets are exported here, into the caller's writer.
    TextCells text_cells(writer);
    for (const auto& [use, sets] : items_of(stats)) {
        for (const auto& [data, bins_stats] : items_of(sets)) {
            // For example, prefix "bins", data "dev" and use "train" ask for "bins dev(train)".
            // report_sheet may change the name if it is invalid or already taken.
            py::str wanted = py::str(py::str(prefix) + py::str(" ") + py::str(data) + py::str("(") + py::str(use) +
                                     py::str(")"));
            py::str sheet = report_sheet(writer, wanted);
            py::object table = stacked_bins_table(bins_stats);
            // Descriptions are joined on the Vars column, and the first item of merge_desc's
            // result is the merged table.
            table = service("merge_desc")(table, var_describe_file_path, "col"_a = vars)[py::int_(0)];
            py::object marked = table[vars].attr("isin")(model_vars);
            // Rows of variables in the model get "Y"; all others get an empty text.
            table[in_model] = numpy().attr("where")(marked, "Y", "");
            // Plain sheets are written as they are without the index, and continue skips the
            // styling call.
            if (!styled) {
                table.attr("to_excel")(writer, "sheet_name"_a = sheet, "index"_a = false);
                continue;
            }
            // The styled table starts at row 2, column 2. Distribution and Event rate are shown as
            // percents, and woe and IV also get a colour gradient.
            service("bfy_df_like_excel_one")(
                table, writer, "sheet_name"_a = sheet, "row_num"_a = 2, "col_num"_a = 2, "index"_a = false,
                "percent_cols"_a = py::list(py::make_tuple(distribution, event_rate)),
                "color_gradient_cols"_a = py::list(py::make_tuple(distribution, event_rate, "woe", "IV")));
        }
    }
}

void register_report_parts(py::module_& m) {
    m.def(
        "_report_checks", [](py::object obj, py::object card) { check_report_settings(obj, card); }, "obj"_a,
        "card"_a,
        "The checks a report makes before it opens its workbook: the points table holds a variable,\n"
        "score_interval_cnt is above 0, fine_score_interval_cnt is None or above 0, show_lift is None or\n"
        "a list of depths in percent, and the variable-description workbook, when one is set, can be\n"
        "read and lists each variable once.");
    m.def("_report_correlation", &correlation_table, "frame"_a,
          "The correlation of the columns of `frame`, rounded to 4 decimals.");
    m.def(
        "_report_workbook",
        [](py::object path, py::object work, py::object engine) {
            // The Python callable is wrapped into the std::function and called during this call,
            // so an exception it raises passes out as a Python error.
            write_report_workbook(path, engine, [&](const py::object& writer) { work(writer); });
        },
        "path"_a, "work"_a, "engine"_a = py::none(),
        "Writes a report workbook at `path`: work(writer) fills a pandas ExcelWriter (of `engine`, or\n"
        "pandas' choice) opened on a temporary file that replaces `path` once everything was saved.\n"
        "On an error the earlier file stays and work's own error is raised.");
    m.def(
        "_report_mono_table",
        [](py::object suggests, py::object eventproba, py::object mono, py::object default_mono) {
            // The user-setting level gets its fixed label here, and suggestions are shown through
            // report_suggestion.
            return mono_table(suggests, eventproba, mono, default_mono,
                              msg("Monotonicity of user Settings (actual use)"), report_suggestion);
        },
        "mono_suggests"_a, "mono_suggests_eventproba"_a, "mono"_a, "default_mono"_a,
        "The report's monotonicity table (event rates indexed by variable, suggestion, user setting\n"
        "and bin), or None when there is no event-rate table.");
    m.def(
        "_report_predictions",
        [](py::object obj, py::object card, py::str path) {
            py::object preds = report_predictions(obj, card);
            // obj.preds is already filled at this point, so a failing step-file write leaves the
            // scores on obj while raising.
            write_step_file(path, preds);
            return preds;
        },
        "obj"_a, "card"_a, "path"_a,
        "Scores every data set of obj.datas with `card` into obj.preds ('name(use)' -> (target, total\n"
        "score, sample weight)) and writes preds to the step file `path`.");
    m.def(
        "_report_performance",
        [](py::object obj, py::object preds, py::object writer) { write_performance_sheet(obj, preds, writer); },
        "obj"_a, "preds"_a, "writer"_a,
        "Writes the performance sheet of the entries of `preds` that carry a target (their rows\n"
        "without a weight left out), with obj's report settings.");
    m.def(
        "_report_bin_sheets",
        [](py::object writer, py::object stats, py::object prefix, py::object in_vars,
           py::object var_describe_file_path, bool styled) {
            // styled defaults to true and var_describe_file_path to None, so callers can pass only
            // writer, stats, prefix and in_vars.
            write_bin_sheets(writer, stats, prefix, in_vars, var_describe_file_path, styled);
        },
        "writer"_a, "stats"_a, "prefix"_a, "in_vars"_a, "var_describe_file_path"_a = py::none(), "styled"_a = true,
        "One sheet per data set of `stats` (use -> name -> variable -> statistics) named by `prefix`\n"
        "and 'name(use)': the stacked statistics with descriptions and the mark 'Y' for the variables\n"
        "of `in_vars`; styled, or plain cells.");
}

}  // namespace quorvex::brevant
