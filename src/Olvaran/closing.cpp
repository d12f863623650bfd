// The closing of a run, on the best iteration's state: the points table
// (do_card, rej_card.pkl), the report (report.cpp) and the step files
// (do_dump); and load, which restores the step files of a finished run.
#include <utility>

#include "Olvaran/olvaran.hpp"

namespace quorvex::olvaran {

namespace {

// The result files, in the order they are written and read: suffix and the
// attributes of the tuple it holds (one attribute: the value itself).
struct ResultFile {
    const char* suffix;
    std::vector<const char*> attrs;
    flows::Kept kept;  // its form, checked when it is read
};

const std::vector<ResultFile>& result_files() {
    using flows::Kept;
    static const std::vector<ResultFile> files{
        {"_freqbins.pkl", {"train_freqbins", "freqbins_stat"}, Kept::pair},
        {"_fore_filter.pkl", {"fore_col_indices", "fore_filtered_cols"}, Kept::pair},
        {"_mono_suggest.pkl", {"mono_suggests", "mono_suggests_eventproba"}, Kept::pair},
        {"_optbins.pkl", {"train_optbins", "optbins_stat"}, Kept::pair},
        {"_woe.pkl", {"woes"}, Kept::data_sets},
        {"_filter.pkl", {"col_indices", "filtered_cols", "filters_middle_data", "used_cols"}, Kept::four},
        {"_model.pkl", {"clf"}, Kept::model},
    };
    return files;
}

// A file of a finished run, checked to hold what it keeps; one that cannot be
// read, or holds something else, names itself and how to run again.
py::object restored(const py::object& self, const char* suffix, flows::Kept kept) {
    return flows::restore_step_file(kModule, rej_path(self, suffix), kept, msg("4048"));
}

// The synthetic set's file is written last of a run's files and marks them
// whole: a run takes it away at its first write (start, as the first
// iteration replaces the record workbook; do_card and do_dump, called alone,
// as they write their first file), and load restores nothing without it, so
// the files of two runs are never restored as one set.
constexpr const char* kSynSuffix = flows::kRejectRunMark;

}  // namespace

py::str run_mark(const py::object& self) { return rej_path(self, kSynSuffix); }

std::vector<py::object> run_files(const py::object& work_space, const py::object& model_name) {
    std::vector<py::object> files{rej_file(work_space, kSynSuffix), rej_file(work_space, kRecordWorkbook),
                                  rej_file(work_space, kFreqWorkbook), rej_file(work_space, kOptWorkbook)};
    if (!model_name.is_none()) files.push_back(flows::report_file(work_space, model_name, flows::kRejectReportSuffix));
    return files;
}

namespace {

void do_card(py::object self) {
    // The object holds the table while it is filled: after an error inside
    // it, card keeps the variables finished before it (a wrong setting stops
    // the step before card is replaced).
    py::dict card = flows::points_tables(self.attr("base_points"), self.attr("base_event_rate"), self.attr("pdo"),
                                         self.attr("clf"), synthetic_stats(self),
                                         [&](const py::dict& started) { self.attr("card") = started; });
    RemovalAtFirstWrite mark_away({run_mark(self)});
    flows::write_step_file(kModule, rej_path(self, "_card.pkl"), card);
}

void do_dump(py::object self) {
    RemovalAtFirstWrite mark_away({run_mark(self)});
    self.attr("write_bins_stat")(rej_path(self, kFreqWorkbook), self.attr("freqbins_stat"));
    self.attr("write_bins_stat")(rej_path(self, kOptWorkbook), self.attr("optbins_stat"));
    for (const ResultFile& file : result_files()) {
        py::str path = rej_path(self, file.suffix);
        py::object value;
        if (file.attrs.size() == 1) {
            value = self.attr(file.attrs[0]);
        } else {
            py::tuple items(file.attrs.size());
            for (std::size_t k = 0; k < file.attrs.size(); ++k) items[k] = self.attr(file.attrs[k]);
            value = items;
        }
        flows::write_step_file(kModule, path, value);
    }
    py::object syn = self.attr("datas")[service("REJ_DATA")][service("SYN_DATA_NAME")];
    flows::write_step_file(kModule, rej_path(self, kSynSuffix), syn);
}

void load(py::object self) {
    py::str mark = rej_path(self, kSynSuffix);
    if (!py::bool_(py::module_::import("os").attr("path").attr("exists")(mark))) {
        py::object error = py::module_::import("builtins").attr("FileNotFoundError")(
            py::module_::import("errno").attr("ENOENT"), msgf("4651", py::repr(mark), msg("4048")));
        PyErr_SetObject(PyExc_FileNotFoundError, error.ptr());
        throw py::error_already_set();
    }
    for (const ResultFile& file : result_files()) {
        py::object value = restored(self, file.suffix, file.kept);
        if (file.attrs.size() == 1) {
            self.attr(file.attrs[0]) = value;
            continue;
        }
        std::vector<py::object> items = flows::unpacked(value, file.attrs.size());
        for (std::size_t k = 0; k < items.size(); ++k) self.attr(file.attrs[k]) = items[k];
    }
    py::dict own = self.attr("__dict__");
    if (!own.contains("datas")) self.attr("datas") = py::dict();
    py::object datas = self.attr("datas");
    py::object use = service("REJ_DATA");
    if (!datas.contains(use)) datas[use] = py::dict();
    py::object syn = restored(self, kSynSuffix, flows::Kept::table);
    datas[use][service("SYN_DATA_NAME")] = syn;
}

}  // namespace

void register_run_files(py::module_& m) {
    m.def(
        "_run_files", [](py::object work_space, py::object model_name) { return run_files(work_space, model_name); },
        "work_space"_a, "model_name"_a,
        "The files of an earlier run in work_space that a run under model_name replaces, in the order\n"
        "it takes them away at its first write: the mark of its files (rej_syn_data.pkl), then its\n"
        "workbooks and report (none when model_name is None). A model name holding a path separator or\n"
        "'..' is a ValueError.");
}

void register_closing(ClassBuilder& rej) {
    rej.def("do_card", &do_card,
            "The points table of the model `clf` over the synthetic set's optimal-bin statistics (card;\n"
            "rej_card.pkl, which takes the place of the mark of the earlier run's files, rej_syn_data.pkl). An\n"
            "error while a variable's table is built leaves card with the tables of the variables before\n"
            "it, and no file written or taken away.");
    register_report(rej);
    rej.def("do_dump", &do_dump,
            "Writes the run's step files: the workbooks rej_freqbins.xlsx and rej_optbins.xlsx, then\n"
            "rej_freqbins.pkl, rej_fore_filter.pkl, rej_mono_suggest.pkl, rej_optbins.pkl, rej_woe.pkl,\n"
            "rej_filter.pkl, rej_model.pkl and, last, the synthetic set rej_syn_data.pkl, which marks the\n"
            "files of the run whole (the earlier one is taken away as the first of them is written).");
    rej.def("load", &load,
            "Restores a finished run from its step files (bins and statistics, pre-filter results,\n"
            "suggestions, WOE tables, filter results, the model) and puts the synthetic set into datas;\n"
            "fits and builds nothing. Without rej_syn_data.pkl, written last by a run, the files are not\n"
            "whole and nothing is restored (FileNotFoundError).");
}

}  // namespace quorvex::olvaran
