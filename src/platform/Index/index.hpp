// Shared pieces of the Index module: the checked arrays of a scored target and
// the frame every measure of a score runs in.
#pragma once

#include "common/target.hpp"
#include "common/toolkit.hpp"
#include "core/scored.hpp"

namespace quorvex::index {

// A target, its scores and optional weights as float64 arrays of one length.
struct ScoredRows {
    ArrayF64 target;
    ArrayF64 scores;
    ArrayF64 weights{0};
    bool weighted = false;
    std::size_t size() const { return static_cast<std::size_t>(target.size()); }
    const double* weight_data() const { return weighted ? weights.data() : nullptr; }
};

// Converts y, score and sample_weight (None: no weights): numbers only
// (TypeError naming the argument otherwise), one-dimensional arrays of one
// length, weights under `rules` where present (ValueError otherwise).
ScoredRows scored_rows(py::handle y, py::handle score, py::handle sample_weight, WeightRules rules);

// A per-row argument of a measure (y, sample_weight) paired with the rows of
// `score`: by row label where score is a Series (aligned_rows), by position
// otherwise.
py::object by_score_rows(py::handle given, py::handle score, std::string_view what);

// A measure of a binary target's score: y and sample_weight paired with the
// scores' rows, the rows checked (a present target is 0 or 1, weights under
// `rules`; ValueError otherwise), sorted by score once and read by `read` (a
// function of core::SortedScores) without the GIL.
template <class Read>
double score_measure(py::handle y, py::handle score, py::handle sample_weight, WeightRules rules, Read read) {
    py::object target = by_score_rows(y, score, "y");
    ScoredRows rows = scored_rows(target, score, by_score_rows(sample_weight, score, "sample_weight"), rules);
    require_target(rows.target, target, "y", {.missing_allowed = true, .labelled = false});
    py::gil_scoped_release free;
    return read(core::sort_scores(rows.target.data(), rows.scores.data(), rows.weight_data(), rows.size()));
}

// Registers a measure of a score twice: `name` for its callers, which must
// give some row a weight above 0 (kCallWeights), and "_" + name for the
// package's own callers (bound by Bins under `name`), which measure
// any rows they hold as they are (kCountWeights: rows that carry no weight
// give what the measure gives without rows).
template <class Measure>
void register_measure(py::module_& m, const char* name, Measure measure, const std::string& doc) {
    m.def(name, [measure](py::handle y, py::handle score, py::handle w) { return measure(y, score, w, kCallWeights); },
          "y"_a, "score"_a, "sample_weight"_a = py::none(), doc.c_str());
    const std::string own = std::string("_") + name;
    m.def(own.c_str(),
          [measure](py::handle y, py::handle score, py::handle w) { return measure(y, score, w, kCountWeights); },
          "y"_a, "score"_a, "sample_weight"_a = py::none(),
          (std::string(name) + " as the package's own callers measure: weights that give no row a weight above 0\n"
                               "are measured as they are, not refused.").c_str());
}

void register_ks(py::module_& m);
void register_auc(py::module_& m);
void register_vif(py::module_& m);
void register_scorers(py::module_& m);

}  // namespace quorvex::index
