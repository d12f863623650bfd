// Test hooks for the fitting kernel: a fit on the columns of a float64
// matrix, the singularity test of a design and the two-sided p-value, so the
// tests can hold them to statsmodels and scipy.
#include <cmath>
#include <string>
#include <vector>

#include "common/toolkit.hpp"
#include "core/distributions.hpp"
#include "core/glmfit.hpp"
#include "core/linpred.hpp"
#include "core/scored.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

using Matrix = py::array_t<double, py::array::f_style | py::array::forcecast>;

// Owns every buffer its `design` points into: the float64 matrix, the column pointers, and the
// per-column codes and tables. A Columns must therefore outlive any use of its design, and none of
// these vectors may be resized once the design is built.
struct Columns {
    Matrix values;
    std::vector<const double*> pointers;
    std::vector<std::vector<std::uint8_t>> codes;
    std::vector<std::vector<double>> tables;
    std::vector<quorvex::core::CodedColumn> coded;
    quorvex::core::GlmDesign design;
};

// The matrix's columns; with `coded`, those of at most 256 values as codes.
Columns columns_of(const py::object& X, bool coded = false) {
    Columns c;
    // `ensure` with f_style and forcecast gives a column-major float64 array, or a null one when X
    // cannot be converted. The null case is refused on the next line, together with any shape that
    // is not two-dimensional.
    c.values = Matrix::ensure(X);
    if (!c.values || c.values.ndim() != 2) throw py::value_error("X: a two-dimensional array of numbers");
    const auto rows = static_cast<std::size_t>(c.values.shape(0)), k = static_cast<std::size_t>(c.values.shape(1));
    // Because the array is column-major, column j starts j*rows values in. For a 3×2 matrix,
    // column 1 starts at offset 3.
    for (std::size_t j = 0; j < k; ++j) c.pointers.push_back(c.values.data() + j * rows);
    c.design = {rows, c.pointers.data(), k};
    // Only with `coded` is the design given coded columns; otherwise `design.coded` keeps its
    // default.
    if (coded) {
        c.codes.resize(k);
        c.tables.resize(k);
        c.coded.resize(k);
        for (std::size_t j = 0; j < k; ++j) {
            // A column whose `code_column` fails (past 256 values) keeps a value-initialized
            // CodedColumn in `coded`. Its codes and table vectors stay filled as the call left
            // them.
            if (quorvex::core::code_column(c.pointers[j], rows, c.codes[j], c.tables[j]))
                c.coded[j] = {c.codes[j].data(), c.tables[j].data(), c.tables[j].size()};
        }
        c.design.coded = c.coded.data();
    }
    return c;
}

py::array_t<double> array_of(const std::vector<double>& v) {
    return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data());
}

// Names the fit status for the test dict. The trailing "?" covers a value outside the listed
// enumerators.
const char* status_name(quorvex::core::GlmStatus s) {
    using quorvex::core::GlmStatus;
    switch (s) {
        case GlmStatus::ok: return "ok";
        case GlmStatus::singular: return "singular";
        case GlmStatus::not_converged: return "not_converged";
        case GlmStatus::invalid_data: return "invalid_data";
        case GlmStatus::too_few_rows: return "too_few_rows";
    }
    return "?";
}

// The fit as a dict of its figures; kind "logistic" or "linear".
py::dict glm_fit(const std::string& kind, const py::object& X, const quorvex::ArrayF64& y, const py::object& w,
                 const py::object& start, bool covariance, int max_iterations, bool coded) {
    Columns c = columns_of(X, coded);
    // All length checks run before the GIL is released, so a mismatch raises a ValueError instead
    // of reaching the kernel.
    if (static_cast<std::size_t>(y.size()) != c.design.rows) throw py::value_error("y: one value per row of X");
    quorvex::ArrayF64 weights = w.is_none() ? quorvex::ArrayF64() : quorvex::as_f64(w, "w");
    quorvex::ArrayF64 first = start.is_none() ? quorvex::ArrayF64() : quorvex::as_f64(start, "start");
    if (!w.is_none() && static_cast<std::size_t>(weights.size()) != c.design.rows)
        throw py::value_error("w: one value per row of X");
    // The start vector holds the constant first and then one value per column. A 3-column X needs
    // 4 start values.
    if (!start.is_none() && static_cast<std::size_t>(first.size()) != c.design.k + 1)
        throw py::value_error("start: one value per column of X, and the constant first");
    quorvex::core::GlmOptions opt;
    opt.start = start.is_none() ? nullptr : first.data();
    opt.covariance = covariance;
    opt.max_iterations = max_iterations;
    quorvex::core::GlmFit fit;
    {
        // The fit runs without the GIL. It reads only raw pointers into `c`, `y`, `weights` and
        // `first`, all of which stay alive in this frame.
        py::gil_scoped_release free;
        // Any kind other than "linear", misspellings included, fits a logistic model.
        fit = quorvex::core::glm_fit(kind == "linear" ? quorvex::core::GlmKind::linear
                                                       : quorvex::core::GlmKind::logistic,
                                     c.design, y.data(), w.is_none() ? nullptr : weights.data(), opt);
    }
    py::dict out;
    out["status"] = status_name(fit.status);
    out["params"] = array_of(fit.params);
    out["bse"] = array_of(fit.bse);
    out["pvalues"] = array_of(fit.pvalues);
    // Copies the scalar figures under their names; aic and bic are computed by the fit's own
    // methods at this point.
    for (auto [key, value] : {std::pair{"llf", fit.llf}, {"nobs", fit.nobs}, {"wnobs", fit.wnobs},
                              {"df_model", fit.df_model}, {"df_resid", fit.df_resid}, {"deviance", fit.deviance},
                              {"ssr", fit.ssr}, {"centered_tss", fit.centered_tss}, {"rsquared", fit.rsquared},
                              {"scale", fit.scale}, {"aic", fit.aic()}, {"bic", fit.bic()}})
        out[key] = value;
    out["iterations"] = fit.iterations;
    return out;
}

// Builds the design exactly as glm_fit does, coded or plain, so both hooks test the same design.
bool glm_singular(const py::object& X, const py::object& w, bool coded) {
    Columns c = columns_of(X, coded);
    quorvex::ArrayF64 weights = w.is_none() ? quorvex::ArrayF64() : quorvex::as_f64(w, "w");
    return quorvex::core::glm_singular(c.design, w.is_none() ? nullptr : weights.data());
}

}  // namespace

void register_glmfit(py::module_& m) {
    m.def("glm_fit", &glm_fit, "kind"_a, "X"_a, "y"_a, "w"_a = py::none(), "start"_a = py::none(),
          "covariance"_a = true, "max_iterations"_a = 100, "coded"_a = false);
    m.def("glm_singular", &glm_singular, "X"_a, "w"_a = py::none(), "coded"_a = false);
    // The predictions of predict_rows and of predict_columns (coded where a column allows).
    m.def("predictions", [](const py::object& X, const quorvex::ArrayF64& coef, double intercept, bool logistic) {
        // The same X is built twice, plainly and with codes, so that the two prediction paths can
        // be compared on identical inputs.
        Columns plain = columns_of(X), coded = columns_of(X, true);
        const std::size_t n = plain.design.rows, k = plain.design.k;
        std::vector<std::size_t> cols(k);
        // The identity column list 0…k-1 makes predict_rows use every column in matrix order,
        // matching predict_columns.
        for (std::size_t j = 0; j < k; ++j) cols[j] = j;
        std::vector<double> a(n), b(n);
        quorvex::core::predict_rows(plain.values.data(), n, cols.data(), coef.data(), k, intercept, logistic, a.data());
        quorvex::core::predict_columns(n, coded.pointers.data(), coded.coded.data(), coef.data(), k, intercept,
                                       logistic, b.data());
        return py::make_tuple(array_of(a), array_of(b));
    }, "X"_a, "coef"_a, "intercept"_a, "logistic"_a);
    // The area under the curve of the predictions 1 / (1 + exp(-eta)): from eta (logistic_auc), and from
    // the predictions made row by row and sorted (sort_scores, sorted_auc).
    m.def("logistic_auc", [](const quorvex::ArrayF64& y, const quorvex::ArrayF64& eta, const py::object& w) {
        const auto n = static_cast<std::size_t>(y.size());
        quorvex::ArrayF64 weights = w.is_none() ? quorvex::ArrayF64() : quorvex::as_f64(w, "w");
        const double* wp = w.is_none() ? nullptr : weights.data();
        std::vector<double> p(n);
        // Turns eta into probabilities row by row. Sorting these gives a reference AUC to set
        // beside logistic_auc, which works from eta directly.
        for (std::size_t i = 0; i < n; ++i) p[i] = 1.0 / (1.0 + std::exp(-eta.data()[i]));
        const double plain = quorvex::core::sorted_auc(quorvex::core::sort_scores(y.data(), p.data(), wp, n));
        return py::make_tuple(quorvex::core::logistic_auc(y.data(), eta.data(), wp, n), plain);
    }, "y"_a, "eta"_a, "w"_a = py::none());
    // The fits adding each column of `extra` to `base` (after it, or before with extra_first) from `start`,
    // with their first passes made together and each on its own: [(params, bse, llf), ...] twice.
    m.def("first_pass_fits", [](const py::object& base, const py::object& extra, const quorvex::ArrayF64& y,
                                const py::object& w, const quorvex::ArrayF64& start, bool extra_first) {
        // Both designs are coded, so every column that allows it carries codes into the first
        // passes and the fits.
        Columns b = columns_of(base, true), e = columns_of(extra, true);
        quorvex::ArrayF64 weights = w.is_none() ? quorvex::ArrayF64() : quorvex::as_f64(w, "w");
        const double* wp = w.is_none() ? nullptr : weights.data();
        // The first passes for all extra columns are computed in one call, giving one GlmFirstPass
        // per extra column. `firsts[c]` then feeds the fit of column c.
        std::vector<quorvex::core::GlmFirstPass> firsts =
            quorvex::core::glm_first_passes(b.design, e.design, extra_first, y.data(), wp, start.data());
        py::list together, alone;
        for (std::size_t c = 0; c < e.design.k; ++c) {
            std::vector<const double*> cols(b.pointers);
            std::vector<quorvex::core::CodedColumn> coded(b.coded);
            std::vector<double> from(start.data(), start.data() + start.size());
            cols.insert(extra_first ? cols.begin() : cols.end(), e.pointers[c]);
            coded.insert(extra_first ? coded.begin() : coded.end(), e.coded[c]);
            // The start has the constant at position 0, so an extra column placed first takes its
            // 0.0 just after it. Start [b0, b1, b2] becomes [b0, 0, b1, b2]; placed last it
            // becomes [b0, b1, b2, 0].
            from.insert(extra_first ? from.begin() + 1 : from.end(), 0.0);
            const quorvex::core::GlmDesign d{b.design.rows, cols.data(), cols.size(), coded.data()};
            // Fits the same design twice, first from the shared first pass and then without it.
            // This puts each column's two results at the same index of `together` and `alone`.
            for (int with_first = 1; with_first >= 0; --with_first) {
                quorvex::core::GlmOptions opt;
                opt.start = from.data();
                opt.first = with_first ? &firsts[c] : nullptr;
                quorvex::core::GlmFit fit = quorvex::core::glm_fit(quorvex::core::GlmKind::logistic, d, y.data(), wp, opt);
                (with_first ? together : alone).append(py::make_tuple(array_of(fit.params), array_of(fit.bse), fit.llf));
            }
        }
        return py::make_tuple(together, alone);
    }, "base"_a, "extra"_a, "y"_a, "w"_a, "start"_a, "extra_first"_a);
    // The codes and table of a column, or None past 256 values.
    m.def("code_column", [](const quorvex::ArrayF64& x) -> py::object {
        std::vector<std::uint8_t> codes;
        std::vector<double> table;
        // Returns None when the column cannot be coded. Otherwise it returns the per-row codes and
        // the table of values they index.
        if (!quorvex::core::code_column(x.data(), static_cast<std::size_t>(x.size()), codes, table)) return py::none();
        py::array_t<std::uint8_t> c(static_cast<py::ssize_t>(codes.size()), codes.data());
        return py::make_tuple(c, array_of(table));
    }, "x"_a);
    m.def("two_sided_pvalue", &quorvex::core::two_sided_pvalue, "z"_a, "df"_a);
}
