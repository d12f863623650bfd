// The points table (make_card) and scoring with it: one column
// (_get_col_score), a table (get_X_score) and one record (get_row_score).
//
// A value finds its row in a variable's table through its bin's text: a
// label's own text, a combine bin's list text; of two rows with one text the
// first gives the points. Numbers are matched to rows by the shared bin
// matcher with the codes set to table rows, so the outer intervals take the
// values beyond them (as widening would) without a value ever landing in
// another bin's row. Categories are looked up once per distinct value. The
// points are then gathered per row in core, without a Python call per row.
#include "Brevant/scoring.hpp"
#include "common/kinds.hpp"

#include <cmath>
#include <limits>
#include <unordered_map>

#include "common/bin_match.hpp"
#include "core/scoring.hpp"

namespace quorvex::brevant {

namespace {

py::module_* scoring_module = nullptr;  // Brevant, kept from load on

// A service bound on the module, looked up now so that a replacement counts.
py::object bound(const char* name) { return scoring_module->attr(name); }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------- arguments

py::str type_name(py::handle value) { return py::str(py::type::of(value).attr("__name__")); }

// A number given as a setting (texts are not numbers here).
double number_arg(const char* what, py::handle value) {
    if (!PyUnicode_Check(value.ptr()) && !PyBytes_Check(value.ptr())) {
        if (PyObject* f = PyNumber_Float(value.ptr())) {
            const double v = PyFloat_AS_DOUBLE(f);
            Py_DECREF(f);
            return v;
        }
        PyErr_Clear();
    }
    raise(PyExc_TypeError, msgf("3480", what, py::repr(value)));
}

double finite_arg(const char* what, py::handle value) {
    const double v = number_arg(what, value);
    if (!std::isfinite(v)) raise(PyExc_ValueError, msgf("3481", what, py::repr(value)));
    return v;
}

// Any number the interpreter's float() accepts (numbers and their texts).
double as_double(py::handle value) {
    PyObject* f = PyNumber_Float(value.ptr());
    if (!f) throw py::error_already_set();
    const double v = PyFloat_AS_DOUBLE(f);
    Py_DECREF(f);
    return v;
}

void check_card(py::handle card) {
    if (!is_mapping(card)) raise(PyExc_TypeError, msgf("3484", type_name(card)));
}

void check_err_handle(py::handle err_handle) {
    if (!PyCallable_Check(err_handle.ptr())) raise(PyExc_TypeError, msgf("3487", py::repr(err_handle)));
}

// ---------------------------------------------------------------- one variable's table

// A variable's table of a points table, read once: its bins and its points
// as floats, one per row.
struct VarTable {
    py::object table;
    py::object bins_key;
    py::object bins;             // the "Bins" column
    py::list cells;              // its bins, one per row
    std::vector<double> points;  // "Points", one per row

    static VarTable read(py::handle table) {
        VarTable t;
        t.table = py::reinterpret_borrow<py::object>(table);
        py::object points = t.table[msg("Points")];
        t.bins_key = msg("Bins");
        t.bins = t.table[t.bins_key];
        t.cells = t.bins.attr("tolist")();
        for (py::handle p : py::list(points.attr("tolist")())) t.points.push_back(as_double(p));
        return t;
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        out.reserve(py::len(cells));
        for (py::handle bin : cells) out.push_back(py::str(bin).cast<std::string>());
        return out;
    }

    // The points as err_handle is given them: a float Series on the table's index.
    py::object points_series() const {
        py::array_t<double> values(static_cast<py::ssize_t>(points.size()), points.data());
        return pandas().attr("Series")(values, "index"_a = table.attr("index"), "name"_a = msg("Points"));
    }

    // Points for a column that cannot be labelled: err_handle of the points.
    double column_fallback(py::handle err_handle) const { return as_double(err_handle(points_series())); }

    // Points for a value whose bin has no row: err_handle of the points,
    // rounded to the decimals that get_decimals gives for the smallest points.
    double value_fallback(py::handle err_handle) const {
        py::object chosen = err_handle(points_series());
        py::object places = bound("get_decimals")(py::float_(core::least(points)));
        return as_double(numpy().attr("around")(chosen, places));
    }

    bool categorical() const { return py::bool_(bound("is_cate_bins")(cells)); }
};

// ---------------------------------------------------------------- labelling a column

// The table rows of a column's values: a code per value, and per code slot
// (code + 1; slot 0 for negative codes) the row, -1 where there is none.
struct Rows {
    std::vector<std::int64_t> code;
    std::vector<std::int64_t> row_of_slot;
    bool slot0_used = false;

    bool needs_fallback() const {
        for (std::size_t s = 0; s < row_of_slot.size(); ++s)
            if (row_of_slot[s] < 0 && (s > 0 || slot0_used)) return true;
        return false;
    }
};

Rows numeric_rows(const VarTable& t, py::handle column) {
    ArrayF64 xa = as_f64(column, "the scored column");
    matching::MemberMap map = matching::MemberMap::from_bins(t.cells);
    const bool ascending = matching::order_members(map);
    const core::BinMatcher matcher = matching::matcher_of(map, core::first_rows(t.texts()), ascending,
                                                          matching::bound_type_of(column), true);
    Rows out;
    const auto n = static_cast<std::size_t>(xa.size());
    out.code.resize(n);
    {
        py::gil_scoped_release release;
        out.slot0_used = matcher.assign(xa.data(), n, out.code.data()) < n;
    }
    out.row_of_slot.push_back(-1);
    for (std::size_t r = 0; r < t.points.size(); ++r) out.row_of_slot.push_back(static_cast<std::int64_t>(r));
    return out;
}

Rows category_rows(const VarTable& t, py::handle column) {
    py::tuple made = pandas().attr("factorize")(column, "use_na_sentinel"_a = true);
    ArrayI64 ids = as_i64(made[0]);
    Rows out;
    out.code.assign(ids.data(), ids.data() + ids.size());

    std::unordered_map<std::string, std::int64_t> row_of_text;
    const std::vector<std::string> texts = t.texts();
    for (std::size_t r = 0; r < texts.size(); ++r) row_of_text.try_emplace(texts[r], static_cast<std::int64_t>(r));
    std::unordered_map<PyObject*, std::int64_t> row_of_bin;  // the bins are few objects
    auto row_of = [&](py::handle bin) {
        auto [at, fresh] = row_of_bin.try_emplace(bin.ptr(), -1);
        if (fresh) {
            auto found = row_of_text.find(py::str(bin).cast<std::string>());
            if (found != row_of_text.end()) at->second = found->second;
        }
        return at->second;
    };

    py::object lookup = bound("cate_to_cateBin");
    py::object uniques = made[1];
    py::object bins = lookup(uniques, t.bins);  // one bin per distinct value
    if (py::len(bins) != py::len(uniques)) raise(PyExc_ValueError, msgf("3489", py::len(uniques), py::len(bins)));
    out.row_of_slot.push_back(-1);
    for (py::handle bin : bins) out.row_of_slot.push_back(row_of(bin));
    for (std::size_t i = 0; i < out.code.size(); ++i) {
        if (out.code[i] >= 0) continue;
        // Missing values: one lookup, with the first of them as the column holds it.
        out.slot0_used = true;
        out.row_of_slot[0] = row_of(lookup(column.attr("iloc")[py::int_(i)], t.bins));
        break;
    }
    return out;
}

// Runs body; false when it raised an ordinary error, which is dropped.
template <class Body>
bool attempt(Body&& body) {
    try {
        body();
        return true;
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
    } catch (std::bad_alloc&) {
        throw;
    } catch (std::exception&) {
    }
    return false;
}

// The points of every value of a column into out[0..n), added to total when
// given. A column that cannot be labelled (text among numbers, a failing
// lookup) takes the column fallback on every row; a value whose bin has no
// row takes the value fallback.
void score_column(const VarTable& t, py::handle column, py::handle err_handle, double* out, double* total) {
    const auto n = static_cast<std::size_t>(py::len(column));
    Rows rows;
    const bool labelled = attempt([&] { rows = t.categorical() ? category_rows(t, column) : numeric_rows(t, column); });
    if (!labelled || rows.code.size() != n) {
        const double all = t.column_fallback(err_handle);
        py::gil_scoped_release release;
        core::fill_points(all, n, out, total);
        return;
    }
    const double fallback = rows.needs_fallback() ? t.value_fallback(err_handle) : kNaN;
    std::vector<double> slot_points;
    for (std::int64_t r : rows.row_of_slot) slot_points.push_back(r >= 0 ? t.points[static_cast<std::size_t>(r)] : fallback);
    py::gil_scoped_release release;
    core::add_points(rows.code, slot_points, out, total);
}

// ---------------------------------------------------------------- one record

bool is_sequence(py::handle v) {
    if (PyList_Check(v.ptr()) || PyTuple_Check(v.ptr()) || PyDict_Check(v.ptr()) || PyAnySet_Check(v.ptr())) return true;
    if (py::isinstance<py::array>(v)) return py::reinterpret_borrow<py::array>(v).ndim() > 0;
    return is_series(v) || is_frame(v) || py::isinstance(v, pandas().attr("Index"));
}

// A record's value as the matcher reads it; TypeError as for a column when it
// is no number. None and pandas' NA are missing.
double record_number(py::handle value) {
    if (PyFloat_Check(value.ptr())) return PyFloat_AS_DOUBLE(value.ptr());
    if (value.is_none() || value.is(pandas().attr("NA"))) return kNaN;
    py::list one;
    one.append(value);
    return as_f64(one, "the record's value").at(0);
}

// How a widened bound is written for a record's value: as a column of that
// one value would write it.
matching::BoundType record_bound_type(py::handle value) {
    if (PyFloat_Check(value.ptr())) return matching::BoundType::Float64;
    if (PyLong_Check(value.ptr())) {
        int overflow = 0;
        PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);  // numpy keeps ints beyond int64 as objects
        if (overflow == 0) return matching::BoundType::Int;
    }
    return matching::bound_type_of(numpy().attr("asarray")(value));
}

// The row of a record's number; widened outer intervals are written into the
// variable's table, row for row. Returns the record's bin and its row (-1 for
// a missing value no bin takes). KeyError for a number that no bin takes.
std::pair<py::object, std::int64_t> numeric_record(VarTable& t, py::handle value) {
    const double x = record_number(value);
    matching::MemberMap map = matching::MemberMap::from_bins(t.cells);
    const matching::BoundType type = record_bound_type(value);
    const bool changed = matching::widen(map, core::scan_column(&x, 1, map.specials().numbers).free, type);
    const bool ascending = matching::order_members(map);

    // One bin per row, each widened label in its own row.
    py::list widened;
    std::vector<std::string> texts;
    for (const py::object& bin : map.bins) {
        widened.append(bin);
        texts.push_back(py::str(bin).cast<std::string>());
    }
    const core::BinMatcher matcher = matching::matcher_of(map, core::first_rows(texts), ascending, type);
    const std::int64_t row = matcher.code_of(x);
    if (row == core::kNoBin && !std::isnan(x))
        raise(PyExc_KeyError, msgf("3001", py::str(value), py::repr(map.bin_list())));
    if (changed) {
        t.table.attr("__setitem__")(t.bins_key, pandas().attr("Series")(widened, "index"_a = t.table.attr("index"),
                                                                       "dtype"_a = "object"));
        t.cells = widened;
    }
    if (row == core::kNoBin) return {py::str("{None}"), -1};
    return {widened[static_cast<std::size_t>(row)], row};
}

double record_points(VarTable& t, py::handle name, py::handle value, py::handle err_handle) {
    py::object bin;
    std::int64_t row = -1;
    if (t.categorical()) {
        bin = bound("cate_to_cateBin")(value, t.bins);
        const std::string text = py::str(bin).cast<std::string>();
        const std::vector<std::string> texts = t.texts();
        for (std::size_t r = 0; r < texts.size() && row < 0; ++r)
            if (texts[r] == text) row = static_cast<std::int64_t>(r);
    } else {
        std::tie(bin, row) = numeric_record(t, value);
    }
    if (row >= 0) return t.points[static_cast<std::size_t>(row)];
    py::print(msgf("1156", name, bin, t.table, value));
    return t.value_fallback(err_handle);
}

// ---------------------------------------------------------------- module functions

py::dict make_card(py::object base_points, py::object base_event_rate, py::object pdo, py::object clf,
                   py::object bins_stat) {
    const double points0 = finite_arg("base_points", base_points);
    const double rate = number_arg("base_event_rate", base_event_rate);
    if (!(rate > 0 && rate < 1)) raise(PyExc_ValueError, msgf("3482", py::repr(base_event_rate)));
    const double halving = finite_arg("pdo", pdo);
    py::object intercept = clf.attr("intercept_");
    py::object coef = clf.attr("coef_");
    if (!is_series(coef)) raise(PyExc_TypeError, msgf("3483", type_name(coef)));
    const core::PointsScale scale = core::points_scale(points0, rate, halving, number_arg("clf.intercept_", intercept));

    py::list names = coef.attr("index").attr("tolist")();
    py::list coefs = coef.attr("tolist")();
    const double share = scale.base / static_cast<double>(py::len(names));
    py::object bins_key = msg("Bins"), points_key = msg("Points");
    py::list taken_cols;
    taken_cols.append(bins_key);
    taken_cols.append(py::str("woe"));
    py::dict card;
    for (std::size_t k = 0; k < py::len(names); ++k) {
        py::object stat = bins_stat[names[k]];
        py::object taken = stat[taken_cols];
        ArrayF64 woe = as_f64(taken[py::str("woe")]);
        py::array_t<double> points(woe.size());
        core::bin_points({woe.data(), static_cast<std::size_t>(woe.size())}, as_double(coefs[k]), scale.factor, share,
                         {points.mutable_data(), static_cast<std::size_t>(points.size())});
        py::dict columns;
        columns[bins_key] = taken[bins_key].attr("to_numpy")("dtype"_a = "object");
        columns[points_key] = points;
        card[names[k]] = pandas().attr("DataFrame")(columns, "index"_a = stat.attr("index"));
    }
    return card;
}

py::object get_col_score(py::object card, py::object col_data, py::object name, py::object err_handle) {
    check_card(card);
    check_err_handle(err_handle);
    py::object column = is_series(col_data) ? col_data : pandas().attr("Series")(col_data);
    if (name.is_none()) name = column.attr("name");
    const VarTable t = VarTable::read(card[name]);
    py::array_t<double> out(static_cast<py::ssize_t>(py::len(column)));
    score_column(t, column, err_handle, out.mutable_data(), nullptr);
    return pandas().attr("Series")(out, "index"_a = column.attr("index"), "name"_a = name, "copy"_a = false);
}

py::tuple get_X_score(py::object card, py::object X, py::object /*cores*/, py::object err_handle) {
    check_card(card);
    check_err_handle(err_handle);
    if (!is_frame(X)) raise(PyExc_TypeError, msgf("3485", type_name(X)));
    py::object columns = X.attr("columns");
    py::list labels = columns.attr("tolist")();
    py::list picked;
    for (std::size_t k = 0; k < py::len(labels); ++k)
        if (card.contains(labels[k])) picked.append(k);

    const auto n = static_cast<py::ssize_t>(py::len(X));
    const auto width = static_cast<py::ssize_t>(py::len(picked));
    py::array_t<double, py::array::f_style> scores(std::vector<py::ssize_t>{n, width});
    py::array_t<double> total(n);
    std::fill(total.mutable_data(), total.mutable_data() + n, 0.0);
    py::object all_rows = py::slice(py::none(), py::none(), py::none());
    for (py::ssize_t j = 0; j < width; ++j) {
        const py::size_t k = picked[static_cast<std::size_t>(j)].cast<py::size_t>();
        py::object column = X.attr("iloc")[py::make_tuple(all_rows, k)];
        const VarTable t = VarTable::read(card[labels[k]]);
        score_column(t, column, err_handle, scores.mutable_data() + j * n, total.mutable_data());
    }
    py::object pd = pandas();
    py::object frame = pd.attr("DataFrame")(scores, "index"_a = X.attr("index"), "columns"_a = columns.attr("take")(picked),
                                            "copy"_a = false);
    return py::make_tuple(frame, pd.attr("Series")(total, "index"_a = X.attr("index"), "copy"_a = false));
}

py::object get_row_score(py::object card, py::object row, py::object err_handle) {
    check_card(card);
    check_err_handle(err_handle);
    if (!is_mapping(row) && !is_series(row)) raise(PyExc_TypeError, msgf("3486", type_name(row)));
    double score = 0;
    bool scored = false;
    for (py::handle item : card.attr("items")()) {
        py::object name = item[py::int_(0)];
        VarTable t = VarTable::read(item[py::int_(1)]);
        py::object value = row[name];
        if (is_sequence(value)) raise(PyExc_ValueError, msgf("3488", name, py::repr(value)));
        score += record_points(t, name, value, err_handle);
        scored = true;
    }
    if (!scored) return py::int_(0);
    return py::float_(score);
}

}  // namespace

void register_scoring(py::module_& m) {
    if (!scoring_module) scoring_module = new py::module_(m);
    py::object np_min = numpy().attr("min");
    m.def("make_card", &make_card, "base_points"_a, "base_event_rate"_a, "pdo"_a, "clf"_a, "bins_stat"_a,
          "The points table of a fitted model clf (its intercept_ and coef_, a Series by variable, as a\n"
          "fitted LogisticReg of Wendrel has them) on WOE values under bins_stat (variable -> statistics\n"
          "table with 'Bins' and 'woe', as get_bins_stats makes them): a dict variable -> DataFrame of\n"
          "'Bins' and 'Points', one row per bin of the variable's statistics (same index), in the order\n"
          "of clf.coef_. The points of a bin are (-B * woe) * coef + (A - B * intercept_) / n, rounded to\n"
          "a whole number (halves to even), with B = pdo / ln 2 and\n"
          "A = base_points + B * ln(base_event_rate / (1 - base_event_rate)).");
    m.def("_get_col_score", &get_col_score, "card"_a, "col_data"_a, "name"_a = py::none(), "err_handle"_a = np_min,
          "The points of every value of one column under the table of `name` (default: the column's name).\n"
          "A value whose bin has no row gets err_handle of the points, rounded; a column that cannot be\n"
          "labelled gets err_handle of the points on every row. The points table is left unchanged.");
    m.def("get_X_score", &get_X_score, "card"_a, "X"_a, "cores"_a = py::none(), "err_handle"_a = np_min,
          "Scores the columns of the DataFrame X that the points table `card` (variable -> table of 'Bins'\n"
          "and 'Points') names, in X's order: returns (scores, total_scores), a DataFrame of the points\n"
          "per variable on X's rows and the Series of their row sums. A value whose bin has no row gets\n"
          "err_handle (a function of the variable's points, numpy's min by default), rounded; a column\n"
          "that cannot be labelled gets it on every row. `cores` is accepted and unused. The points table\n"
          "is left unchanged.");
    m.def("get_row_score", &get_row_score, "card"_a, "row"_a, "err_handle"_a = np_min,
          "The total score (a number) of one record, a mapping variable -> value, under the points table\n"
          "`card` (variable -> table of 'Bins' and 'Points'). Outer intervals widened to the record's values\n"
          "are written into the points table; a bin without a row prints a notice and gets err_handle of the\n"
          "variable's points (numpy's min by default), rounded.");
}

}  // namespace quorvex::brevant
