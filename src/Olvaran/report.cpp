// do_report: the report of the reject model, <work_space>/<model_name>_Report[REJECT].xlsx,
// written whole through the modelling flow's report pieces (an earlier report
// stays when a sheet fails), with the predictions of every data set
// (rej_preds.pkl) and the bin statistics of every data set recomputed under
// the best iteration's bins. The monotonicity, correlation, VIF and bin
// sheets are plain tables.
#include "Olvaran/olvaran.hpp"
#include "common/workbook.hpp"

namespace quorvex::olvaran {

namespace {

// The modelling flow's module, whose report pieces this report uses.
constexpr const char* kFlow = "quorvex.Brevant";

// A table with its row labels on a sheet of its own, no styling.
void plain_sheet(const py::object& writer, const py::object& table, const py::object& wanted) {
    table.attr("to_excel")(writer, "sheet_name"_a = free_sheet_name(writer.attr("sheets"), wanted));
}

void do_report(py::object self) {
    py::dict report;
    for (const char* writer : {"write_y_stat", "write_feature_select", "write_performance", "write_reg", "write_card",
                               "merge_desc"})
        report[writer] = service("quorvex.Report", writer);
    py::str path = report_path(self);
    // The scorer the predictions use: a missing one fails before the workbook opens.
    service(kFlow, "get_X_score");
    py::object card = self.attr("card");
    service(kFlow, "_report_checks")(self, card);

    py::object describe = self.attr("var_describe_file_path");
    py::object work = py::cpp_function([&](py::object writer) {
        report["write_y_stat"](self.attr("datas"), "y_stat_group_cols"_a = self.attr("y_stat_group_cols"),
                               "weight_col"_a = self.attr("sample_weight_col"), "y_col"_a = self.attr("y"),
                               "y_label"_a = self.attr("y_label"), "writer"_a = writer);
        if (flows::setting(self, "mono_suggest").equal(py::bool_(true))) {
            py::object table = service(kFlow, "_report_mono_table")(self.attr("mono_suggests"),
                                                                    self.attr("mono_suggests_eventproba"),
                                                                    self.attr("mono"), self.attr("default_mono"));
            if (!table.is_none()) plain_sheet(writer, table, msg("Suggested monotonicity"));
        }
        report["write_feature_select"](self.attr("col_indices"), self.attr("filtered_cols"), self.attr("used_cols"),
                                       self.attr("filters_middle_data"), "var_describe_file_path"_a = describe,
                                       "writer"_a = writer);
        py::object clf = self.attr("clf");
        report["write_card"](card, self.attr("base_points"), self.attr("base_event_rate"), self.attr("pdo"),
                             synthetic_stats(self), clf.attr("coef")[py::str("Standardized Coefficients")], describe,
                             writer);
        py::object preds = service(kFlow, "_report_predictions")(self, card, rej_path(self, "_preds.pkl"));
        service(kFlow, "_report_performance")(self, preds, writer);
        report["write_reg"](clf, describe, "writer"_a = writer);

        py::object in_vars = clf.attr("in_vars");
        py::object frame = self.attr("woes")[service("REJ_DATA")][service("SYN_DATA_NAME")][py::list(in_vars)];
        plain_sheet(writer, service(kFlow, "_report_correlation")(frame), msg("Correlation coefficient"));
        py::object vif = service("quorvex.Index", "VIF")(frame);
        plain_sheet(writer, report["merge_desc"](vif, describe)[py::int_(0)], py::str("VIF"));

        self.attr("freqbins_stat") = self.attr("gen_bins_stat")(self.attr("train_freqbins"));
        service(kFlow, "_report_bin_sheets")(writer, self.attr("freqbins_stat"), msg("Freq bins"), in_vars, describe,
                                             false);
        self.attr("optbins_stat") = self.attr("gen_bins_stat")(self.attr("train_optbins"));
        service(kFlow, "_report_bin_sheets")(writer, self.attr("optbins_stat"), msg("Optimal bins"), in_vars,
                                             describe, false);
    });
    service(kFlow, "_report_workbook")(path, work);
    say(msgf("0138", path));
}

}  // namespace

py::str report_path(const py::object& self) {
    return flows::report_file(self.attr("work_space"), self.attr("model_name"), flows::kRejectReportSuffix);
}

void register_report(ClassBuilder& rej) {
    rej.def("do_report", &do_report,
            "The report of the reject model, <model_name>_Report[REJECT].xlsx in the work space (target\n"
            "statistics, suggested monotonicity, variable selection, points table, performance, model\n"
            "information, correlation, VIF and the bin statistics of every data set), the predictions of\n"
            "every data set, preds (rej_preds.pkl), and freqbins_stat and optbins_stat recomputed for every\n"
            "data set.");
}

}  // namespace quorvex::olvaran
