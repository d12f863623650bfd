// Step 11, do_reject: reject inference on the flow's results. The step hands
// the model of step 8, the training set's optimal bin statistics and the
// flow's own data sets to a new CardRej built from the settings the flow was
// constructed with (insts), keeps it in `quillon`, and runs it, or restores
// its results from the "rej" files of the work space. It writes no step file
// of its own.
#include "Brevant/brevant.hpp"

namespace quorvex::brevant {

namespace {

void do_reject(py::object self) {
    // Bound on every call, before the gate: loading Brevant does not need
    // Olvaran, but every run does.
    py::object card_rej = py::module_::import("quorvex.Olvaran").attr("CardRej");
    Gate gate = step_gate(self, "REJECT_STEP", "0164", "0165");
    if (gate.mode == Mode::skip) return;

    py::object train = self.attr("optbins_stat")[service("MODEL_DATA")][self.attr("train_data_name")];
    py::dict settings;
    for (const auto& [key, value] : items_of(self.attr("insts"))) settings[key] = value;
    py::object quillon = card_rej(self.attr("clf"), train, self.attr("datas"), **settings);
    self.attr("quillon") = quillon;
    if (gate.mode == Mode::restore) {
        quillon.attr("load")();
    } else {
        quillon.attr("start")();
    }
}

}  // namespace

void register_reject_step(ClassBuilder& flow) {
    flow.def("do_reject", &do_reject,
             "Step 11: reject inference. A new CardRej (module Olvaran) gets the model of step 8, the\n"
             "training set's optimal bin statistics, the flow's data sets and the settings the flow was\n"
             "built with; it is kept in `quillon` and run, or, when the run starts after step 11,\n"
             "restored from its files in the work space.");
}

}  // namespace quorvex::brevant
