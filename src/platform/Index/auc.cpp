// AUC: the weighted area under the ROC curve of a score, ties counted half.
#include "platform/Index/index.hpp"

namespace quorvex::index {

namespace {

// The probability that an event scores higher than a non-event, each pair
// weighted by the product of the rows' weights, a tie counted half (NaN when
// a class has no weight).
double auc(py::handle y, py::handle score, py::handle sample_weight) {
    return score_measure(y, score, sample_weight, [](const core::SortedScores& s) { return core::sorted_auc(s); });
}

}  // namespace

void register_auc(py::module_& m) {
    m.def("AUC", &auc, "y"_a, "score"_a, "sample_weight"_a = py::none(),
          "AUC(y, score, sample_weight=None): the weighted area under the ROC curve of\n"
          "`score` for events (y == 1) against non-events (y == 0), ties counted half.\n"
          "Rows with a missing target, score or weight are left out; a target with a\n"
          "single class, or no row, gives NaN. A target other than 0/1 or a negative\n"
          "weight is a ValueError.");
}

}  // namespace quorvex::index
