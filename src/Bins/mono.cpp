// Monotonicity suggestion: which shape (rising, falling, U) the event rate of
// a variable follows, fitted on the training data set and judged by the KS of
// the fitted scores over every data set.
#include "Bins/mono.hpp"
#include "Bins/bins.hpp"
#include "common/binning_args.hpp"
#include "common/blas.hpp"
#include "common/generator.hpp"
#include "common/kinds.hpp"
#include "common/progress.hpp"
#include "common/labels.hpp"
#include "common/target.hpp"
#include "core/shapefit.hpp"
#include "core/sides.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::bins {

namespace {

py::object statsmodels_api() { return py::module_::import("statsmodels.api"); }

bool is_false(const py::object& v) { return v.equal(py::bool_(false)); }

// Number of distinct values (numpy's unique, missing values collapsed).
py::ssize_t distinct_count(const py::object& values) { return py::len(numpy().attr("unique")(values)); }

// The column name a one-column table made from `values` bears: the Series'
// name, or 0 for an unnamed Series (pandas' own rule).
py::object column_name(const py::object& values) {
    py::object name = values.attr("name");
    return name.is_none() ? py::object(py::int_(0)) : name;
}

// A one-column table of `values` under the column `name`, rows and row labels kept.
py::object one_column(const py::object& values, const py::object& name) {
    py::dict data;
    data[name] = values.attr("to_numpy")();
    return pandas().attr("DataFrame")(data, "index"_a = values.attr("index"));
}

// The quadratic design without its constant: "x2" (values squared), then "x".
py::object quadratic_table(const py::object& values) {
    py::object arr = values.attr("to_numpy")();
    py::dict data;
    data["x2"] = arr.attr("__pow__")(2);
    data["x"] = arr;
    return pandas().attr("DataFrame")(data, "index"_a = values.attr("index"));
}

py::object with_constant(const py::object& table) {
    return statsmodels_api().attr("add_constant")(table, "has_constant"_a = "add");
}

// Codes of one data set's categories: a category of `encoder` takes its code;
// missing values and values a special-value label covers stay as they are; a
// category the encoder has no code for takes the wildcard's code when the
// encoder has one. Anything else raises a KeyError naming the values.
py::object encode_categories(const py::object& v, const py::object& encoder, const py::object& spec_value) {
    py::object pd = pandas();
    py::object isna = v.attr("isna")();
    py::object present = v[isna.attr("__invert__")()];
    py::object distinct = pd.attr("Series")(pd.attr("unique")(present), "dtype"_a = "object");
    py::object plain = service("_spec_del")(distinct, spec_value);
    py::object plain_pos = plain.attr("index");
    py::object wild_code = py::none();
    if (encoder.contains(py::str("**"))) wild_code = encoder[py::str("**")];
    py::dict codes;
    py::list unknown;
    py::ssize_t pos = 0;
    for (py::handle value : distinct) {
        if (!py::bool_(plain_pos.contains(py::int_(pos++)))) {
            codes[value] = value;  // covered by a special-value label
        } else if (encoder.attr("index").contains(value)) {
            codes[value] = encoder[value];
        } else if (!wild_code.is_none()) {
            codes[value] = wild_code;
        } else {
            unknown.append(value);
        }
    }
    if (!unknown.empty()) {
        PyErr_SetObject(PyExc_KeyError, msgf("3120", py::str(unknown)).ptr());
        throw py::error_already_set();
    }
    py::object values = v.attr("to_numpy")("dtype"_a = "object", "copy"_a = true);
    values.attr("__setitem__")(isna.attr("to_numpy")().attr("__invert__")(),
                               present.attr("map")(codes).attr("to_numpy")("dtype"_a = "object"));
    return pd.attr("Series")(values, "index"_a = v.attr("index"), "name"_a = v.attr("name"), "dtype"_a = "object");
}

// Rows without special values (and without missing values no label covers).
py::object available(const py::object& x, const py::object& spec_value) {
    py::object labels = service("_spec_None")(x, spec_value);
    return service("_spec_del")(x, labels);
}

// ValueError when a row the fits take (a value that is not special, a
// weight where there are weights) has no target: names the training set's
// target, the row, the variable and how many such rows lack one.
void require_fitted_targets(const py::object& x_ava, const py::object& y, const py::object& w,
                            const py::object& train_name, const py::object& variable) {
    if (y.is_none()) return;
    py::object fitted = rows_by_label(y, weighted_rows(x_ava, w).attr("index"));
    const std::string what = "y_dats[" + py::repr(train_name).cast<std::string>() + "]";
    ArrayF64 values = as_f64(fitted, what);
    const auto n = static_cast<std::size_t>(values.size());
    for (std::size_t k = 0; k < n; ++k) {
        if (!std::isnan(values.data()[k])) continue;
        raise(PyExc_ValueError, msgf("4558", py::str(what), row_shown(fitted, k), py::str(variable),
                                     py::int_(missing_count(values))));
    }
}

// Share of the data on the thinner side of the turning point: weighted (over
// the whole weight column) or by rows (over every row of the data set).
double thinner_side(const py::object& x_ava, const py::object& w_ava, double total, double opt_point) {
    ArrayF64 xs = as_f64(x_ava, "x");
    const bool weighted = !w_ava.is_none();
    ArrayF64 ws = weighted ? as_f64(w_ava, "w") : ArrayF64(0);
    if (weighted) require_length(ws.size(), "w", xs.size(), "x");
    core::Sides sides;
    {
        py::gil_scoped_release free;
        sides = core::side_weights(xs.data(), weighted ? ws.data() : nullptr, static_cast<std::size_t>(xs.size()),
                                   opt_point);
    }
    return core::thinner_share(sides, total);
}

// The weights of the data sets in the decision: the training set's and each
// other's, of n data sets in all (the training set alone weighs 1).
struct SetWeights {
    double train = 1.0, test = 0.0;
};
SetWeights set_weights(py::ssize_t n) {
    SetWeights s;
    if (n >= 2) {
        s.train = (50.0 / n) / 100.0;
        s.test = ((100.0 - 50.0 / n) / (n - 1)) / 100.0;
    }
    return s;
}

// The suggestion of a shape: ("L+", 1), ("L-", -1), None for a flat line,
// ("Uu", 1, turning point) or ("Un", -1, turning point).
py::object suggestion(core::Shape shape, double turning_point) {
    switch (shape) {
        case core::Shape::rising: return py::make_tuple("L+", 1);
        case core::Shape::falling: return py::make_tuple("L-", -1);
        case core::Shape::flat: return py::none();
        case core::Shape::valley: return py::make_tuple("Uu", 1, turning_point);
        case core::Shape::hill: break;
    }
    return py::make_tuple("Un", -1, turning_point);
}

// The library's default model and its penalty strength.
py::object default_model() { return py::module_::import("sklearn.linear_model").attr("LogisticRegression")(); }
double penalty_strength(const py::object& clf) { return py::float_(clf.attr("get_params")()["C"]).cast<double>(); }

// The library's check that sets the feature count and names as its fit does;
// None for a library too old to offer it (the plain fit then runs).
py::object data_check() {
    py::object validation = py::module_::import("sklearn.utils.validation");
    return attr_or(validation, "validate_data", py::none());
}

// `clf` given the attributes a fit on `table` sets: the feature count and
// names, the classes in the target's type, the solver's step count, and the
// coefficients of the raw values.
void set_fitted(const py::object& clf, const py::object& check, const py::object& table,
                const py::object& target_dtype, const core::GradientFit& g) {
    py::object np = numpy();
    check(clf, table, "reset"_a = true, "skip_check_array"_a = true);
    clf.attr("classes_") = np.attr("array")(py::make_tuple(g.low, g.high)).attr("astype")(target_dtype);
    clf.attr("n_iter_") = np.attr("array")(py::make_tuple(g.fit.iterations), "dtype"_a = "int32");
    clf.attr("coef_") = np.attr("array")(py::make_tuple(py::make_tuple(g.coefficient())));
    clf.attr("intercept_") = np.attr("array")(py::make_tuple(g.intercept()));
}

}  // namespace

// The logistic fit of the gradient, condensed: rows with equal (value,
// target) pairs merged, their weights summed (where values repeat enough for
// that to pay), and the values centred on m and
// scaled by s, with the penalty strength C scaled by s^2 (the intercept is not
// penalised). The objective and its optimum are those of the library's default
// fit on the rows; Newton's method reaches that optimum to the precision of
// the arithmetic in a few passes over the pairs. The model returned is a
// default model of the raw values: its coefficient and intercept are mapped
// back, and its other fitted attributes are those a fit on `table` sets. None
// when the rows do not suit it (values, targets or weights not finite, weights
// not positive, targets not whole numbers, other than two classes) or the solver
// stops short: the plain fit then runs, with its own errors.
py::object condensed_logistic_fit(const py::object& table, const py::object& target, const py::object& weights) {
    py::object check = data_check();
    if (check.is_none()) return py::none();
    py::object target_dtype = target.attr("dtype");
    if (!numpy_kind_in(target_dtype, "biuf")) return py::none();
    const bool float_target = dtype_kind(target_dtype).letter == 'f';
    ArrayF64 xs = as_f64(table.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), 0)]);
    ArrayF64 ys = as_f64(target);
    const bool weighted = !weights.is_none();
    ArrayF64 ws = weighted ? as_f64(weights) : ArrayF64(0);
    const auto n = static_cast<std::size_t>(xs.size());
    if (static_cast<std::size_t>(ys.size()) != n || (weighted && static_cast<std::size_t>(ws.size()) != n))
        return py::none();

    py::object clf = default_model();
    const double c = penalty_strength(clf);
    core::GradientFit g;
    {
        py::gil_scoped_release free;
        // Fractional targets are no classes to the library: its fit refuses them.
        g = core::fit_gradient(xs.data(), ys.data(), weighted ? ws.data() : nullptr, n, c, float_target);
    }
    if (!g.usable) return py::none();
    set_fitted(clf, check, table, target_dtype, g);
    return clf;
}

// Whether the values hold at least two distinct values, missing values
// counting as one (numpy's unique): one pass over a number column, numpy's
// unique for any other.
bool two_values(const py::object& values) {
    if (!numpy_kind_in(values.attr("dtype"), "fiu")) return distinct_count(values) >= 2;
    ArrayF64 x = as_f64(values);
    const double* v = x.data();
    const auto n = static_cast<std::size_t>(x.size());
    py::gil_scoped_release free;
    for (std::size_t i = 1; i < n; ++i)
        if (!(v[i] == v[0] || (std::isnan(v[i]) && std::isnan(v[0])))) return true;
    return false;
}

namespace {

// The start of a Series' RangeIndex of step 1; nothing for any other index.
std::optional<std::int64_t> range_start(const py::object& series) {
    if (!is_series(series)) return std::nullopt;
    py::object index = series.attr("index");
    if (!py::isinstance(index, pandas().attr("RangeIndex")) || index.attr("step").cast<std::int64_t>() != 1)
        return std::nullopt;
    return index.attr("start").cast<std::int64_t>();
}

// The gradient fit without the shuffled table: where x_ava holds numbers
// under integer row labels and y and w are Series on ranges that hold each of
// those labels, the rows are read by position and fitted in their own order
// (the condensed fit does not depend on it), and the generator moves on as
// the shuffle would move it, without a shuffled Series being built. None when
// that does not apply or the condensed fit does not suit the rows; nothing
// has been drawn then, and the caller takes the way through the shuffled table.
py::object gradient_by_position(const py::object& x_ava, const py::object& y, const py::object& w) {
    if (!is_series(x_ava)) return py::none();
    if (!numpy_kind_in(x_ava.attr("dtype"), "biuf")) return py::none();
    py::object labels = x_ava.attr("index").attr("to_numpy")();
    if (!numpy_kind_in(labels.attr("dtype"), "i")) return py::none();
    const std::optional<std::int64_t> y_start = range_start(y);
    const std::optional<std::int64_t> w_start = w.is_none() ? std::optional<std::int64_t>(0) : range_start(w);
    if (!y_start || !w_start) return py::none();
    py::object target_dtype = y.attr("dtype");
    if (!numpy_kind_in(target_dtype, "biuf")) return py::none();
    const bool float_target = dtype_kind(target_dtype).letter == 'f';
    if (!w.is_none()) {
        if (!numpy_kind_in(w.attr("dtype"), "biuf")) return py::none();
    }
    py::object check = data_check();
    if (check.is_none()) return py::none();

    ArrayF64 xs = as_f64(x_ava);
    ArrayI64 rows = as_i64(labels, "rows");
    NumberView ys = NumberView::of(y);
    std::optional<NumberView> ws;
    if (!w.is_none()) ws = NumberView::of(w);
    const auto y_size = static_cast<std::int64_t>(py::len(y));
    const auto w_size = w.is_none() ? std::int64_t{0} : static_cast<std::int64_t>(py::len(w));
    const auto n = static_cast<std::size_t>(xs.size());
    py::object clf = default_model();
    const double c = penalty_strength(clf);

    bool inside = true, two = false;
    core::GradientFit g;
    {
        py::gil_scoped_release free;
        const double* x = xs.data();
        for (std::size_t i = 1; i < n && !two; ++i) two = !(x[i] == x[0] || (std::isnan(x[i]) && std::isnan(x[0])));
        // The target and the weights of the rows; weights that are all 1
        // are no weights.
        std::unique_ptr<double[]> yv(new double[n]), wv;
        bool unit = true;
        const std::int64_t* l = rows.data();
        for (std::size_t i = 0; i < n && inside; ++i) {
            const std::int64_t p = l[i] - *y_start;
            inside = p >= 0 && p < y_size;
            if (inside) yv[i] = ys[static_cast<std::size_t>(p)];
            if (ws) {
                const std::int64_t q = l[i] - *w_start;
                inside = inside && q >= 0 && q < w_size;
                const double v = inside ? (*ws)[static_cast<std::size_t>(q)] : 1.0;
                if (unit && v != 1.0) {
                    unit = false;
                    wv.reset(new double[n]);
                    std::fill(wv.get(), wv.get() + i, 1.0);
                }
                if (!unit) wv[i] = v;
            }
        }
        if (inside && two) g = core::fit_gradient(x, yv.get(), wv.get(), n, c, float_target);
    }
    // A label outside the target's or the weights' rows: .loc raises there.
    if (!inside || (two && !g.usable)) return py::none();
    // pandas' sample draws through numpy.random.choice: a permutation of the rows.
    const bool drawn =
        on_global_draws("choice", [&](auto& gen) { core::shuffle_draws(gen, n); });
    if (!drawn) return py::none();
    if (!two) return py::make_tuple(0, py::none());
    // The fitted attributes are those a fit on a table of this one column sets.
    py::object table = one_column(x_ava.attr("iloc")[py::slice(0, 0, 1)], column_name(x_ava));
    set_fitted(clf, check, table, target_dtype, g);
    return py::make_tuple(g.coefficient(), clf);
}

// ValueError naming the variable and its value of largest magnitude when the
// square of a value is beyond the floats: the quadratic fit would overflow.
void require_finite_squares(const py::object& x_ava) {
    if (!is_series(x_ava) || !numpy_kind_in(x_ava.attr("dtype"), "biuf")) return;
    ArrayF64 xs = as_f64(x_ava);
    const double* x = xs.data();
    double worst = 0;
    bool over = false;
    {
        py::gil_scoped_release free;
        for (py::ssize_t i = 0; i < xs.size(); ++i) {
            if (std::isfinite(x[i] * x[i]) || std::isnan(x[i])) continue;
            if (!over || std::fabs(x[i]) > std::fabs(worst)) worst = x[i];
            over = true;
        }
    }
    if (over) raise(PyExc_ValueError, msgf("3980", x_ava.attr("name"), py::float_(worst)));
}

// Moves numpy's global generator as pandas' sample(frac=1) of n rows moves
// it (numpy.random.choice of n among n without replacement: a permutation).
void draw_shuffle(std::size_t n) {
    if (!on_global_draws("choice", [&](auto& gen) { core::shuffle_draws(gen, n); }))
        numpy().attr("random").attr("choice")(n, "size"_a = n, "replace"_a = false);
}

}  // namespace

py::tuple get_gradient(const py::object& x_ava_given, const py::object& y, const py::object& w) {
    const py::object x_ava = weighted_rows(x_ava_given, w);
    py::object direct = gradient_by_position(x_ava, y, w);
    if (!direct.is_none()) return direct;
    // The shuffle moves numpy's global generator as callers expect, though the
    // condensed fit does not depend on the row order.
    py::object shuffled = x_ava.attr("sample")("frac"_a = 1);
    py::object table = one_column(shuffled, column_name(x_ava));
    if (!two_values(shuffled)) return py::make_tuple(0, py::none());
    py::object rows = table.attr("index");
    py::object weights = w.is_none() ? py::object(py::none()) : rows_by_label(w, rows);
    py::object target = rows_by_label(y, rows);
    py::object clf = condensed_logistic_fit(table, target, weights);
    if (clf.is_none()) {
        clf = default_model();
        clf.attr("fit")(table, target, "sample_weight"_a = weights);
    }
    double coef = clf.attr("coef_")[py::int_(0)][py::int_(0)].cast<double>();
    return py::make_tuple(coef, clf);
}

py::tuple u_style_map(const py::object& x_ava_given, const py::object& y, const py::object& w) {
    const py::object x_ava = weighted_rows(x_ava_given, w);
    if (distinct_count(x_ava) < 2) return py::make_tuple(0, py::none(), py::none());
    require_finite_squares(x_ava);
    OneBlasThread one_thread;
    py::object table = quadratic_table(x_ava).attr("sample")("frac"_a = 1);
    py::object rows = table.attr("index");
    py::object sm = statsmodels_api();
    py::object family = sm.attr("families").attr("Binomial")("link"_a = sm.attr("families").attr("links").attr("Logit")());
    py::object weights = w.is_none() ? py::object(py::none()) : w.attr("loc")[rows];
    py::object glm = sm.attr("GLM")(y.attr("loc")[rows], with_constant(table), "family"_a = family,
                                    "freq_weights"_a = weights);
    py::object result = glm.attr("fit")();
    py::object params = result.attr("params");
    double a = params[py::str("x2")].cast<double>();
    double b = params[py::str("x")].cast<double>();
    double opt_point = -b / (2.0 * a);  // a == 0 gives inf (nan when b == 0 too)
    return py::make_tuple(a, opt_point, result);
}

namespace {

// While the two fits and the services the suggestion calls are the module's
// own, a numeric variable is suggested on plain arrays.
bool own_services() {
    return originals().service_own({"_get_gradient", "_U_style_map", "_spec_del", "_spec_None", "to_series", "KS"});
}

// A numeric data set of the suggestion as plain arrays: the rows outside
// every special-value group and without a missing value, their targets (0 or
// 1) and weights (none: 1 each; NaN: the row counts nowhere).
struct SetRows {
    std::vector<double> x, y, w;
    bool weighted = false;
    bool two = false;   // the values hold at least two distinct values
    double total = 0;   // what the side shares divide by: the set's weight, or its rows
};

// A column the arrays read as the suggestion's services read it: a Series of
// numpy numbers (weights and targets may be booleans as well).
bool plain_column(const py::object& s, const char* kinds) {
    if (!is_series(s)) return false;
    py::object dtype = s.attr("dtype");
    return numpy_kind_in(dtype, kinds);
}

// The rows of one data set, its target and weights aligned with its values
// by position; nothing when they are not plain numbers (or the targets not 0
// and 1, a weight negative or infinite): the plain way gives those their
// answer or their error.
std::optional<SetRows> set_rows(const py::object& v, const py::object& target, const py::object& weights,
                                const core::SpecialValues& specials) {
    if (!plain_column(v, "iuf") || !plain_column(target, "biuf")) return std::nullopt;
    SetRows s;
    s.weighted = !weights.is_none();
    if (s.weighted && !plain_column(weights, "biuf")) return std::nullopt;
    ArrayF64 values = as_f64(v);
    const auto n = static_cast<std::size_t>(values.size());
    if (py::len(target) != n || (s.weighted && py::len(weights) != n)) return std::nullopt;
    const NumberView y = NumberView::of(target);
    std::optional<NumberView> w;
    if (s.weighted) w = NumberView::of(weights);
    bool fit = true;
    {
        py::gil_scoped_release free;
        const double* x = values.data();
        std::unique_ptr<bool[]> keep(new bool[n]);
        core::mark_ordinary(specials, x, n, keep.get());
        const auto kept = static_cast<std::size_t>(std::count(keep.get(), keep.get() + n, true));
        // Every value written, the next place taken only after a kept one
        // (one place of room for the last write).
        s.x.resize(kept + 1);
        std::size_t at = 0;
        for (std::size_t i = 0; i < n; ++i) {
            s.x[at] = x[i];
            at += keep[i];
        }
        s.x.resize(kept);
        s.y.resize(kept);
        y.visit([&](const auto* v) {
            std::size_t to = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const double yi = static_cast<double>(v[i]);
                if (keep[i]) {
                    s.y[to++] = yi;
                    fit &= (yi == 0.0) | (yi == 1.0);
                }
            }
        });
        if (w) {
            s.w.resize(kept);
            w->visit([&](const auto* v) {
                std::size_t to = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    const double wi = static_cast<double>(v[i]);
                    if (keep[i]) {
                        s.w[to++] = wi;
                        fit &= std::isnan(wi) || (wi >= 0.0 && wi - wi == 0.0);
                    }
                }
            });
        }
        for (std::size_t i = 1; i < kept && !s.two; ++i) s.two = s.x[i] != s.x[0];
    }
    if (!fit) return std::nullopt;
    s.total = s.weighted ? py::float_(weights.attr("sum")()).cast<double>() : static_cast<double>(n);
    return s;
}

// The suggestion of a numeric variable computed on plain arrays: the same
// fits (the gradient's condensed fit, the parabola's maximum-likelihood fit
// by the fitting kernel instead of the library's), the KS of their scores
// counted by rounded score instead of sorted, the same side shares and
// decision, and the same draws from numpy's global generator. Nothing,
// with nothing drawn or posted, where the data do not suit it: the plain
// way then runs, with its answers and errors.
struct ArrayInputs {
    py::object x_dats, train_name, spec_value, q_info;
    std::function<py::object(const py::object&)> target_of, weights_of;
};

std::optional<py::object> suggestion_on_arrays(const ArrayInputs& in) {
    core::SpecialValues specials = labels::merged_specials(in.spec_value);
    if (!core::members_are_doubles(specials)) return std::nullopt;
    specials.has_none = true;  // missing values never take part

    std::vector<SetRows> sets;
    std::ptrdiff_t train = -1;
    for (auto item : in.x_dats.attr("items")()) {
        py::tuple kv = py::reinterpret_borrow<py::tuple>(item);
        py::object k = kv[0];
        py::object target = in.target_of(k);
        std::optional<SetRows> rows = set_rows(kv[1], target, in.weights_of(k), specials);
        if (!rows) return std::nullopt;
        if (k.equal(in.train_name)) train = static_cast<std::ptrdiff_t>(sets.size());
        sets.push_back(std::move(*rows));
    }
    if (train < 0) return std::nullopt;
    const SetWeights weigh = set_weights(static_cast<py::ssize_t>(sets.size()));

    // The fits take the training rows that carry a weight.
    const SetRows& t = sets[static_cast<std::size_t>(train)];
    std::vector<double> fx, fy, fw;
    for (std::size_t i = 0; i < t.x.size(); ++i) {
        if (t.weighted && std::isnan(t.w[i])) continue;
        fx.push_back(t.x[i]);
        fy.push_back(t.y[i]);
        if (t.weighted) fw.push_back(t.w[i]);
    }
    const std::size_t n_fit = fx.size();
    // A fitted row without a target is refused the plain way, naming its row.
    for (double v : fy)
        if (std::isnan(v)) return std::nullopt;
    bool two = false;
    for (std::size_t i = 1; i < n_fit && !two; ++i) two = fx[i] != fx[0];
    if (!two) {
        draw_shuffle(n_fit);  // the gradient fit's shuffle; the parabola draws nothing
        return py::make_tuple(msg("2046"), py::none());
    }
    const double c = penalty_strength(default_model());
    core::ShapeFits fits;
    bool squares = true;
    double ks1 = 0.0, ks2 = 0.0, d = 0.0;
    {
        py::gil_scoped_release free;
        for (double v : fx) squares = squares && std::isfinite(v * v);
        // A row of weight 0 adds nothing to either fit's likelihood: the fits
        // leave such rows out (the shuffles still draw for every row), so
        // their sums run over the same rows in the same order on every run.
        // Rows left with a single value have no fit here: the plain way
        // answers them.
        if (t.weighted && std::find(fw.begin(), fw.end(), 0.0) != fw.end()) {
            std::size_t at = 0;
            for (std::size_t i = 0; i < n_fit; ++i) {
                if (fw[i] == 0.0) continue;
                fx[at] = fx[i];
                fy[at] = fy[i];
                fw[at] = fw[i];
                ++at;
            }
            fx.resize(at);
            fy.resize(at);
            fw.resize(at);
        }
        if (squares) fits = core::fit_shapes(fx.data(), fy.data(), t.weighted ? fw.data() : nullptr, fx.size(), c);
    }
    if (!squares || !fits.line.usable || !fits.parabola.usable) return std::nullopt;
    const double turning = fits.parabola.turning_point();
    {
        py::gil_scoped_release free;
        for (std::size_t k = 0; k < sets.size(); ++k) {
            const SetRows& s = sets[k];
            if (!s.two) continue;
            core::BucketCounts by_line, by_parabola;
            core::count_scores(s.x.data(), s.y.data(), s.weighted ? s.w.data() : nullptr, s.x.size(), fits.line,
                               fits.parabola, by_line, by_parabola);
            const double exp = static_cast<std::ptrdiff_t>(k) == train ? weigh.train : weigh.test;
            ks1 += core::bucket_ks(by_line) * exp;
            ks2 += core::bucket_ks(by_parabola) * exp;
            const core::Sides sides =
                core::side_weights(s.x.data(), s.weighted ? s.w.data() : nullptr, s.x.size(), turning);
            d += core::thinner_share(sides, s.total) * exp;
        }
    }
    draw_shuffle(n_fit);  // the gradient fit's shuffle
    draw_shuffle(n_fit);  // the parabola's
    if (!in.q_info.is_none()) in.q_info.attr("put")(in.x_dats[in.train_name].attr("name"));
    return suggestion(core::decide_shape(ks1, ks2, d, fits.line.coefficient(), fits.parabola.square()), turning);
}

}  // namespace

py::object x1_mono_suggest(const py::object& x_dats_given, const py::object& y_dats_given,
                           const py::object& w_dats_given,
                           const py::object& train_name, const py::object& spec_value, const py::object& is_cate,
                           const py::object& is_order, const py::object& no_wild_treat,
                           const py::object& order_list, const py::object& y_label, const py::object& q_info) {
    labels::require_spec_list(spec_value, "spec_value");
    if (equals_true(is_cate) && is_false(is_order)) return py::make_tuple(msg("Unorder cate"), py::none());
    require_data_mapping(x_dats_given, "x_dats", "column of the variable (a Series)");
    require_data_mapping(y_dats_given, "y_dats", "target (a Series)");
    require_weight_mapping(w_dats_given, "w_dats");
    require_training_target(y_dats_given, train_name, true, "y_dats");
    training_weights(w_dats_given, train_name, "w_dats");

    py::tuple stacked = dats_by_position(x_dats_given, y_dats_given, w_dats_given);
    py::object x_dats = stacked[0];
    const py::object y_dats = stacked[1], w_dats = stacked[2];
    // The values as numbers (booleans as 0 and 1), their infinite ones fitted
    // and scored as the finite extremes of their data set, where the outer
    // bins take them.
    if (!equals_true(is_cate) && py::isinstance<py::dict>(x_dats)) {
        py::dict finite;
        for (auto item : py::reinterpret_borrow<py::dict>(x_dats)) {
            const std::string what = "x_dats[" + py::repr(item.first).cast<std::string>() + "]";
            finite[item.first] =
                onto_finite_range(number_column(py::reinterpret_borrow<py::object>(item.second), what), spec_value,
                                  what);
        }
        x_dats = finite;
    }

    py::object pd = pandas();
    py::object to_series = service("to_series");

    // A data set's target or weights on the rows of its table (a Series by
    // row label, anything else by position); None stays None.
    auto on_rows = [&](const py::object& given, const py::object& k, const char* what, const char* series_name) {
        const py::object x = x_dats[k];
        const std::string key = py::repr(k).cast<std::string>();
        py::object lined = aligned_rows(given, x, std::string(what) + "[" + key + "]", "x_dats[" + key + "]");
        if (lined.is_none() || is_series(lined)) return lined;
        return pandas().attr("Series")(lined, "index"_a = x.attr("index"), "name"_a = series_name);
    };
    auto target_of = [&](const py::object& k) {
        py::object lined = on_rows(y_dats[k], k, "y_dats", "__y");
        py::object coded = recode_target(lined, y_label);
        if (!coded.is_none()) {
            const std::string what = "y_dats[" + py::repr(k).cast<std::string>() + "]";
            require_target(as_f64(coded, what), coded, what, kBinnedTarget);
        }
        return coded;
    };
    // A data set other than the training set that the weight mapping lacks
    // has no weights: each of its rows counts once.
    auto weights_of = [&](const py::object& k) {
        const bool weighted = !w_dats.is_none() && w_dats.contains(k);
        return on_rows(weighted ? py::object(w_dats[k]) : py::object(py::none()), k, "w_dats", "__w");
    };

    const bool cate = equals_true(is_cate);
    if (!cate && py::isinstance<py::dict>(x_dats) && own_services()) {
        std::optional<py::object> fast;
        // An error here the plain way meets again on the same data, and gives its own.
        quietly([&] { fast = suggestion_on_arrays({x_dats, train_name, spec_value, q_info, target_of, weights_of}); });
        if (fast) return *fast;
    }

    OneBlasThread one_thread;
    py::object x_train = x_dats[train_name];
    py::object y_train = to_series(target_of(train_name), "__y", x_train.attr("index"));
    py::object w_train = to_series(weights_of(train_name), "__w", x_train.attr("index"));

    py::object encoder = py::none();
    if (cate) {
        Coded coded = code_categories(x_train, is_order, spec_value, no_wild_treat, order_list, y_train, y_label,
                                      w_train, py::none());
        x_train = coded.codes;
        encoder = coded.encoder;
    }
    py::object x_ava_train = available(x_train, spec_value);
    if (cate) x_ava_train = x_ava_train.attr("astype")("float64");
    require_fitted_targets(x_ava_train, y_train, w_train, train_name, x_dats[train_name].attr("name"));

    py::tuple gradient = service("_get_gradient")(x_ava_train, y_train, w_train);
    py::tuple u_shape = service("_U_style_map")(x_ava_train, y_train, w_train);
    py::object clf1 = gradient[1], clf2 = u_shape[2];
    if (clf1.is_none() || clf2.is_none()) return py::make_tuple(msg("2046"), py::none());
    const double coef1 = gradient[0].cast<double>();
    const double a2 = u_shape[0].cast<double>();
    const double opt_point2 = u_shape[1].cast<double>();
    // The gradient model was fitted on one column under this name; it scores
    // every data set under the same name.
    py::object fit_column = column_name(x_ava_train);

    double ks1 = 0.0, ks2 = 0.0, d = 0.0;
    const SetWeights weigh = set_weights(static_cast<py::ssize_t>(py::len(x_dats)));
    py::object ks = service("KS");
    py::object np_round = numpy().attr("round");

    for (auto item : x_dats.attr("items")()) {
        py::tuple kv = py::reinterpret_borrow<py::tuple>(item);
        py::object k = kv[0], v = kv[1];
        noted(
            [&] {
                py::object x_tmp = cate ? encode_categories(v, encoder, service("_spec_None")(v, spec_value)) : v;
                py::object x_ava_tmp = available(x_tmp, spec_value);
                if (cate) x_ava_tmp = x_ava_tmp.attr("astype")("float64");
                if (distinct_count(x_ava_tmp) < 2) return;
                py::object rows = x_ava_tmp.attr("index");
                py::object x_ava_tmp2 = quadratic_table(x_ava_tmp);
                py::object y_tmp = target_of(k).attr("loc")[rows];
                py::object w_all = weights_of(k);
                py::object w_tmp = w_all.is_none() ? py::object(py::none()) : py::object(w_all.attr("loc")[rows]);
                py::object proba = clf1.attr("predict_proba")(one_column(x_ava_tmp, fit_column));
                py::object y_hat1 = np_round(
                    pd.attr("Series")(proba[py::make_tuple(py::slice(py::none(), py::none(), py::none()), 1)],
                                      "index"_a = rows),
                    2);
                py::object pred = clf2.attr("predict")(with_constant(x_ava_tmp2));
                py::object y_hat2 = np_round(
                    pd.attr("Series")(numpy().attr("asarray")(pred), "index"_a = rows, "name"_a = "score"), 2);
                const double exp = k.equal(train_name) ? weigh.train : weigh.test;
                ks1 += ks(y_tmp, y_hat1, w_tmp).cast<double>() * exp;
                ks2 += ks(y_tmp, y_hat2, w_tmp).cast<double>() * exp;
                const double total = w_tmp.is_none() ? static_cast<double>(py::len(x_tmp))
                                                     : w_all.attr("sum")().cast<double>();
                d += thinner_side(x_ava_tmp, w_tmp, total, opt_point2) * exp;
            },
            [&] { return msgf("1118", k, v.attr("name"), v.attr("value_counts")()); });
    }

    if (!q_info.is_none()) q_info.attr("put")(x_train.attr("name"));
    return suggestion(core::decide_shape(ks1, ks2, d, coef1, a2), opt_point2);
}

// ---------------------------------------------------------------- tables

py::object training_table(const SuggestSettings& s) {
    py::object train = data_set(s.X_dats, s.train_name, "X_dats");
    if (!is_mapping(s.X_dats)) return train;
    // Every data set is a table in which each variable (a column of the
    // training table) is one column.
    std::vector<std::pair<std::string, py::object>> tables;
    for (py::handle item : s.X_dats.attr("items")()) {
        tables.emplace_back("X_dats[" + py::repr(item[py::int_(0)]).cast<std::string>() + "]", item[py::int_(1)]);
        require_table(tables.back().second, tables.back().first.c_str());
    }
    py::object variables = train.attr("columns");
    for (const auto& [what, table] : tables) require_unique_columns(table, what, variables);
    // The fits need the training set's target, and its weights where
    // weights are given by data set.
    require_training_target(s.y_dats, s.train_name, true, "y_dats");
    training_weights(s.w_dats, s.train_name, "w_dats");
    return train;
}

void require_suggest_mappings(const SuggestSettings& s) {
    require_data_mapping(s.X_dats, "X_dats", "table of variables (a DataFrame)");
    require_data_mapping(s.y_dats, "y_dats", "target (a Series)");
    require_weight_mapping(s.w_dats, "w_dats");
    require_variable_mapping(s.spec_value, "spec_value");
    require_variable_mapping(s.order_cate_vars, "order_cate_vars");
    require_variable_mapping(s.no_wild_treat, "no_wild_treat", true);
}

py::tuple worker_args(const SuggestSettings& s, const py::object& column) {
    bool ordered = s.order_cate_vars.contains(column);
    bool cate = ordered || s.unorder_cate_vars.contains(column);
    py::object specials = s.spec_value.attr("get")(column, s.default_spec_value);
    py::object treat_map = s.no_wild_treat.is_none() ? py::object(py::dict()) : s.no_wild_treat;
    py::object treat = treat_map.attr("get")(column, s.default_no_wild_treat);
    py::object order_list = s.order_cate_vars.attr("get")(column);
    py::object slice = service("__i_dats")(s.X_dats, column);
    return py::make_tuple(slice, s.y_dats, s.w_dats, s.train_name, specials, py::bool_(cate), py::bool_(ordered), treat,
                          order_list, s.y_label);
}

namespace {

// Seconds that must have passed since the last segment of the progress line
// before another is written.
constexpr long kProgressInterval = 15;

py::dict mono_suggest(const SuggestSettings& s) {
    require_suggest_mappings(s);
    check_category_orders(s.order_cate_vars, "order_cate_vars", PyExc_TypeError);
    py::dict result;
    py::object train = training_table(s);
    py::object columns = train.attr("columns");
    require_y_label(s.y_label);
    require_call_weights(s.w_dats, "w_dats");
    require_spec_values(columns, s.spec_value, s.default_spec_value, "1047");
    ProgressLine progress(static_cast<py::ssize_t>(py::len(columns)), service("datetime"), kProgressInterval);
    progress.open();
    for (py::handle c : columns) {
        py::object column = py::reinterpret_borrow<py::object>(c);
        noted(
            [&] {
                py::tuple args = worker_args(s, column);
                result[column] = x1_mono_suggest(args[0], args[1], args[2], args[3], args[4], args[5], args[6],
                                                 args[7], args[8], args[9], py::none());
            },
            [&] { return msgf("1047", column); });
        progress.finished_one();
    }
    return result;
}

// The mappings the event-rate tables read, judged before any work: the
// suggestions by variable, and (where there is a variable to show) the
// statistics by data set, each a mapping by variable.
void require_event_rate_inputs(const py::object& mono_suggests, const py::object& bins_stats) {
    require_variable_mapping(mono_suggests, "mono_suggests");
    if (py::len(mono_suggests) == 0) return;
    if (!is_mapping(bins_stats)) raise(PyExc_TypeError, msgf("4987", py::type::handle_of(bins_stats).attr("__name__")));
    for (py::handle item : bins_stats.attr("items")()) {
        py::object by_variable = item[py::int_(1)];
        if (!is_mapping(by_variable))
            raise(PyExc_TypeError, msgf("4988", py::repr(item[py::int_(0)]),
                                        py::type::handle_of(by_variable).attr("__name__")));
    }
}

py::dict event_proba(const py::object& mono_suggests, const py::object& bins_stats) {
    require_event_rate_inputs(mono_suggests, bins_stats);
    py::object pd = pandas();
    py::object bins_text = msg("Bins");
    py::object rate_text = msg("Event rate");
    py::dict result;
    for (auto item : mono_suggests.attr("items")()) {
        py::object var = py::reinterpret_borrow<py::tuple>(item)[0];
        py::list parts;
        bool hashable = true;
        for (auto entry : bins_stats.attr("items")()) {
            py::tuple kv = py::reinterpret_borrow<py::tuple>(entry);
            py::object name = kv[0];
            py::object table = kv[1][var];
            if (!table.attr("columns").contains(rate_text)) continue;
            py::object pair = table[py::list(py::make_tuple(bins_text, rate_text))];
            py::dict rename;
            rename[rate_text] = name;
            pair = pair.attr("rename")("columns"_a = rename).attr("set_index")(bins_text);
            py::object col = pair[name];
            for (py::handle label : col.attr("index")) {
                if (PyObject_Hash(label.ptr()) == -1) {
                    drop_error_unless_interrupt();
                    hashable = false;
                }
            }
            parts.append(col);
        }
        if (hashable || parts.empty()) {
            result[var] = pd.attr("concat")(parts, "axis"_a = 1);
            continue;
        }
        // Combine bins are lists: align on their bin text, then give the
        // rows their labels back.
        py::dict label_of;
        py::list keyed;
        for (py::handle part : parts) {
            py::list keys;
            for (py::handle label : part.attr("index")) {
                py::object key = py::isinstance<py::list>(label) ? py::object(py::str(label))
                                                                 : py::reinterpret_borrow<py::object>(label);
                if (!label_of.contains(key)) label_of[key] = label;
                keys.append(key);
            }
            keyed.append(part.attr("set_axis")(keys));
        }
        py::object joined = pd.attr("concat")(keyed, "axis"_a = 1);
        py::list labels;
        for (py::handle key : joined.attr("index")) labels.append(label_of[key]);
        joined.attr("index") = pd.attr("Index")(labels, "dtype"_a = "object", "name"_a = bins_text);
        result[var] = joined;
    }
    return result;
}

}  // namespace

void register_mono(py::module_& m) {
    m.def("_get_gradient", &get_gradient, "x_ava"_a, "y"_a, "w"_a,
          "Logistic-regression gradient of y on x_ava: (coefficient, model), or (0, None).");
    m.def("_U_style_map", &u_style_map, "x_ava"_a, "y"_a, "w"_a,
          "Quadratic logit fit of y on x_ava: (a, turning point, result), or (0, None, None).");
    m.def("_x1MonoSuggest", &x1_mono_suggest, "x_dats"_a, "y_dats"_a, "w_dats"_a = py::none(),
          "train_name"_a = "train", "spec_value"_a = py::list(), "is_cate"_a = false, "is_order"_a = false,
          "no_wild_treat"_a = "M", "order_list"_a = py::none(), "y_label"_a = py::none(), "Q_info"_a = py::none(),
          "Monotonicity suggestion of one variable, fitted on the training set and judged over every data set.");
    m.def(
        "MonoSuggest",
        [](py::object X_dats, py::object y_dats, py::object w_dats, py::object train_name, py::object spec_value,
           py::object default_spec_value, py::object order_cate_vars, py::object unorder_cate_vars,
           py::object no_wild_treat, py::object default_no_wild_treat, py::object y_label) {
            return mono_suggest({X_dats, y_dats, w_dats, train_name, spec_value, default_spec_value, order_cate_vars,
                                 unorder_cate_vars, no_wild_treat, default_no_wild_treat, y_label});
        },
        "X_dats"_a, "y_dats"_a, "w_dats"_a = py::none(), "train_name"_a = "train", "spec_value"_a = py::dict(),
        "default_spec_value"_a = py::list(), "order_cate_vars"_a = py::dict(), "unorder_cate_vars"_a = py::dict(),
        "no_wild_treat"_a = py::none(), "default_no_wild_treat"_a = py::none(), "y_label"_a = py::none(),
        "Shape suggestion of every column of the training table X_dats[train_name], in column order: a\n"
        "dict variable -> suggestion. X_dats, y_dats and w_dats are mappings data name -> DataFrame,\n"
        "target and weights (w_dats may be None; it must hold the training set, None there counting\n"
        "each row once, and another data set it lacks counts each row once): a logistic fit on the\n"
        "variable and one on its square are made on the training set and scored by weighted KS on\n"
        "every data set; the U shape wins only when it beats the line by enough. A suggestion is\n"
        "('L+', 1) or ('L-', -1), ('Uu', 1, turning point) or ('Un', -1, turning point),\n"
        "(message, None) for an unordered categorical variable or when no\n"
        "model fits, or None when the deciding slope is exactly 0. The other arguments are FreqBin's. An\n"
        "error gets a note naming the variable.");
    m.def("MonoSuggest_EventProba", &event_proba, "mono_suggests"_a, "bins_stats"_a,
          "Event rates of the bins of every variable of mono_suggests: a dict variable -> DataFrame indexed\n"
          "by bin label, one column per data set of bins_stats (data name -> variable -> statistics table,\n"
          "as get_bins_stats makes them) that has event rates.");
}

}  // namespace quorvex::bins
