// SCORERS: measure name -> scoring function f(y_true, y_score,
// sample_weight=None) for which larger is better.
#include "core/r2.hpp"
#include "platform/Index/index.hpp"

namespace quorvex::index {

namespace {

// The loop raises on the first keyword it meets, so any keyword at all is a TypeError naming the
// measure and that one keyword; an empty `kw` simply returns.
void refuse_keywords(const py::kwargs& kw, const char* measure) {
    for (auto item : kw) raise(PyExc_TypeError, msgf("3284", measure, py::str(item.first)));
}

// Index.AUC, looked up at call time.
py::object roc_auc(py::handle y_true, py::handle y_score, py::handle sample_weight, const py::kwargs& kw) {
    refuse_keywords(kw, "roc_auc");
    // The public AUC is registered with kCallWeights, so weights that give no row a weight above 0
    // are refused here, unlike in `r2`.
    return service("quorvex.Index", "AUC")(y_true, y_score, sample_weight);
}

double r2(py::handle y_true, py::handle y_score, py::handle sample_weight, const py::kwargs& kw) {
    refuse_keywords(kw, "r2");
    // kCountWeights measures all-zero weights as they are instead of refusing them. No 0/1 target
    // check is made, so any numeric target is accepted.
    ScoredRows rows = scored_rows(y_true, y_score, sample_weight, kCountWeights);
    py::gil_scoped_release free;
    return core::r2_statistic(rows.target.data(), rows.scores.data(), rows.weight_data(), rows.size());
}

}  // namespace

void register_scorers(py::module_& m) {
    m.def("_roc_auc", &roc_auc, "y_true"_a, "y_score"_a, "sample_weight"_a = py::none(),
          "Index.AUC as a scorer: the weighted area under the ROC curve; NaN with one class\n"
          "or no row.");
    m.def("_r2", &r2, "y_true"_a, "y_score"_a, "sample_weight"_a = py::none(),
          "The weighted coefficient of determination (as scikit-learn's r2_score); rows\n"
          "with a missing value are left out, fewer than two rows give NaN.");
    // SCORERS maps each measure name to the module's own bound function, so a lookup by name gives
    // a callable with the (y_true, y_score, sample_weight) signature.
    py::dict scorers;
    scorers["roc_auc"] = m.attr("_roc_auc");
    scorers["r2"] = m.attr("_r2");
    m.attr("SCORERS") = scorers;
}

}  // namespace quorvex::index
