// A scored binary target sorted once by score, and the measures read from that
// one sorted order: the ROC area and the KS distance.
#pragma once

#include <cstddef>
#include <vector>

namespace quorvex::core {

struct ScoredRow {
    double score;
    double weight;
    bool event;
};

struct SortedScores {
    std::vector<ScoredRow> rows;  // ascending by score
    double events = 0.0;          // weight of the events (target 1)
    double unevents = 0.0;        // weight of the non-events (target 0)
    // Both classes carry weight, so rates and measures are defined.
    bool two_classes() const { return events > 0.0 && unevents > 0.0; }
};

// Calls visit(event weight, non-event weight) for each group of equal scores,
// from the lowest score up, or from the highest down when `descending`.
template <class Visit>
void for_each_tie_group(const std::vector<ScoredRow>& rows, bool descending, Visit&& visit) {
    const std::size_t n = rows.size();
    for (std::size_t k = 0; k < n;) {
        const double v = rows[descending ? n - 1 - k : k].score;
        double event = 0.0, unevent = 0.0;
        for (; k < n; ++k) {
            const ScoredRow& r = rows[descending ? n - 1 - k : k];
            if (r.score != v) break;
            (r.event ? event : unevent) += r.weight;
        }
        visit(event, unevent);
    }
}

// Keeps the rows whose target, score and weight are all present (not NaN) and
// sorts them by score; every other target must be 0 or 1 and every weight at
// least 0 (the callers check). `weight` null means weight 1 everywhere.
SortedScores sort_scores(const double* target, const double* score, const double* weight, std::size_t n);

// The probability that an event scores higher than a non-event (lower when
// `events_low`), each pair weighted by the product of the rows' weights and a
// tie counted half: the area under the weighted ROC curve. NaN when a class
// has no weight.
double sorted_auc(const SortedScores& s, bool events_low = false);

// The same area straight from the rows, without sorting every row: the rows
// grouped by distinct score first (core/pairs: by hashing while the scores
// are few). Rows with a missing target, score or weight are left out as
// sort_scores leaves them; every other target must be 0 or 1 and every weight
// at least 0. Equal to sorted_auc(sort_scores(...)) up to the order in which
// equal scores' weights are added.
double score_auc(const double* target, const double* score, const double* weight, std::size_t n);

// The area under the ROC curve of the logistic predictions
// 1 / (1 + exp(-eta)), as sorted_auc(sort_scores(target, p, weight, n))
// gives it for p computed row by row that way (linpred's predict_rows), from
// the linear predictors eta: the rows are sorted by eta (the events and the
// non-events apart, by buckets), and two neighbouring values of eta are
// one group when their predictions are equal, which is worked out only where
// they lie close enough to be. Rows with a missing target, eta or weight are
// left out; every other target must be 0 or 1 and every weight at least 0.
// `work`, when given, keeps the buffers from one call to the next.
struct AucWork {
    std::vector<double> values[2], weights[2], values2, weights2;
    std::vector<std::size_t> start, at;
};
double logistic_auc(const double* target, const double* eta, const double* weight, std::size_t n,
                    AucWork* work = nullptr);

// The largest distance between the weighted distribution functions of the
// score among events and non-events, taken after each group of equal scores.
// NaN when a class has no weight.
double sorted_ks(const SortedScores& s);

}  // namespace quorvex::core
