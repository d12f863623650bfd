// Shared pieces of the Index module: the checked arrays of a scored target.
#pragma once

#include "common/toolkit.hpp"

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

// The ValueError of a measure's kernel: a target other than 0/1 at row
// `bad_target`, or a negative weight at row `bad_weight` (-1: none).
void check_scored(const ScoredRows& rows, long long bad_target, long long bad_weight, const char* measure);

void register_ks(py::module_& m);
void register_auc(py::module_& m);

}  // namespace quorvex::index
