/*
 * Decides how many validation rows a stepwise measure looks at, scores predictions on those rows
 * through a Python scorer, and formats the result. check_measure validates the measure settings
 * before a search and calls measure_count with 0 rows purely for its type errors.
 * score_predictions keeps the rows chosen by core::cut_by_score (or every row), wraps targets,
 * predictions and weights as pandas Series on the matching row labels, and calls the scorer. For
 * AIC and BIC, measure_text negates the stored value back to the criterion itself.
 */
#include "stepwise/measure.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "common/kinds.hpp"
#include "core/around.hpp"
#include "core/numtext.hpp"
#include "core/rowcut.hpp"

namespace quorvex::stepwise {

namespace {

py::array_t<double> array_of(const std::vector<double>& v) {
    // Without a base object, this array_t constructor copies the vector's data into a new numpy
    // array.
    return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data());
}

}  // namespace

std::optional<long long> measure_count(py::handle frac, std::size_t rows, bool one_is_all) {
    if (frac.is_none()) return std::nullopt;
    if (one_is_all) {
        // The comparison uses Python equality, so 1.0 and True also count as 1. With one_is_all,
        // True therefore means every row, before the bool branch below is reached.
        const int is_one = PyObject_RichCompareBool(frac.ptr(), py::int_(1).ptr(), Py_EQ);
        // A negative result means the comparison itself raised a Python error.
        if (is_one < 0) throw py::error_already_set();
        if (is_one) return std::nullopt;
    }
    if (!PyNumber_Check(frac.ptr()) || PyBool_Check(frac.ptr())) {
        // bool is a numeric type in Python, so it is caught before the numeric path: False becomes
        // a count of 0 and True a count of 1.
        if (PyBool_Check(frac.ptr())) return frac.ptr() == Py_True ? 1 : 0;  // False: a share of 0; True: one row
        raise(PyExc_TypeError, msgf("3285", py::repr(frac)));
    }
    const double f = py::float_(py::reinterpret_borrow<py::object>(frac)).cast<double>();
    // A value strictly between -1 and 1 is a share of the rows. For example, rows = 200 and frac =
    // 0.3 give 60 rows.
    if (std::fabs(f) < 1.0) return static_cast<long long>(core::around(static_cast<double>(rows) * f, 0));
    // From magnitude 1 upward the value must be a whole number, so 2.5 is a TypeError while 3.0
    // gives 3.
    if (!is_whole_number(frac)) raise(PyExc_TypeError, msgf("3285", py::repr(frac)));
    return frac.cast<long long>();
}

void check_measure(py::handle measure, py::handle measure_frac, py::handle scorers, bool one_is_all) {
    if (is_criterion(measure)) return;
    if (!py::isinstance<py::str>(measure) || !scorers.contains(measure)) {
        py::list names(py::reinterpret_borrow<py::object>(scorers));
        PyErr_SetObject(PyExc_KeyError, msgf("3298", py::repr(measure), names).ptr());
        throw py::error_already_set();
    }
    // With 0 rows any share yields 0, so only the TypeErrors of measure_count can surface here.
    measure_count(measure_frac, 0, one_is_all);
}

// Comparison is by equality with Python str objects, so a non-str measure is simply not a
// criterion.
bool is_criterion(py::handle measure) { return py::str("aic").equal(measure) || py::str("bic").equal(measure); }

py::str measure_text(py::handle measure, double perf) {
    // Criteria are held negated as perf. A perf of -120.5 under "aic" therefore prints the
    // criterion 120.5.
    const double value = is_criterion(measure) ? -perf : perf;
    return py::str(py::str(measure).cast<std::string>() + " = " + core::number_text(value));
}

double score_predictions(py::handle scorer, py::handle index, std::vector<double> preds, const double* y,
                         const double* w, std::optional<long long> count, const py::dict& scorer_args,
                         py::handle y_name, py::handle prediction_name) {
    const std::size_t rows = preds.size();
    std::vector<std::size_t> chosen;  // empty: every row, in row order
    std::vector<double> ys, ws;
    {
        // Only C++ vectors and the raw y and w arrays are touched while the GIL is released.
        py::gil_scoped_release free;
        if (count) {
            chosen = core::cut_by_score(preds.data(), rows, *count);
            std::vector<double> kept;
            kept.reserve(chosen.size());
            for (std::size_t i : chosen) {
                ys.push_back(y[i]);
                kept.push_back(preds[i]);
                if (w) ws.push_back(w[i]);
            }
            // After the swap, preds, ys and ws line up position by position in the order
            // core::cut_by_score returned.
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
        // index.take selects labels by position, so each Series label belongs to the same chosen
        // row as its value.
        labels = labels.attr("take")(positions);
    }
    py::object Series = pandas().attr("Series");
    py::object y_true = Series(array_of(ys), "index"_a = labels, "name"_a = y_name);
    py::object y_score = Series(array_of(preds), "index"_a = labels, "name"_a = prediction_name);
    // Unweighted scoring passes sample_weight=None instead of omitting the argument.
    py::object weights = w ? Series(array_of(ws), "index"_a = labels) : py::object(py::none());
    py::object score =
        py::reinterpret_borrow<py::object>(scorer)(y_true, y_score, "sample_weight"_a = weights, **scorer_args);
    // The scorer's result is converted to float before being rounded to 4 decimals.
    return core::around(py::float_(score).cast<double>(), 4);
}

}  // namespace quorvex::stepwise
