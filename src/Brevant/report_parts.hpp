// The pieces of a model report that the flow's report step and the report of
// reject inference share: the workbook frame, the monotonicity table, the
// predictions of every data set with the performance sheet, the correlation
// table and the bin sheets. Each works on the object it is handed (the flow,
// or anything holding the same settings and results), so either report can
// call it; the module exposes them under private names for callers outside
// this extension.
#pragma once

#include <functional>

#include "Brevant/brevant.hpp"

namespace quorvex::brevant {

// Writes the report workbook at `path` through a temporary file of the same
// folder that replaces `path` only once every sheet was written and saved:
// on an error the temporary file is dropped, an earlier report stays, and the
// error raised by work(writer) travels on as it was (never the writer's own
// complaint on closing an empty workbook). `engine` None lets pandas choose.
void write_report_workbook(const py::object& path, const py::object& engine,
                           const std::function<void(const py::object& writer)>& work);

// The shape a variable's suggestion is shown as in a monotonicity table.
using SuggestionText = std::function<py::object(const py::object& suggestion)>;

// The monotonicity table: the event-rate tables of `eventproba` stacked in
// its order, indexed by variable, suggestion (shown by `shown`, given the
// variable's entry of `suggests`, None when it has none), the user's setting
// (from `mono`, else `default_mono`, "N", "A", "L" and "U" written out) under
// the level name `user_label`, and bin; one column per data set under the
// text of "Event rate". None when `eventproba` holds no table.
py::object mono_table(const py::object& suggests, const py::object& eventproba, const py::object& mono,
                      const py::object& default_mono, const py::object& user_label, const SuggestionText& shown);

// The report's suggestion text: the code, and for the U shapes the turning
// point with two decimals ("Uu[3.50]"); a suggestion that is None is empty.
py::object report_suggestion(const py::object& suggestion);

// Scores every data set of obj.datas with `card` (obj._get_Xyw slices it,
// get_X_score scores it with obj.no_cores) into obj.preds, "name(use)" ->
// (target or None, total score, sample weight or None), filled one data set
// at a time. The caller writes its step file.
py::object report_predictions(const py::object& obj, const py::object& card);

// The performance sheet of the data sets of `preds` that carry a target, with
// the bands, lifts and score direction of obj's report settings; rows without
// a sample weight count nowhere and are left out.
void write_performance_sheet(const py::object& obj, const py::object& preds, const py::object& writer);

// The checks a report makes before it opens its workbook: `card` holds a
// variable, score_interval_cnt is a number above 0,
// fine_score_interval_cnt is None or a number above 0, show_lift follows its
// rule, score_interval_cut_by names a data set with the target
// (flows::check_cut_by), and the variable-description workbook, when set,
// reads and lists each variable once.
void check_report_settings(const py::object& obj, const py::object& card);

// The correlation of the columns of `frame` rounded to 4 decimals, its index
// named by the text of "Correlation coefficient".
py::object correlation_table(const py::object& frame);

// One sheet per data set of `stats` (use -> name -> variable -> statistics),
// named `prefix`, " ", "name(use)" (made a valid sheet name, unique in the
// workbook): the stacked statistics with their variable and bin number, the
// descriptions joined and the column "In model or not" ("Y" for the variables
// of `in_vars`). Styled as a pivot table, or plain cells when `styled` is false.
void write_bin_sheets(const py::object& writer, const py::object& stats, const py::object& prefix,
                      const py::object& in_vars, const py::object& var_describe_file_path, bool styled);

// A sheet name for `wanted` that no sheet of the open writer holds.
py::str report_sheet(const py::object& writer, const py::object& wanted);

void register_report_parts(py::module_& m);  // the private module functions

}  // namespace quorvex::brevant
