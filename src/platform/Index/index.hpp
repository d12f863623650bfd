// Shared pieces of the Index module: the checked arrays of a scored target and
// the frame every measure of a score runs in.
#pragma once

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
// length, finite weights (ValueError otherwise).
ScoredRows scored_rows(py::handle y, py::handle score, py::handle sample_weight);

// The ValueError of a measure named `measure`: a target other than 0/1 at
// row `bad_target`, or a negative weight at row `bad_weight` (-1: none).
void check_scored(const ScoredRows& rows, long long bad_target, long long bad_weight, const char* measure);

// A measure of a score: the rows checked, sorted by score once and read by
// `read` (a function of core::SortedScores) without the GIL.
template <class Read>
double score_measure(py::handle y, py::handle score, py::handle sample_weight, const char* measure, Read read) {
    ScoredRows rows = scored_rows(y, score, sample_weight);
    core::SortedScores sorted;
    double value = 0.0;
    {
        py::gil_scoped_release free;
        sorted = core::sort_scores(rows.target.data(), rows.scores.data(), rows.weight_data(), rows.size());
        if (sorted.ok()) value = read(sorted);
    }
    check_scored(rows, sorted.bad_target, sorted.bad_weight, measure);
    return value;
}

void register_ks(py::module_& m);
void register_auc(py::module_& m);
void register_vif(py::module_& m);
void register_scorers(py::module_& m);

}  // namespace quorvex::index
