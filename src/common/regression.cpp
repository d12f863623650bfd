/*
 * Shared checks and conversions for the regression drivers. Input frames are validated and copied
 * into a column-major float64 FrameBlock. Columns are tested for constancy, non-finite values and
 * linear dependence, design frames with a leading constant are built, and fitted estimators are
 * read and held to sign, p-value and VIF rules. Predictions are scored with a caller's scorer,
 * optionally on a row subset. TrainingFrame reads X once, and the column positions it returns then
 * index its block for require_finite, dependent_columns, design_from_block, final_starts and
 * predictions.
 */
#include "common/regression.hpp"

#include <cmath>
#include <cstring>

#include "common/kinds.hpp"
#include "core/around.hpp"
#include "core/glmfit.hpp"
#include "core/linpred.hpp"
#include "core/numtext.hpp"
#include "core/rowcut.hpp"

namespace quorvex::regression {

namespace {

py::module_ statsmodels_api() {
    // Imported on first use and held through a pointer that is never deleted, so no Python object
    // is released by a static destructor at process exit.
    static py::module_* sm = new py::module_(py::module_::import("statsmodels.api"));
    return *sm;
}

bool named_in(py::handle names, py::handle name) {
    // None stands for no list at all, in which no name is found.
    return !names.is_none() && py::bool_(names.attr("__contains__")(name));
}

}  // namespace

py::object own_default(py::handle given, py::handle shared_default) {
    // An identity test: only the very object used as a shared default is replaced, by a fresh
    // instance of its type, so the caller can change the result without touching the default; an
    // equal but distinct object is returned as given.
    if (given.is(shared_default)) return py::type::of(shared_default)();
    return py::reinterpret_borrow<py::object>(given);
}

void require_frame(py::handle frame, const char* what) {
    if (!is_frame(frame)) raise(PyExc_ValueError, msgf("3292", what, py::str(py::type::of(frame).attr("__name__"))));
}

void require_text_columns(py::handle frame, const char* what) {
    py::object columns = frame.attr("columns");
    // Labels must be unique and every one a str: columns [0, "a"] or ["a", "a"] fail.
    bool ok = py::bool_(columns.attr("is_unique"));
    for (py::handle c : columns) ok = ok && py::isinstance<py::str>(c);
    if (!ok) raise(PyExc_ValueError, msgf("3295", what, py::list(columns)));
}

void require_unique_row_labels(py::handle frame, const char* frame_what, const char* other_what) {
    py::object index = frame.attr("index");
    if (py::bool_(index.attr("is_unique"))) return;
    // duplicated() marks the second and later occurrences, so an index [a, b, a, a] yields [a, a];
    // the message shows at most the first five.
    py::object repeated = index[index.attr("duplicated")()];
    raise(PyExc_ValueError, msgf("3286", frame_what, py::list(repeated[py::slice(0, 5, 1)]), other_what));
}

FrameBlock frame_block(py::handle frame, const char* what) {
    require_frame(frame, what);
    FrameBlock b;
    b.columns = frame.attr("columns");
    b.index = frame.attr("index");
    b.rows = static_cast<std::size_t>(py::len(frame));
    b.cols = static_cast<std::size_t>(py::len(b.columns));
    // Column-major: column j occupies values[j*rows, (j+1)*rows), which is what FrameBlock::column
    // and the kernels read.
    b.values = ArrayF64Cols({static_cast<py::ssize_t>(b.rows), static_cast<py::ssize_t>(b.cols)});
    py::object iloc = frame.attr("iloc");
    for (std::size_t j = 0; j < b.cols; ++j) {
        py::object label = b.columns[py::int_(j)];
        const std::string column_what = std::string(what) + "[" + py::repr(label).cast<std::string>() + "]";
        // Each column is converted on its own under a name such as X['age'], so a conversion error
        // names the column.
        ArrayF64 values = as_f64(iloc[py::make_tuple(py::slice(std::nullopt, std::nullopt, std::nullopt), j)],
                                 column_what);
        if (b.rows) std::memcpy(b.values.mutable_data() + j * b.rows, values.data(), b.rows * sizeof(double));
    }
    return b;
}

std::vector<char> constant_columns(const FrameBlock& b, const double* w) {
    // A column is constant (1) when every value in a row that is not NaN and carries nonzero
    // weight equals the first such value; x = [NaN, 2, 2] stays 1, and x = [5, 7] with w = [0, 1]
    // stays 1 too. A column with no such row also stays 1.
    std::vector<char> out(b.cols, 1);
    for (std::size_t j = 0; j < b.cols; ++j) {
        const double* x = b.column(j);
        bool seen = false;
        double first = 0.0;
        for (std::size_t i = 0; i < b.rows; ++i) {
            if (std::isnan(x[i]) || (w && w[i] == 0.0)) continue;
            if (!seen) {
                first = x[i];
                seen = true;
            } else if (x[i] != first) {
                out[j] = 0;
                break;
            }
        }
    }
    return out;
}

void require_columns(py::handle frame, py::handle labels, const char* what) {
    py::object columns = frame.attr("columns");
    py::list missing;
    // Every missing label is collected before raising, so one KeyError names them all.
    for (py::handle label : labels) {
        if (!py::bool_(columns.attr("__contains__")(label))) missing.append(label);
    }
    if (!missing.empty()) {
        PyErr_SetObject(PyExc_KeyError, msgf("3294", what, missing).ptr());
        throw py::error_already_set();
    }
}

void check_measure(py::handle measure, py::handle measure_frac, py::handle scorers, bool one_is_all) {
    // aic and bic are accepted without consulting scorers.
    if (is_criterion(measure)) return;
    if (!py::isinstance<py::str>(measure) || !scorers.contains(measure)) {
        py::list names(py::reinterpret_borrow<py::object>(scorers));
        PyErr_SetObject(PyExc_KeyError, msgf("3298", py::repr(measure), names).ptr());
        throw py::error_already_set();
    }
    // Called with zero rows only for its checks: a bad measure_frac raises here, before any fit.
    measure_count(measure_frac, 0, one_is_all);
}

void TrainingFrame::read(py::handle frame) {
    require_frame(frame, "X");
    require_text_columns(frame, "X");
    X = py::reinterpret_borrow<py::object>(frame);
    train = frame_block(frame, "X");
    names = py::list(train.columns);
    position = py::dict();
    // Labels are unique after require_text_columns, so each maps to exactly one column position.
    for (std::size_t j = 0; j < train.cols; ++j) position[names[j]] = py::int_(j);
}

py::list TrainingFrame::labels_of(const std::vector<std::size_t>& cols) const {
    py::list out;
    for (std::size_t c : cols) out.append(names[c]);
    return out;
}

// Positions come back in the order of `labels`; any unknown label makes a KeyError naming X that
// lists them all.
std::vector<std::size_t> TrainingFrame::columns_of(py::handle labels) const {
    std::vector<std::size_t> cols;
    py::list missing;
    for (py::handle label : labels) {
        if (position.contains(label)) {
            cols.push_back(position[label].cast<std::size_t>());
        } else {
            missing.append(label);
        }
    }
    if (!missing.empty()) {
        PyErr_SetObject(PyExc_KeyError, msgf("3294", "X", missing).ptr());
        throw py::error_already_set();
    }
    return cols;
}

void require_finite(const FrameBlock& block, const std::vector<std::size_t>& cols, const char* what) {
    for (std::size_t c : cols) {
        const double* x = block.column(c);
        std::size_t bad = block.rows;
        {
            // The scan reads only raw doubles, so it runs without the GIL.
            py::gil_scoped_release free;
            for (std::size_t i = 0; i < block.rows; ++i) {
                if (!std::isfinite(x[i])) {
                    bad = i;
                    break;
                }
            }
        }
        // The first column in `cols` order with a non-finite value raises, naming the column, the
        // value and the row label at its first such row.
        if (bad == block.rows) continue;
        py::object label = block.columns[py::int_(c)];
        const std::string column = std::string(what) + "[" + py::repr(label).cast<std::string>() + "]";
        raise(PyExc_ValueError,
              msgf("4408", column, py::repr(py::float_(x[bad])), py::repr(block.index[py::int_(bad)])));
    }
}

void require_two_rows(std::size_t rows, py::handle index, const double* w, const char* what,
                      py::handle weights_name) {
    // Without weights only a single row fails; zero rows pass this check.
    if (!w) {
        if (rows == 1) raise(PyExc_ValueError, msgf("4406", what));
        return;
    }
    std::size_t carrying = 0, last = 0;
    // Counts rows of positive weight, stopping at two; exactly one such row raises and names its
    // label, e.g. w = [0, 3, 0] names index[1]. No such row at all passes here.
    for (std::size_t i = 0; i < rows && carrying < 2; ++i) {
        if (w[i] > 0.0) {
            ++carrying;
            last = i;
        }
    }
    if (carrying == 1) raise(PyExc_ValueError, msgf("4407", what, weights_name, py::repr(index[py::int_(last)])));
}

std::vector<std::size_t> dependent_columns(const FrameBlock& block, const std::vector<std::size_t>& cols,
                                           const double* w) {
    auto singular = [&](const std::vector<std::size_t>& subset) {
        std::vector<const double*> columns;
        for (std::size_t c : subset) columns.push_back(block.column(c));
        const core::GlmDesign design{block.rows, columns.data(), columns.size()};
        py::gil_scoped_release free;
        return core::glm_singular(design, w);
    };
    std::vector<std::size_t> dependent;
    // One test of the whole set first, so the usual regular case costs a single check.
    if (!singular(cols)) return dependent;
    // Column by column, so that the message names the ones the others do not explain.
    std::vector<std::size_t> kept;
    // Greedy in the given order: a column is kept when the kept set stays regular, so with x2 =
    // 2*x1 and cols [x1, x2], x2 is reported and x1 is not.
    for (std::size_t c : cols) {
        kept.push_back(c);
        if (singular(kept)) {
            kept.pop_back();
            dependent.push_back(c);
        }
    }
    return dependent;
}

void require_regular(const TrainingFrame& frame, const std::vector<std::size_t>& cols, const double* w,
                     const char* setting) {
    std::vector<std::size_t> dependent = dependent_columns(frame.train, cols, w);
    if (dependent.empty()) return;
    raise(PyExc_ValueError, msgf("4409", setting, frame.labels_of(cols), frame.labels_of(dependent)));
}

py::object design_from_block(const FrameBlock& block, const std::vector<std::size_t>& cols, py::handle names,
                             py::handle index) {
    const std::size_t n = block.rows, k = cols.size();
    ArrayF64Cols design({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(k + 1)});
    // Column 0 is all ones and takes the label "const", and chosen column c goes to column c+1;
    // `names` supplies the later labels.
    double* out = design.mutable_data();
    {
        py::gil_scoped_release free;
        for (std::size_t i = 0; i < n; ++i) out[i] = 1.0;
        for (std::size_t c = 0; c < k; ++c) {
            if (n) std::memcpy(out + (c + 1) * n, block.column(cols[c]), n * sizeof(double));
        }
    }
    py::list labels;
    labels.append(py::str("const"));
    for (py::handle name : names) labels.append(name);
    return pandas().attr("DataFrame")(design, "index"_a = index, "columns"_a = labels, "copy"_a = false);
}

py::object with_constant(py::handle X) {
    // has_constant="add" adds the constant even where X already has a constant column.
    return statsmodels_api().attr("add_constant")(X, "has_constant"_a = "add");
}

py::object zscores(py::handle X) {
    static py::object* zscore = new py::object(py::module_::import("scipy.stats").attr("zscore"));
    py::object values = X.attr("to_numpy")("dtype"_a = "float64");
    // scipy's zscore centres each column and divides by its standard deviation with ddof 0.
    py::object scores = (*zscore)(values, "axis"_a = 0);
    return pandas().attr("DataFrame")(scores, "index"_a = X.attr("index"), "columns"_a = X.attr("columns"),
                                      "copy"_a = false);
}

std::pair<py::object, py::object> final_starts(const FrameBlock& train, const std::vector<std::size_t>& cols,
                                               const std::vector<double>& params) {
    // From plain-unit params it derives starts for a fit on z-scored columns: with x = mean +
    // sd*z, a coefficient becomes beta*sd and the intercept gains beta*mean. For beta 2, mean 3,
    // sd 0.5 and intercept 1 this gives 1 and 7. sd uses n as divisor, as zscore does.
    const std::size_t p = cols.size() + 1, n = train.rows;
    ArrayF64 plain(static_cast<py::ssize_t>(p)), z(static_cast<py::ssize_t>(p));
    double intercept = params[0];
    for (std::size_t k = 0; k < cols.size(); ++k) {
        const double* x = train.column(cols[k]);
        double mean = 0, var = 0;
        for (std::size_t i = 0; i < n; ++i) mean += x[i];
        mean /= static_cast<double>(n);
        for (std::size_t i = 0; i < n; ++i) var += (x[i] - mean) * (x[i] - mean);
        const double sd = std::sqrt(var / static_cast<double>(n));
        plain.mutable_data()[k + 1] = params[k + 1];
        z.mutable_data()[k + 1] = params[k + 1] * sd;
        intercept += params[k + 1] * mean;
    }
    plain.mutable_data()[0] = params[0];
    z.mutable_data()[0] = intercept;
    return {plain, z};
}

py::tuple summary_tables(py::handle estimator, py::handle estimator_stand) {
    // From summary2, table 0 holds the fit's performance figures and table 1 the coefficients. The
    // standardized fit's params are joined as one more column, aligned on the parameter names.
    py::object tables = estimator.attr("summary2")().attr("tables");
    py::object perf = tables[py::int_(0)];
    py::object table = tables[py::int_(1)];
    py::object stand = estimator_stand.attr("params").attr("rename")("Standardized Coefficients");
    py::object coef = pandas().attr("concat")(py::make_tuple(table, stand), "axis"_a = 1);
    py::dict names;
    names["z"] = "Wald";
    names["P>|z|"] = "Wald P-Values";
    names["P>|t|"] = "t P-Values";
    coef = coef.attr("rename")("columns"_a = names);
    coef = numpy().attr("around")(coef, 4);
    return py::make_tuple(perf, coef);
}

// names and values follow the estimator's parameter order; pvalues stays empty unless requested.
Params read_params(py::handle estimator, bool with_pvalues) {
    Params p;
    py::object params = estimator.attr("params");
    p.names = py::list(params.attr("index"));
    ArrayF64 values = as_f64(params);
    p.values.assign(values.data(), values.data() + values.size());
    if (with_pvalues) {
        ArrayF64 pvalues = as_f64(estimator.attr("pvalues"));
        p.pvalues.assign(pvalues.data(), pvalues.data() + pvalues.size());
    }
    return p;
}

bool signs_hold(const Params& p, py::handle positive, py::handle negative, py::handle exempt) {
    for (std::size_t k = 0; k < p.values.size(); ++k) {
        py::handle name = p.names[k];
        if (named_in(exempt, name)) continue;
        // Comparisons are strict and NaN fails them: a coefficient of 0 or NaN breaks both a
        // positive and a negative rule.
        if (named_in(positive, name) && !(p.values[k] > 0.0)) return false;
        if (named_in(negative, name) && !(p.values[k] < 0.0)) return false;
    }
    return true;
}

bool pvalues_hold(const Params& p, double limit, py::handle exempt) {
    for (std::size_t k = 0; k < p.pvalues.size(); ++k) {
        py::handle name = p.names[k];
        // The constant is never held to the limit; a NaN p-value fails because the test is written
        // as !(p <= limit).
        if (py::str("const").equal(name) || named_in(exempt, name)) continue;
        if (!(p.pvalues[k] <= limit)) return false;
    }
    return true;
}

Exemptions forced_exemptions(const Params& p, const std::vector<double>* factors, py::handle factor_names,
                             py::handle vif_max, py::handle pvalue_max, py::handle coef_sign) {
    Exemptions e;
    // Only factors above vif_max are listed, with factors[k] labelled by factor_names[k].
    if (!vif_max.is_none() && factors) {
        const double limit = py::float_(py::reinterpret_borrow<py::object>(vif_max)).cast<double>();
        py::list labels = py::reinterpret_borrow<py::list>(factor_names);
        for (std::size_t k = 0; k < factors->size(); ++k) {
            if ((*factors)[k] > limit) e.vif.append(labels[k]);
        }
    }
    if (!pvalue_max.is_none()) {
        const double limit = py::float_(py::reinterpret_borrow<py::object>(pvalue_max)).cast<double>();
        for (std::size_t k = 0; k < p.pvalues.size(); ++k) {
            if (py::str("const").equal(p.names[k])) continue;
            if (p.pvalues[k] > limit) e.pvalue.append(p.names[k]);
        }
    }
    if (!coef_sign.is_none() && py::len(coef_sign) > 0) {
        const py::str plus("+"), minus("-");
        for (std::size_t k = 0; k < p.values.size(); ++k) {
            // coef_sign maps names to "+" or "-"; names it lacks, or other rules, add nothing.
            py::object rule = coef_sign.attr("get")(p.names[k]);
            if ((plus.equal(rule) && p.values[k] < 0.0) || (minus.equal(rule) && p.values[k] > 0.0))
                e.sign.append(p.names[k]);
        }
    }
    return e;
}

std::optional<double> optional_number(py::handle self, const char* attr) {
    py::object v = self.attr(attr);
    if (v.is_none()) return std::nullopt;
    // Python bools are real numbers, so they are rejected explicitly.
    if (PyBool_Check(v.ptr()) || !is_real_number(v)) raise(PyExc_ValueError, msgf("3296", attr, py::repr(v)));
    return py::float_(v).cast<double>();
}

namespace {

// An int or numpy integer, not a bool.
bool is_whole_number(py::handle v) {
    if (PyBool_Check(v.ptr())) return false;
    return PyLong_Check(v.ptr()) || py::isinstance(v, numpy().attr("integer"));
}

}  // namespace

std::optional<long long> measure_count(py::handle frac, std::size_t rows, bool one_is_all) {
    if (frac.is_none()) return std::nullopt;
    // With one_is_all, a frac equal to 1 (1 or 1.0) means every row and yields no count.
    if (one_is_all) {
        const int is_one = PyObject_RichCompareBool(frac.ptr(), py::int_(1).ptr(), Py_EQ);
        if (is_one < 0) throw py::error_already_set();
        if (is_one) return std::nullopt;
    }
    if (!PyNumber_Check(frac.ptr()) || PyBool_Check(frac.ptr())) {
        if (PyBool_Check(frac.ptr())) return frac.ptr() == Py_True ? 1 : 0;  // False: a share of 0; True: one row
        raise(PyExc_TypeError, msgf("3285", py::repr(frac)));
    }
    const double f = py::float_(py::reinterpret_borrow<py::object>(frac)).cast<double>();
    // A fraction of magnitude below 1 is a share of the rows, rounded: 200 rows at 0.25 give 50.
    if (std::fabs(f) < 1.0) return static_cast<long long>(core::around(static_cast<double>(rows) * f, 0));
    // From magnitude 1 up the value is a row count and must be an integer type, so 3.0 is a
    // TypeError while 30 gives 30.
    if (!is_whole_number(frac)) raise(PyExc_TypeError, msgf("3285", py::repr(frac)));
    return frac.cast<long long>();
}

bool is_criterion(py::handle measure) { return py::str("aic").equal(measure) || py::str("bic").equal(measure); }

py::str measure_text(py::handle measure, double perf) {
    // aic and bic are carried negated in perf, so the text shows the criterion itself: perf -123.4
    // reads "aic = 123.4" as number_text writes it.
    const double value = is_criterion(measure) ? -perf : perf;
    return py::str(py::str(measure).cast<std::string>() + " = " + core::number_text(value));
}

py::object record_series(const py::dict& entries) {
    py::list keys, values;
    for (auto item : entries) {
        keys.append(item.first);
        values.append(item.second);
    }
    // Index order is the dict's insertion order; dtype object keeps mixed values as they are.
    return pandas().attr("Series")(values, "index"_a = keys, "dtype"_a = "object");
}

py::object reason_series(py::handle reasons) {
    py::object values = numpy().attr("empty")(py::len(reasons), "dtype"_a = "object");
    py::list labels;
    py::ssize_t k = 0;
    for (auto item : py::reinterpret_borrow<py::dict>(reasons)) {
        labels.append(item.first);
        // Each value is set into the object array one element at a time, so a value that is itself
        // a sequence stays a single element.
        values.attr("__setitem__")(k++, item.second);
    }
    py::object index = pandas().attr("Index")(labels, "dtype"_a = "object");
    return pandas().attr("Series")(values, "index"_a = index, "name"_a = msg("0109"), "dtype"_a = "object");
}

py::object round_table(const py::list& records) {
    py::object round = msg("Round");
    py::object table = pandas().attr("DataFrame")(records);
    // With no records the frame has no Round column to index by, so a frame with just that column
    // takes its place.
    if (py::len(records) == 0) table = pandas().attr("DataFrame")("columns"_a = py::make_tuple(round));
    return table.attr("set_index")(round);
}

namespace {

py::array_t<double> array_of(const std::vector<double>& v) {
    return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data());
}

}  // namespace

std::vector<double> predictions(const FrameBlock& block, const std::vector<std::size_t>& cols, const double* coef,
                                double intercept, bool logistic) {
    std::vector<double> all(block.rows);
    // One prediction per row of the block from the chosen columns, computed without the GIL.
    py::gil_scoped_release free;
    core::predict_rows(block.data(), block.rows, cols.data(), coef, cols.size(), intercept, logistic, all.data());
    return all;
}

double score_predictions(py::handle scorer, py::handle index, std::vector<double> preds, const double* y,
                         const double* w, std::optional<long long> count, const py::dict& scorer_args,
                         py::handle y_name, py::handle prediction_name) {
    const std::size_t rows = preds.size();
    std::vector<std::size_t> chosen;  // empty: every row, in row order
    std::vector<double> ys, ws;
    {
        py::gil_scoped_release free;
        // With a count, only the rows core::cut_by_score chooses are scored, in the order it
        // returns them; y, weights and predictions are reduced to those rows alike.
        if (count) {
            chosen = core::cut_by_score(preds.data(), rows, *count);
            std::vector<double> kept;
            kept.reserve(chosen.size());
            for (std::size_t i : chosen) {
                ys.push_back(y[i]);
                kept.push_back(preds[i]);
                if (w) ws.push_back(w[i]);
            }
            preds.swap(kept);
        } else {
            ys.assign(y, y + rows);
            if (w) ws.assign(w, w + rows);
        }
    }
    py::object labels = py::reinterpret_borrow<py::object>(index);
    if (count) {
        py::array_t<std::int64_t> positions(static_cast<py::ssize_t>(chosen.size()));
        for (std::size_t k = 0; k < chosen.size(); ++k)
            positions.mutable_data()[k] = static_cast<std::int64_t>(chosen[k]);
        // Row labels are taken by position, so the three Series share one index and the scorer
        // sees them aligned.
        labels = labels.attr("take")(positions);
    }
    py::object Series = pandas().attr("Series");
    py::object y_true = Series(array_of(ys), "index"_a = labels, "name"_a = y_name);
    py::object y_score = Series(array_of(preds), "index"_a = labels, "name"_a = prediction_name);
    py::object weights = w ? Series(array_of(ws), "index"_a = labels) : py::object(py::none());
    py::object score =
        py::reinterpret_borrow<py::object>(scorer)(y_true, y_score, "sample_weight"_a = weights, **scorer_args);
    // The score is rounded to 4 decimals.
    return core::around(py::float_(score).cast<double>(), 4);
}

std::vector<double> model_predictions(py::handle estimator, py::handle design, std::size_t rows) {
    ArrayF64 values = as_f64(estimator.attr("predict")(design), "predict");
    // The estimator must return exactly one prediction per row of the design.
    if (static_cast<std::size_t>(values.size()) != rows)
        raise(PyExc_ValueError, msgf("4410", values.size(), rows));
    return std::vector<double>(values.data(), values.data() + values.size());
}

}  // namespace quorvex::regression
