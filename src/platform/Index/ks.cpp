// KS: the Kolmogorov-Smirnov distance of a score between events and
// non-events, weighted, computed in one sort over the arrays.
#include "platform/Index/index.hpp"

namespace quorvex::index {

ScoredRows scored_rows(py::handle y, py::handle score, py::handle sample_weight) {
    ScoredRows rows{as_f64(y, "y"), as_f64(score, "score")};
    rows.weighted = !sample_weight.is_none();
    if (rows.weighted) rows.weights = as_f64(sample_weight, "sample_weight");
    auto one_column = [](const ArrayF64& a, const char* what) {
        if (a.ndim() != 1) raise(PyExc_ValueError, msgf("3164", what, py::str(a.attr("shape"))));
    };
    one_column(rows.target, "y");
    one_column(rows.scores, "score");
    require_length(rows.scores.size(), "score", rows.target.size(), "y");
    if (rows.weighted) {
        one_column(rows.weights, "sample_weight");
        require_length(rows.weights.size(), "sample_weight", rows.target.size(), "y");
        require_weights(rows.weights, sample_weight, "sample_weight", kCountWeights);
    }
    return rows;
}

namespace {

// The largest distance between the weighted distribution functions of the
// score among events and non-events, after each group of equal scores; 0 when
// a class has no weight (the score separates nothing).
double ks(py::handle y, py::handle score, py::handle sample_weight) {
    return score_measure(y, score, sample_weight, [](const core::SortedScores& s) {
        return s.two_classes() ? core::sorted_ks(s) : 0.0;
    });
}

}  // namespace

void register_ks(py::module_& m) {
    m.def("KS", &ks, "y"_a, "score"_a, "sample_weight"_a = py::none(),
          "KS(y, score, sample_weight=None): the largest distance between the weighted\n"
          "distribution functions of `score` among events (y == 1) and non-events (y == 0).\n"
          "Rows with a missing target, score or weight are left out; a target with a\n"
          "single class gives 0.0. A target other than 0/1 or a negative weight is a\n"
          "ValueError.");
}

}  // namespace quorvex::index
