// The classification tree that shortens a candidate list: one feature, the
// entropy criterion, nodes expanded best first up to a number of leaves, a
// leaf minimum as a share of the total weight. It reproduces, split for split,
// scikit-learn's DecisionTreeClassifier(criterion="entropy", max_leaf_nodes=L,
// min_weight_fraction_leaf=d) fitted on one column with whole-number sample
// weights: the feature is read as float32 as that tree reads it, values
// closer than its tie margin are one value, every split is the first best
// position, every threshold the midpoint of the two values around the split,
// and the frontier is the same binary heap, so equal improvements are taken
// in the same order.
#pragma once

#include <cstddef>
#include <vector>

#include "core/pairs.hpp"

namespace quorvex::core {

// The thresholds of the split nodes, in the order the nodes were split, of
// the tree on m groups of ascending, distinct float32 values (x), each with
// its weight in each of k classes (w, m * k, row-major). Every weight is a
// whole number, so every sum is exact in any order.
std::vector<double> class_tree_thresholds(const float* x, const double* w, std::size_t m, std::size_t k,
                                          double min_weight_fraction, long max_leaf_nodes);

// The same tree on the distinct (value, target) pairs of a column, each
// weighted by its row count (or summed whole weights). False, with `out`
// left empty, when the pairs do not suit it: a target that is not a whole
// number, a value beyond float32's range, a weight that is not a whole
// positive number, settings outside a share in (0, 0.5] and at least two
// leaves.
bool pairs_tree_thresholds(const PairTally& pairs, double min_weight_fraction, long max_leaf_nodes,
                           std::vector<double>& out);

}  // namespace quorvex::core
