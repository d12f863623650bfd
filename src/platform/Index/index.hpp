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
// length, finite weights of 0 or more where present (ValueError otherwise).
ScoredRows scored_rows(py::handle y, py::handle score, py::handle sample_weight);

// A measure of a binary target's score: the rows checked (a present target
// is 0 or 1; ValueError otherwise), sorted by score once and read by `read`
// (a function of core::SortedScores) without the GIL.
template <class Read>
double score_measure(py::handle y, py::handle score, py::handle sample_weight, Read read) {
    ScoredRows rows = scored_rows(y, score, sample_weight);
    require_target(rows.target, y, "y", {.missing_allowed = true, .labelled = false});
    py::gil_scoped_release free;
    return read(core::sort_scores(rows.target.data(), rows.scores.data(), rows.weight_data(), rows.size()));
}

void register_ks(py::module_& m);
void register_auc(py::module_& m);
void register_vif(py::module_& m);
void register_scorers(py::module_& m);

}  // namespace quorvex::index
