// AUC: the weighted area under the ROC curve of a score, ties counted half.
#include "core/auc.hpp"
#include "platform/Index/index.hpp"

namespace quorvex::index {

namespace {

double auc(py::handle y, py::handle score, py::handle sample_weight) {
    ScoredRows rows = scored_rows(y, score, sample_weight);
    core::AucResult r;
    {
        py::gil_scoped_release free;
        r = core::auc_statistic(rows.target.data(), rows.scores.data(), rows.weight_data(), rows.size());
    }
    check_scored(rows, r.bad_target, r.bad_weight, "AUC");
    return r.statistic;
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
