// The fitting kernel of the stepwise estimators: a logistic regression of a
// binary target (Newton's method, which for the logit link is iteratively
// reweighted least squares), or a least-squares regression, on a constant and
// k columns, with optional row weights, and the figures statsmodels reports
// for the same model:
//
// - logistic, unweighted: Logit; weighted: GLM(Binomial, freq_weights=w), the
//   rows counting as often as their weight;
// - linear, unweighted: OLS; weighted: WLS(weights=w).
//
// The fit converges to the last few digits (tighter than the statistics
// library does), so its coefficients, standard errors, p-values and
// likelihood agree with the library's up to the library's own convergence.
// Nothing here keeps a row-sized buffer beyond the call; calls on different
// threads share nothing.
#pragma once

#include <cstddef>
#include <vector>

#include "core/coded.hpp"

namespace quorvex::core {

enum class GlmKind { logistic, linear };

// The k regressors after the constant, each `rows` values: columns[j], or,
// where `coded` is given and coded[j].codes is not null, that coded column
// (the same values, read a byte per row).
struct GlmDesign {
    std::size_t rows = 0;
    const double* const* columns = nullptr;
    std::size_t k = 0;
    const CodedColumn* coded = nullptr;
};

struct GlmFirstPass;

struct GlmOptions {
    // k + 1 coefficients to start from, the constant first (logistic only);
    // null: the model of the constant alone.
    const double* start = nullptr;
    int max_iterations = 100;
    // Standard errors and p-values (the inverse of the information matrix).
    bool covariance = true;
    // The first pass over the rows at `start`, made already by
    // glm_first_passes for this design (logistic only; needs `start`).
    const GlmFirstPass* first = nullptr;
};

enum class GlmStatus {
    ok,             // every figure below is set
    singular,       // the constant and the columns are linearly dependent on the rows that carry weight
    not_converged,  // no finite optimum found within the iteration limit (perfect or quasi-separation)
    invalid_data,   // data no model can be fitted on: a value, target or weight is missing or
                    // infinite, a weight is negative, or a logistic target is neither 0 nor 1
    too_few_rows,   // no row carries weight, or (linear) no more rows than coefficients
};

struct GlmFit {
    GlmKind kind = GlmKind::logistic;
    GlmStatus status = GlmStatus::too_few_rows;
    std::vector<double> params;   // k + 1, the constant first
    std::vector<double> bse;      // standard errors (empty without covariance)
    std::vector<double> pvalues;  // two-sided: normal (logistic), Student's t with df_resid (linear)
    double llf = 0;               // log-likelihood
    double nobs = 0;              // rows
    double wnobs = 0;             // weight of the rows (the rows when unweighted)
    double df_model = 0;          // k
    double df_resid = 0;          // logistic: wnobs - k - 1; linear: rows - k - 1
    double deviance = 0;          // logistic: the binomial deviance, -2 llf
    double ssr = 0;               // linear: the (weighted) sum of squared residuals
    double centered_tss = 0;      // linear: the (weighted) total sum of squares about the mean
    double rsquared = 0;          // linear: 1 - ssr / centered_tss
    double scale = 1;             // linear: ssr / df_resid; logistic: 1
    int iterations = 0;           // passes over the rows

    // -2 llf + 2 (k + 1), as both libraries' results report it.
    double aic() const;
    // -2 llf + (k + 1) log(wnobs) (logistic: Logit's bic, GLM's bic_llf);
    // -2 llf + (k + 1) log(nobs) (linear: OLS's and WLS's bic).
    double bic() const;
};

// The model of y on a constant and the design's columns. y: the target, 0 or
// 1 for the logistic model; w: the row weights, null for 1 each.
GlmFit glm_fit(GlmKind kind, const GlmDesign& design, const double* y, const double* w,
               const GlmOptions& options = {});

// What a logistic fit's first pass over the rows finds at its start (the
// log-likelihood, the score and the information matrix, in the kernel's own
// coordinates of the fit's design), made for many fits at once.
struct GlmFirstPass {
    double llf = 0;
    std::vector<double> g, H;
};

// The first passes of the logistic fits that each add one column of `extra`
// to the columns of `base`, after them (or, with extra_first, before them),
// all from the coefficients `start` of the model on `base` (k + 1, the
// constant first) with the added one at 0: one pass over the rows for them
// all, where each fit's own would read every column of `base` again.
std::vector<GlmFirstPass> glm_first_passes(const GlmDesign& base, const GlmDesign& extra, bool extra_first,
                                           const double* y, const double* w, const double* start);

// Whether the constant and the design's columns are linearly dependent on the
// rows whose weight is not 0 (w null: every row): a pivot of the Cholesky
// factor of their centred cross-products below 1e-10 of its diagonal entry.
// A column without spread on those rows is dependent on the constant.
bool glm_singular(const GlmDesign& design, const double* w);

}  // namespace quorvex::core
