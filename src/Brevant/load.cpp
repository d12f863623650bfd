// Step 1, do_load_datas: the data sets of every data use, read by Tool's
// loader from the use's folder, into the DataSetMap `datas`.
#include "Brevant/brevant.hpp"
#include "flows/flows.hpp"

namespace quorvex::brevant {

namespace {

constexpr const char* kModule = "quorvex.Brevant";

void do_load_datas(py::object self) {
    Gate gate = step_gate(self, "LOAD_DATAS_STEP", "0121", "0003");
    if (gate.mode == Mode::skip) return;
    if (gate.mode == Mode::restore) {
        self.attr("datas") = restore_step(self, gate.number, "_datas.pkl", flows::Kept::data_sets);
        return;
    }
    // Filled use by use: after a failure the flow keeps the uses loaded before
    // it. Each use is checked as it is loaded, the whole before it is saved.
    py::dict datas;
    self.attr("datas") = datas;
    for (const auto& [use, folder] : items_of(self.attr("use_data_file_path")))
        datas[use] = flows::load_use(kModule, self, use, folder);
    flows::check_loaded_datas(kModule, self, datas, true);
    // What the run's later steps read of them is judged before the first
    // file of the run is written (the step files it replaces go then).
    judge_window_data(self, false);
    write_step_file(step_path(self, gate.number, "_datas.pkl"), datas);
}

}  // namespace

void register_load(ClassBuilder& flow) {
    flow.def("do_load_datas", &do_load_datas,
             "Step 1: loads the data sets of every data use from its folder into `datas` (step file\n"
             "1_datas.pkl). Each data set needs rows; a target column holds the two values of y_label\n"
             "(in every row of the modelling data sets); weight columns hold finite numbers of 0 or more\n"
             "(a row without a weight counts nowhere); the training set needs the target and fit weight\n"
             "columns, the validation set the target and measure weight columns.");
}

}  // namespace quorvex::brevant
