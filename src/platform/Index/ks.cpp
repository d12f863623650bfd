// KS: the Kolmogorov-Smirnov distance of a score between events and
// non-events, weighted, computed in one sort over the arrays.
#include "platform/Index/index.hpp"

namespace quorvex::index {

py::object by_score_rows(py::handle given, py::handle score, std::string_view what) {
    if (!is_series(score)) return py::reinterpret_borrow<py::object>(given);
    return aligned_rows(given, score, what, "score");
}

ScoredRows scored_rows(py::handle y, py::handle score, py::handle sample_weight, WeightRules rules) {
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
        require_weights(rows.weights, sample_weight, "sample_weight", rules);
    }
    return rows;
}

namespace {

// The largest distance between the weighted distribution functions of the
// score among events and non-events, after each group of equal scores; 0 when
// a class has no weight (the score separates nothing).
double ks(py::handle y, py::handle score, py::handle sample_weight, WeightRules rules) {
    return score_measure(y, score, sample_weight, rules, [](const core::SortedScores& s) {
        return s.two_classes() ? core::sorted_ks(s) : 0.0;
    });
}

}  // namespace

void register_ks(py::module_& m) {
    register_measure(m, "KS", &ks,
                     "KS(y, score, sample_weight=None): the largest distance between the weighted\n"
                     "distribution functions of `score` among events (y == 1) and non-events (y == 0).\n"
                     "A Series y or sample_weight is paired with a Series score by row label, anything\n"
                     "else by position. Rows with a missing target, score or weight are left out; a\n"
                     "target with a single class gives 0.0. A target other than 0/1, a label or length\n"
                     "that does not fit, a negative weight and weights that give no row a weight above\n"
                     "0 are a ValueError.");
}

}  // namespace quorvex::index
