// Step 9, do_card: the points table of the fitted model of step 8, built by
// make_card from the card settings and the training set's optimal-bin
// statistics; the step file 9_card.pkl holds the table alone.
#include "Brevant/brevant.hpp"

namespace quorvex::brevant {

namespace {

void do_card(py::object self) {
    Gate gate = step_gate(self, "CARD_STEP", "0129", "0031");
    if (gate.mode == Mode::skip) return;
    py::str path = step_path(self, gate.number, "_card.pkl");
    if (gate.mode == Mode::restore) {
        self.attr("card") = restore_step(self, gate.number, "_card.pkl", flows::Kept::mapping);
        return;
    }
    py::object train_stats = self.attr("optbins_stat")[service("MODEL_DATA")][self.attr("train_data_name")];
    // Built whole before it is set: a failure leaves the earlier card in place.
    py::object card = service("make_card")(self.attr("base_points"), self.attr("base_event_rate"), self.attr("pdo"),
                                           self.attr("clf"), train_stats);
    self.attr("card") = card;
    write_step_file(path, card);
}

}  // namespace

void register_card_step(ClassBuilder& flow) {
    flow.def("do_card", &do_card,
             "Step 9: the points table of the model clf from base_points, base_event_rate, pdo and the\n"
             "training set's optimal-bin statistics, as make_card builds it (card; 9_card.pkl).");
}

}  // namespace quorvex::brevant
