// Step 10, do_report: the model report <model_name>_Report.xlsx of the work
// space, written whole (an earlier report stays when a sheet fails), with the
// predictions of every data set, made inside it, and their step file
// 10_preds.pkl. Sheets in order: target statistics, suggested monotonicity (with the
// suggestions on), variable selection and the filter's tables, points table,
// performance, model information, correlation, VIF, then the equal-frequency
// and the optimal bin statistics of every data set. The step file is written
// once the report is in place.
#include <string>

#include "Brevant/report_parts.hpp"

namespace quorvex::brevant {

py::str report_path(const py::object& self, const char* suffix) {
    return flows::report_file(self.attr("work_space"), self.attr("model_name"), suffix);
}

namespace {

void mono_sheet(const py::object& self, const py::object& writer) {
    py::object table = mono_table(self.attr("mono_suggests"), self.attr("mono_suggests_eventproba"),
                                  self.attr("mono"), self.attr("default_mono"),
                                  msg("Monotonicity of user Settings (actual use)"), report_suggestion);
    // Suggestions stored while they were off have no event rates to show.
    if (table.is_none()) return;
    service("bfy_df_like_excel_one")(table, writer, report_sheet(writer, msg("Suggested monotonicity")),
                                     "percent_cols"_a = py::list(table.attr("columns")), "row_num"_a = 2,
                                     "col_num"_a = 2);
}

// Model information, correlation and VIF of the model variables' training
// WOE values, and the bin sheets of every data set.
void model_sheets(const py::object& self, const py::object& writer) {
    py::object clf = self.attr("clf"), describe = self.attr("var_describe_file_path");
    service("write_reg")(clf, describe, "writer"_a = writer);

    py::object in_vars = clf.attr("in_vars");
    py::object frame =
        self.attr("woes")[service("MODEL_DATA")][self.attr("train_data_name")][py::list(in_vars)];
    service("bfy_df_like_excel_one")(correlation_table(frame), writer,
                                     report_sheet(writer, msg("Correlation coefficient")), "row_num"_a = 2,
                                     "col_num"_a = 2, "color_gradient_sep"_a = false);
    py::object vif = service("quorvex.Index", "VIF")(frame);
    vif = service("merge_desc")(vif, describe)[py::int_(0)];
    service("bfy_df_like_excel_one")(vif, writer, report_sheet(writer, py::str("VIF")), "row_num"_a = 2,
                                     "col_num"_a = 2);

    write_bin_sheets(writer, self.attr("freqbins_stat"), msg("Freq bins"), in_vars, describe, true);
    write_bin_sheets(writer, self.attr("optbins_stat"), msg("Optimal bins"), in_vars, describe, true);
}

void do_report(py::object self) {
    Gate gate = step_gate(self, "REPORT_STEP", "0161", "0032");
    if (gate.mode == Mode::skip) return;
    py::str preds_path = step_path(self, gate.number, "_preds.pkl");
    if (gate.mode == Mode::restore) {
        self.attr("preds") = restore_step(self, gate.number, "_preds.pkl", flows::Kept::mapping);
        return;
    }
    py::str path = report_path(self);
    py::object card = self.attr("card");
    check_report_settings(self, card);

    // The report is whole before its step file is written: 10_preds.pkl is
    // the step's mark, taken away (by the gate) as the new report takes its
    // name, so that a run stopped in between leaves step 10 to do.
    py::object preds;
    write_report_workbook(
        path, py::str("openpyxl"),
        [&](const py::object& writer) {
            service("write_y_stat")(self.attr("datas"), "y_stat_group_cols"_a = self.attr("y_stat_group_cols"),
                                    "weight_col"_a = self.attr("sample_weight_col"), "y_col"_a = self.attr("y"),
                                    "y_label"_a = self.attr("y_label"), "writer"_a = writer);
            if (flows::setting(self, "mono_suggest").equal(py::bool_(true))) mono_sheet(self, writer);
            service("write_feature_select")(self.attr("col_indices"), self.attr("filtered_cols"),
                                            self.attr("used_cols"), self.attr("filters_middle_data"),
                                            "var_describe_file_path"_a = self.attr("var_describe_file_path"),
                                            "writer"_a = writer);

            py::object train_stats =
                self.attr("optbins_stat")[service("MODEL_DATA")][self.attr("train_data_name")];
            py::object stand_coef = self.attr("clf").attr("coef")[py::str("Standardized Coefficients")];
            service("write_card")(card, self.attr("base_points"), self.attr("base_event_rate"), self.attr("pdo"),
                                  train_stats, stand_coef, self.attr("var_describe_file_path"), writer);
            preds = report_predictions(self, card);
            write_performance_sheet(self, preds, writer);

            model_sheets(self, writer);
        });
    write_step_file(preds_path, preds);
    say(msgf("0138", path));
}

}  // namespace

void register_report_step(ClassBuilder& flow) {
    flow.def("do_report", &do_report,
             "Step 10: the model report <model_name>_Report.xlsx in the work space (target statistics,\n"
             "suggested monotonicity, variable selection, points table, performance, model information,\n"
             "correlation, VIF and bin statistics of every data set) and the predictions of every data\n"
             "set, preds: 'name(use)' -> (target, total score, sample weight) (10_preds.pkl).");
}

}  // namespace quorvex::brevant
