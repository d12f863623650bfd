// AUC: the weighted area under the ROC curve of a score, ties counted half.
#include "platform/Index/index.hpp"

namespace quorvex::index {

namespace {

// The probability that an event scores higher than a non-event, each pair
// weighted by the product of the rows' weights, a tie counted half (NaN when
// a class has no weight).
double auc(py::handle y, py::handle score, py::handle sample_weight, WeightRules rules) {
    return score_measure(y, score, sample_weight, rules,
                         [](const core::SortedScores& s) { return core::sorted_auc(s); });
}

}  // namespace

void register_auc(py::module_& m) {
    register_measure(m, "AUC", &auc,
                     "AUC(y, score, sample_weight=None): the weighted area under the ROC curve of\n"
                     "`score` for events (y == 1) against non-events (y == 0), ties counted half.\n"
                     "A Series y or sample_weight is paired with a Series score by row label, anything\n"
                     "else by position. Rows with a missing target, score or weight are left out; a\n"
                     "target with a single class, or no row, gives NaN. A target other than 0/1, a\n"
                     "label or length that does not fit, a negative weight and weights that give no\n"
                     "row a weight above 0 are a ValueError.");
}

}  // namespace quorvex::index
