#include "flows/model.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/arrays.hpp"
#include "core/scoring.hpp"

namespace quorvex::flows {

void require_kept_variables(const py::object& flow, const py::object& X) {
    py::object removed = attr_or(flow, "fore_filtered_cols", py::none());
    if (removed.is_none()) return;
    py::object columns = X.attr("columns");
    for (const char* key : {"user_save", "user_set"}) {
        py::object names = attr_or(flow, key, py::none());
        if (names.is_none()) continue;
        for (py::handle var : names)
            if (!columns.contains(var) && removed.contains(var))
                raise(PyExc_ValueError, msgf("4056", key, py::repr(var), removed[var], key));
    }
}

py::dict stepwise_settings(const py::object& flow) {
    const std::pair<const char*, const char*> keywords[] = {
        {"user_save_cols", "user_save"}, {"user_set_cols", "user_set"},
        {"measure", "measure_index"},    {"measure_frac", "measure_frac"},
        {"pvalue_max", "pvalue_max"},    {"vif_max", "vif_max"},
        {"corr_max", "corr_max"},        {"coef_sign", "coef_sign"},
        {"default_coef_sign", "default_coef_sign"}, {"X_group_format", "X_group_format"},
        {"cnt_in_group", "cnt_in_group"}, {"default_cnt_in_group", "default_cnt_in_group"},
        {"fea_cnt", "fea_cnt"}};
    py::dict settings;
    for (const auto& [keyword, setting] : keywords) settings[keyword] = flow.attr(setting);
    return settings;
}

FitData weighted_fit_data(FitData d) {
    auto lacking = [](const py::object& w) { return !w.is_none() && any_missing(w); };
    // The rows of X and y that w weighs, into the three targets.
    auto weighed = [&](const py::object& X, const py::object& y, const py::object& w, py::object& X_to,
                       py::object& y_to, py::object& w_to) {
        X_to = weighted_rows(X, w);
        y_to = weighted_rows(y, w);
        w_to = weighted_rows(w, w);
    };
    const bool fit_rows = lacking(d.w);
    if (d.X_val.is_none()) {
        // The training set validates, weighted by the measure weights (the
        // fit weights without them, on the rows of the fit).
        if (!d.w_val.is_none() && (fit_rows || lacking(d.w_val)))
            weighed(d.X, d.y, d.w_val, d.X_val, d.y_val, d.w_val);
    } else if (lacking(d.w_val)) {
        weighed(d.X_val, d.y_val, d.w_val, d.X_val, d.y_val, d.w_val);
    }
    if (fit_rows) weighed(d.X, d.y, d.w, d.X, d.y, d.w);
    return d;
}

namespace {

py::str type_name(py::handle value) { return py::str(py::type::of(value).attr("__name__")); }

// A number given as a setting (texts are not numbers here).
double number_arg(const std::string& what, py::handle value) {
    if (!PyUnicode_Check(value.ptr()) && !PyBytes_Check(value.ptr())) {
        if (PyObject* f = PyNumber_Float(value.ptr())) {
            const double v = PyFloat_AS_DOUBLE(f);
            Py_DECREF(f);
            return v;
        }
        drop_error_unless_interrupt();
    }
    raise(PyExc_TypeError, msgf("3480", what, py::repr(value)));
}

double finite_arg(const std::string& what, py::handle value) {
    const double v = number_arg(what, value);
    if (!std::isfinite(v)) raise(PyExc_ValueError, msgf("3481", what, py::repr(value)));
    return v;
}

// ValueError for a bin whose points are not a finite number (a pdo so large
// that the scale overflows, a WOE that is not finite), naming the variable,
// the bin, the points, pdo and the bin's WOE.
void require_finite_points(const py::object& name, const py::object& bins, const ArrayF64& woe,
                           const py::array_t<double>& points, const py::object& pdo) {
    const double* p = points.data();
    for (py::ssize_t r = 0; r < points.size(); ++r) {
        if (std::isfinite(p[r])) continue;
        py::object bin = bins.attr("iloc")[py::int_(r)];
        raise(PyExc_ValueError, msgf("4940", py::repr(name), py::str(bin), py::float_(p[r]), py::repr(pdo),
                                     py::float_(woe.at(r))));
    }
}

}  // namespace

py::dict points_tables(const py::object& base_points, const py::object& base_event_rate, const py::object& pdo,
                       const py::object& clf, const py::object& bins_stat,
                       const std::function<void(const py::dict&)>& started) {
    const double points0 = finite_arg("base_points", base_points);
    const double rate = number_arg("base_event_rate", base_event_rate);
    if (!(rate > 0 && rate < 1)) raise(PyExc_ValueError, msgf("3482", py::repr(base_event_rate)));
    const double halving = finite_arg("pdo", pdo);
    py::object intercept = clf.attr("intercept_");
    py::object coef = clf.attr("coef_");
    if (!is_series(coef)) raise(PyExc_TypeError, msgf("3483", type_name(coef)));
    const core::PointsScale scale = core::points_scale(points0, rate, halving, finite_arg("clf.intercept_", intercept));

    py::list names = coef.attr("index").attr("tolist")();
    py::list coefs = coef.attr("tolist")();
    std::vector<double> coef_of;
    for (std::size_t k = 0; k < py::len(names); ++k) {
        const double c = py::float_(coefs[k]).cast<double>();
        if (!std::isfinite(c))
            raise(PyExc_ValueError,
                  msgf("3481", "clf.coef_[" + py::repr(names[k]).cast<std::string>() + "]", py::repr(coefs[k])));
        coef_of.push_back(c);
    }
    const double share = scale.base / static_cast<double>(py::len(names));
    py::object bins_key = msg("Bins"), points_key = msg("Points");
    const py::str woe_key("woe");
    py::object pd = pandas();
    py::dict card;
    if (started) started(card);
    // The largest score a record can reach in size: each variable's largest
    // points in size, added up. Points each finite can still add up past the
    // largest number, and a record's score would then be infinite.
    double reach = 0.0;
    for (std::size_t k = 0; k < py::len(names); ++k) {
        py::object stat = bins_stat[names[k]];
        py::object bins = stat[bins_key];
        ArrayF64 woe = as_f64(stat[woe_key]);
        py::array_t<double> points(woe.size());
        core::bin_points({woe.data(), static_cast<std::size_t>(woe.size())}, coef_of[k], scale.factor, share,
                         {points.mutable_data(), static_cast<std::size_t>(points.size())});
        require_finite_points(names[k], bins, woe, points, pdo);
        double largest = 0.0;
        for (py::ssize_t r = 0; r < points.size(); ++r) largest = std::max(largest, std::fabs(points.at(r)));
        reach += largest;
        // The bins in a column of their own, kept as objects as the statistics
        // hold them: users edit a points table by hand, and record scoring
        // writes widened bins into it, so no cell may rest on the statistics'
        // (read-only) buffer. Both columns are new arrays, which the table
        // takes as they are (an array of texts alone would become a str column).
        py::object index = stat.attr("index");
        py::dict columns;
        columns[bins_key] = pd.attr("Series")(bins.attr("to_numpy")("dtype"_a = "object", "copy"_a = true),
                                              "index"_a = index, "dtype"_a = "object", "copy"_a = false);
        columns[points_key] = points;
        card[names[k]] = pd.attr("DataFrame")(columns, "index"_a = index, "copy"_a = false);
    }
    if (!std::isfinite(reach)) raise(PyExc_ValueError, msgf("4945", py::repr(pdo)));
    return card;
}

}  // namespace quorvex::flows
