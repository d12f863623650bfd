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
//
// Record scoring keeps what it reads of a points table (its matchers, its
// points) between calls, for as long as the table provably holds the same
// bins and points; see "records, kept between calls" below.
#include "Brevant/scoring.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>

#include "Brevant/brevant.hpp"
#include "common/bin_match.hpp"
#include "common/cate_match.hpp"
#include "common/frame_watch.hpp"
#include "common/kinds.hpp"
#include "common/labels.hpp"
#include "common/originals.hpp"
#include "core/scoring.hpp"
#include "flows/flows.hpp"

namespace quorvex::brevant {

namespace {

// The services the matching done here stands in for, as Brevant bound them
// at load: each is taken over only while the module still binds it.
const Originals* matching = nullptr;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------- arguments

py::str type_name(py::handle value) { return py::str(py::type::of(value).attr("__name__")); }

// Any number the interpreter's float() accepts (numbers and their texts).
double as_double(py::handle value) {
    PyObject* f = PyNumber_Float(value.ptr());
    if (!f) throw py::error_already_set();
    const double v = PyFloat_AS_DOUBLE(f);
    Py_DECREF(f);
    return v;
}

void check_card(py::handle card) {
    if (!PyDict_CheckExact(card.ptr()) && !is_mapping(card)) raise(PyExc_TypeError, msgf("3484", type_name(card)));
}

void check_err_handle(py::handle err_handle) {
    if (!PyCallable_Check(err_handle.ptr())) raise(PyExc_TypeError, msgf("3487", py::repr(err_handle)));
}

// A number as interval bins read it: ints, floats and bools, missing values
// as NaN. Anything else (text above all) is a TypeError naming the variable
// and the value.
bool is_number_or_missing(py::handle value) {
    PyObject* p = value.ptr();
    if (PyFloat_Check(p) || PyLong_Check(p) || p == Py_None) return true;
    if (PyUnicode_Check(p) || PyBytes_Check(p)) return false;
    try {
        py::list one;
        one.append(value);
        as_f64(one);
        return true;
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TypeError)) throw;
        return false;
    }
}

[[noreturn]] void raise_not_a_number(py::handle name, py::handle value) {
    raise(PyExc_TypeError, msgf("3930", name, py::repr(value)));
}

// The numbers of a column for interval bins; TypeError naming the variable
// and the first value that is no number.
ArrayF64 column_numbers(py::handle column, py::handle name) {
    try {
        return as_f64(column, "the scored column");
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TypeError)) throw;
        py::list values = column.attr("tolist")();
        for (py::handle v : values)
            if (!is_number_or_missing(v)) raise_not_a_number(name, v);
        throw;
    }
}

// ---------------------------------------------------------------- one variable's table

// A variable's table of a points table, read once: its bins and its points
// as floats, one per row.
struct VarTable {
    py::object name;
    py::object table;
    py::object bins_key;
    py::object bins;             // the "Bins" column
    py::list cells;              // its bins, one per row
    std::vector<double> points;  // "Points", one per row

    // ValueError naming the variable and the bin for missing points.
    static VarTable read(py::handle name, py::handle table) {
        VarTable t;
        t.name = py::reinterpret_borrow<py::object>(name);
        t.table = py::reinterpret_borrow<py::object>(table);
        // A column the table lacks, or points that are no number, keep their
        // own error, noted with the variable and the column.
        auto column = [&](py::object key, auto&& body) {
            return noted(body, [&] { return msgf("3936", py::repr(t.name), py::repr(key)); });
        };
        py::object points_key = msg("Points");
        py::object points = column(points_key, [&] { return py::object(t.table[points_key]); });
        t.bins_key = msg("Bins");
        t.bins = column(t.bins_key, [&] { return py::object(t.table[t.bins_key]); });
        t.cells = t.bins.attr("tolist")();
        matching::require_sound_bins(t.cells, py::repr(t.name));
        column(points_key, [&] {
            for (py::handle p : py::list(points.attr("tolist")())) t.points.push_back(as_double(p));
        });
        for (std::size_t r = 0; r < t.points.size(); ++r) {
            if (std::isfinite(t.points[r])) continue;
            py::object bin = r < py::len(t.cells) ? py::object(t.cells[r]) : py::object(py::none());
            if (std::isnan(t.points[r])) raise(PyExc_ValueError, msgf("3931", t.name, py::str(bin)));
            raise(PyExc_ValueError, msgf("4941", t.name, py::str(bin), py::float_(t.points[r])));
        }
        return t;
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        out.reserve(py::len(cells));
        for (py::handle bin : cells) out.push_back(py::str(bin).cast<std::string>());
        return out;
    }

    // The first row whose bin text is `text`, or -1.
    std::int64_t row_of_text(const std::string& text) const {
        std::int64_t r = 0;
        for (py::handle bin : cells) {
            if (py::str(bin).cast<std::string>() == text) return r;
            ++r;
        }
        return -1;
    }

    // The points as err_handle is given them: a float Series on the table's index.
    py::object points_series() const {
        py::array_t<double> values(static_cast<py::ssize_t>(points.size()), points.data());
        return pandas().attr("Series")(values, "index"_a = table.attr("index"), "name"_a = msg("Points"));
    }

    // err_handle of the points: one number (texts are none); TypeError
    // naming the argument and the variable otherwise.
    py::object chosen_points(py::handle err_handle) const {
        py::object chosen = err_handle(points_series());
        PyObject* p = chosen.ptr();
        if (!PyUnicode_Check(p) && !PyBytes_Check(p)) {
            if (PyObject* f = PyNumber_Float(p)) {
                Py_DECREF(f);
                return chosen;
            }
            drop_error_unless_interrupt();
        }
        raise(PyExc_TypeError, msgf("4203", name, py::repr(chosen)));
    }

    // Points for a column that cannot be labelled: err_handle of the points.
    double column_fallback(py::handle err_handle) const { return as_double(chosen_points(err_handle)); }

    // Points for a value whose bin has no row: err_handle of the points,
    // rounded to the decimals that get_decimals gives for the smallest points.
    double value_fallback(py::handle err_handle) const {
        py::object chosen = chosen_points(err_handle);
        py::object places = service("get_decimals")(py::float_(core::least(points)));
        return as_double(numpy().attr("around")(chosen, places));
    }

    bool categorical() const { return py::bool_(service("is_cate_bins")(cells)); }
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

// Rows whose codes are table rows (-1: none).
Rows rows_by_row(std::vector<std::int64_t> code, std::size_t table_rows) {
    Rows out;
    out.code = std::move(code);
    out.slot0_used = std::any_of(out.code.begin(), out.code.end(), [](std::int64_t c) { return c < 0; });
    out.row_of_slot.push_back(-1);
    for (std::size_t r = 0; r < table_rows; ++r) out.row_of_slot.push_back(static_cast<std::int64_t>(r));
    return out;
}

// An integer column's values exactly (int64, its missing rows flagged),
// which doubles cannot tell apart beyond 2**53, and a column of numbers held
// as objects read row by row as Python compares them (mixed_column: floats
// alone come back as a float column); nullopt for any other column, and for
// whole numbers beyond int64, which are read as doubles.
std::optional<matching::Column> whole_numbers(py::handle column) {
    try {
        if (matching::bound_type_of(column) != matching::BoundType::Int)
            return matching::mixed_column(column, "the scored column");
        return matching::read_column(column, "the scored column");
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_OverflowError)) throw;
        return std::nullopt;
    }
}

// The rows of a column's numbers: `whole` when the column holds integers
// (whole_numbers), else its doubles `xa`.
Rows numeric_rows(const VarTable& t, py::handle column, const std::optional<matching::Column>& whole,
                  const std::optional<ArrayF64>& xa) {
    matching::MemberMap map = matching::MemberMap::from_bins(t.cells);
    const bool ascending = matching::order_members(map);
    const std::vector<std::int64_t> rows = core::first_rows(t.texts());
    std::vector<std::int64_t> code;
    if (whole) {
        const core::BinMatcher matcher = matching::whole_matcher_of(map, rows, ascending, true);
        std::optional<core::BinMatcher<double>> real;
        if (whole->mixed()) real.emplace(matching::matcher_of(map, rows, ascending, whole->type, true));
        code.resize(whole->size());
        py::gil_scoped_release release;
        matching::assign_codes(*whole, real ? &*real : nullptr, &matcher, code.data());
    } else {
        const core::BinMatcher matcher =
            matching::matcher_of(map, rows, ascending, matching::bound_type_of(column), true);
        code.resize(static_cast<std::size_t>(xa->size()));
        py::gil_scoped_release release;
        matcher.assign(xa->data(), code.size(), code.data());
    }
    return rows_by_row(std::move(code), t.points.size());
}

// The bins a cutter of the user's own returned, put on the rows of the table
// they stand for: a bin whose text is a row's takes the first such row not
// yet taken; the others (widened bins) take the rows left, both in the order
// of their sort keys; a bin left over (the "{None}" added for missing values)
// takes none. Gives the row of each returned bin's text.
std::unordered_map<std::string, std::int64_t> rows_of_returned(const std::vector<std::string>& row_texts,
                                                               const py::list& cells, const py::list& returned,
                                                               std::vector<py::object>* placed) {
    std::unordered_map<std::string, std::vector<std::int64_t>> free_rows;
    for (std::size_t r = 0; r < row_texts.size(); ++r) free_rows[row_texts[r]].push_back(static_cast<std::int64_t>(r));
    std::vector<bool> taken(row_texts.size(), false);
    std::unordered_map<std::string, std::int64_t> row_of;
    std::vector<std::size_t> others;
    for (std::size_t k = 0; k < py::len(returned); ++k) {
        const std::string text = py::str(returned[k]).cast<std::string>();
        auto& rows = free_rows[text];
        if (rows.empty()) {
            others.push_back(k);
            continue;
        }
        const std::int64_t r = rows.front();
        rows.erase(rows.begin());
        taken[static_cast<std::size_t>(r)] = true;
        row_of.try_emplace(text, r);
        if (placed) (*placed)[static_cast<std::size_t>(r)] = returned[k];
    }
    std::vector<std::size_t> left;
    for (std::size_t r = 0; r < taken.size(); ++r)
        if (!taken[r]) left.push_back(r);
    auto by_key = [](std::vector<std::size_t>& at, auto&& bin_at) {
        std::vector<core::SortKey> keys;
        for (std::size_t p : at) keys.push_back(labels::sort_key(bin_at(p)));
        std::vector<std::size_t> sorted;
        for (std::size_t q : labels::sorted_positions(keys, false)) sorted.push_back(at[q]);
        at = std::move(sorted);
    };
    by_key(others, [&](std::size_t k) { return py::object(returned[k]); });
    by_key(left, [&](std::size_t r) { return py::object(cells[r]); });
    for (std::size_t q = 0; q < std::min(others.size(), left.size()); ++q) {
        row_of.try_emplace(py::str(returned[others[q]]).cast<std::string>(), static_cast<std::int64_t>(left[q]));
        if (placed) (*placed)[left[q]] = returned[others[q]];
    }
    return row_of;
}

// The row of every label by its text (-1 for a text without a row).
std::vector<std::int64_t> rows_of_labels(py::handle labels, const std::unordered_map<std::string, std::int64_t>& row_of) {
    std::unordered_map<PyObject*, std::int64_t> row_of_label;  // labels that repeat are one object
    std::vector<std::int64_t> code;
    for (py::handle label : labels) {
        auto [at, fresh] = row_of_label.try_emplace(label.ptr(), -1);
        if (fresh) {
            auto found = row_of.find(py::str(label).cast<std::string>());
            if (found != row_of.end()) at->second = found->second;
        }
        code.push_back(at->second);
    }
    return code;
}

// The row of each text: the first row that has it.
std::unordered_map<std::string, std::int64_t> first_row_of_text(const std::vector<std::string>& texts) {
    std::unordered_map<std::string, std::int64_t> row_of;
    for (std::size_t r = 0; r < texts.size(); ++r) row_of.try_emplace(texts[r], static_cast<std::int64_t>(r));
    return row_of;
}

// A column cut by a cutter of the user's own: the row of every value's label,
// the widened bins on the rows they stand for; missing values the cutter
// gives a "{None}" of its own take no row, as on Cutter's own road.
Rows cut_rows_by_service(const VarTable& t, py::handle column) {
    py::object made = service("cut_by_bins")(column, t.bins);
    py::sequence parts = made;
    const std::vector<std::string> texts = t.texts();
    const auto row_of = py::bool_(parts[1]) ? rows_of_returned(texts, t.cells, py::list(parts[2]), nullptr)
                                            : first_row_of_text(texts);
    return rows_by_row(rows_of_labels(parts[0], row_of), t.points.size());
}

Rows category_rows(const VarTable& t, py::handle column) {
    const std::vector<std::int64_t> first = core::first_rows(t.texts());
    if (!matching->service_own("cate_to_cateBin")) {
        // A lookup of the user's own is asked for every value.
        py::object lookup = service("cate_to_cateBin");
        py::list labels;
        for (py::handle value : column) labels.append(lookup(value, t.bins));
        return rows_by_row(rows_of_labels(labels, first_row_of_text(t.texts())), t.points.size());
    }
    // Codes are positions among the bins, one per row of the table.
    matching::CategoryMatch found = matching::match_categories(column, t.bins, py::str("**"));
    Rows out;
    out.code = std::move(found.code);
    out.slot0_used = std::any_of(out.code.begin(), out.code.end(), [](std::int64_t c) { return c < 0; });
    out.row_of_slot.push_back(-1);
    for (std::int64_t r : first) out.row_of_slot.push_back(r);
    return out;
}

// The points of every value of a column into out[0..n), added to total when
// given. Text (or any value that is no number) where the bins are intervals
// is a TypeError naming the variable; a column that cannot be labelled
// otherwise (a failing lookup, a cutter of the user's own that fails or adds
// a bin) takes the column fallback on every row; a value whose bin has no row
// takes the value fallback.
void score_column(const VarTable& t, py::handle column, py::handle err_handle, double* out, double* total) {
    const auto n = static_cast<std::size_t>(py::len(column));
    std::optional<Rows> rows;
    std::optional<bool> categorical;
    bool labelled = quietly([&] { categorical = t.categorical(); });
    std::optional<matching::Column> whole;
    std::optional<ArrayF64> numbers;
    if (labelled && !*categorical) {
        whole = whole_numbers(column);
        if (whole && whole->type != matching::BoundType::Int && !whole->mixed()) {
            numbers = std::move(whole->real);  // floats held as objects, read in the same pass
            whole.reset();
        }
        if (!whole && !numbers) numbers = column_numbers(column, t.name);
    }
    if (labelled) {
        labelled = quietly([&] {
            if (*categorical) rows = category_rows(t, column);
            else if (matching->service_own("cut_by_bins")) rows = numeric_rows(t, column, whole, numbers);
            else rows = cut_rows_by_service(t, column);
        });
    }
    if (!labelled || !rows || rows->code.size() != n) {
        const double all = t.column_fallback(err_handle);
        py::gil_scoped_release release;
        core::fill_points(all, n, out, total);
        return;
    }
    const double fallback = rows->needs_fallback() ? t.value_fallback(err_handle) : kNaN;
    std::vector<double> slot_points;
    for (std::int64_t r : rows->row_of_slot) slot_points.push_back(r >= 0 ? t.points[static_cast<std::size_t>(r)] : fallback);
    py::gil_scoped_release release;
    core::add_points(rows->code, slot_points, out, total);
}

// ---------------------------------------------------------------- one record

bool is_sequence(py::handle v) {
    PyObject* p = v.ptr();
    if (PyFloat_CheckExact(p) || PyLong_CheckExact(p) || PyUnicode_CheckExact(p) || p == Py_None || PyBool_Check(p))
        return false;
    if (PyList_Check(p) || PyTuple_Check(p) || PyDict_Check(p) || PyAnySet_Check(p)) return true;
    if (py::isinstance<py::array>(v)) return py::reinterpret_borrow<py::array>(v).ndim() > 0;
    return is_series(v) || is_frame(v) || py::isinstance(v, pandas().attr("Index"));
}

// A record's value as the matcher reads it; TypeError naming the variable
// when it is no number. None and pandas' NA are missing.
double record_number(py::handle name, py::handle value) {
    if (PyFloat_Check(value.ptr())) return PyFloat_AS_DOUBLE(value.ptr());
    if (value.is_none() || value.is(pandas().attr("NA"))) return kNaN;
    if (!is_number_or_missing(value)) raise_not_a_number(name, value);
    py::list one;
    one.append(value);
    return as_f64(one, "the record's value").at(0);
}

// How a widened bound is written for a record's value: as a column of that
// one value would write it.
matching::BoundType record_bound_type(py::handle value) {
    // A float compared with a bound written as a whole number exactly, as
    // Python compares it (and as a column of objects holding it is).
    if (PyFloat_Check(value.ptr())) return matching::BoundType::Objects;
    if (PyLong_Check(value.ptr())) {
        int overflow = 0;
        PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);  // numpy keeps ints beyond int64 as objects
        if (overflow == 0) return matching::BoundType::Int;
    }
    return matching::bound_type_of(numpy().attr("asarray")(value));
}

// A record's integer exactly (a Python or numpy integer, a bool) when it
// lies within int64; nullopt for any other value.
std::optional<std::int64_t> record_whole(py::handle value) {
    PyObject* p = value.ptr();
    if (PyFloat_Check(p) || !PyIndex_Check(p)) return std::nullopt;
    PyObject* index = PyNumber_Index(p);
    if (!index) {
        drop_error_unless_interrupt();
        return std::nullopt;
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index, &overflow);
    Py_DECREF(index);
    if (overflow || (v == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return std::nullopt;
    }
    return static_cast<std::int64_t>(v);
}

// Writes a variable's bins, row for row, into its table of the points table.
void write_bins(VarTable& t, const py::list& bins) {
    t.table.attr("__setitem__")(t.bins_key,
                                pandas().attr("Series")(bins, "index"_a = t.table.attr("index"), "dtype"_a = "object"));
    t.cells = bins;
}

// The row of a record's number; widened outer intervals are written into the
// variable's table, row for row. Returns the record's bin and its row (-1 for
// a missing value no bin takes). KeyError for a number that no bin takes.
std::pair<py::object, std::int64_t> numeric_record(VarTable& t, py::handle value) {
    const double x = record_number(t.name, value);
    matching::MemberMap map = matching::MemberMap::from_bins(t.cells);
    const matching::BoundType type = record_bound_type(value);
    // An integer is matched and written exactly, as a column of it would be.
    const std::optional<std::int64_t> whole = record_whole(value);
    const bool changed = whole ? matching::widen(map, matching::whole_extremes(&*whole, nullptr, 1, map.specials()))
                               : matching::widen(map, core::scan_column(&x, 1, map.specials().numbers).free, type);
    const bool ascending = matching::order_members(map);

    // One bin per row, each widened label in its own row.
    py::list widened;
    std::vector<std::string> texts;
    for (const py::object& bin : map.bins) {
        widened.append(bin);
        texts.push_back(py::str(bin).cast<std::string>());
    }
    const std::int64_t row =
        whole ? matching::whole_matcher_of(map, core::first_rows(texts), ascending).code_of(*whole)
              : matching::matcher_of(map, core::first_rows(texts), ascending, type).code_of(x);
    if (row == core::kNoBin && !std::isnan(x))
        raise(PyExc_KeyError, msgf("3001", py::str(value), py::repr(map.bin_list())));
    if (changed) write_bins(t, widened);
    if (row == core::kNoBin) return {py::str("{None}"), -1};
    return {widened[static_cast<std::size_t>(row)], row};
}

// The same through a cutter of the user's own: the widened bins are written
// back on the rows they stand for (a "{None}" added for a missing value is
// not); the record's bin is the label of its value.
std::pair<py::object, std::int64_t> service_record(VarTable& t, py::handle value) {
    if (!is_number_or_missing(value)) raise_not_a_number(t.name, value);
    py::object made = service("cut_by_bins")(value, t.bins);
    py::sequence parts = made;
    py::object bin = parts[0].attr("__getitem__")(0);
    const std::string text = py::str(bin).cast<std::string>();
    if (!py::bool_(parts[1])) return {bin, t.row_of_text(text)};
    std::vector<py::object> placed;
    for (py::handle cell : t.cells) placed.push_back(py::reinterpret_borrow<py::object>(cell));
    const auto row_of = rows_of_returned(t.texts(), t.cells, py::list(parts[2]), &placed);
    py::list widened;
    for (const auto& cell : placed) widened.append(cell);
    write_bins(t, widened);
    auto found = row_of.find(text);
    return {bin, found == row_of.end() ? -1 : found->second};
}

// The points of one variable of a record, through the module's services.
double record_points(VarTable& t, py::handle value, py::handle err_handle) {
    py::object bin;
    std::int64_t row = -1;
    if (t.categorical()) {
        bin = service("cate_to_cateBin")(value, t.bins);
        row = t.row_of_text(py::str(bin).cast<std::string>());
    } else if (matching->service_own("cut_by_bins")) {
        std::tie(bin, row) = numeric_record(t, value);
    } else {
        std::tie(bin, row) = service_record(t, value);
    }
    if (row >= 0) return t.points[static_cast<std::size_t>(row)];
    py::print(msgf("1156", t.name, bin, t.table, value));
    return t.value_fallback(err_handle);
}

// ---------------------------------------------------------------- records, kept between calls
//
// A points table is a mapping of pandas tables that the user may change at
// any time: a new table, Bins or Points edited in place, a row added, a
// column renamed, a variable added or removed. Record scoring reads a
// variable's table into a matcher once and uses it again only while the
// table provably holds the Bins and Points that were read (common/
// frame_watch.hpp); a table that cannot be watched so is read afresh on every
// call, as is every variable while a service the matching stands in for is
// replaced.

// One variable read for record scoring.
struct RecordVar {
    FrameWatch snapshot;
    std::vector<double> points;
    bool categorical = false;

    // Numbers: the matcher of the bins as they stand (codes: rows), and what
    // tells a value that would widen an outer interval.
    std::optional<core::BinMatcher<double>> matcher;
    core::SpecialValues specials;
    bool ascending = true;
    std::optional<double> low_end, high_end;  // the first interval's "[" bound, the last's "]" bound

    // Categories: the walk over the bins and the row of each bin.
    std::optional<matching::CategoryBins> categories;
    std::vector<std::int64_t> row_of_bin;

    // The row of a value, or nullopt when it needs the plain reading (a
    // widening, a bin without a row, a value the matcher does not read).
    std::optional<std::int64_t> row_of(py::handle value) const {
        PyObject* p = value.ptr();
        if (categorical) {
            if (py::isinstance<py::array>(value)) return std::nullopt;
            std::int64_t bin = matching::CategoryBins::kNone;
            // An error here the plain lookup raises, with its note.
            if (!quietly([&] { bin = categories->of_value(value); })) return std::nullopt;
            if (bin < 0 || row_of_bin[static_cast<std::size_t>(bin)] < 0) return std::nullopt;
            return row_of_bin[static_cast<std::size_t>(bin)];
        }
        double x;
        if (PyFloat_Check(p)) {
            x = PyFloat_AS_DOUBLE(p);
        } else if (PyLong_Check(p)) {
            int overflow = 0;
            const long long whole = PyLong_AsLongLongAndOverflow(p, &overflow);
            if (whole == -1 && PyErr_Occurred()) throw py::error_already_set();
            // Below 2^53 a whole number compares with any bound as its double does.
            constexpr long long exact = 1LL << 53;
            if (overflow || whole >= exact || whole <= -exact) return std::nullopt;
            x = static_cast<double>(whole);
        } else if (p == Py_None) {
            x = kNaN;
        } else {
            return std::nullopt;
        }
        if (x == x && std::find(specials.numbers.begin(), specials.numbers.end(), x) == specials.numbers.end()) {
            if (low_end && (ascending ? x < *low_end : x > *low_end)) return std::nullopt;
            if (high_end && (ascending ? x > *high_end : x < *high_end)) return std::nullopt;
        }
        const std::int64_t row = matcher->code_of(x);
        if (row == core::kNoBin) return std::nullopt;
        return row;
    }

    // nullopt when the variable must be read afresh on every call.
    static std::optional<RecordVar> of(const VarTable& t, const py::object& points_key) {
        std::optional<FrameWatch> snapshot = FrameWatch::take(
            t.table, {{t.bins_key, FrameWatch::Cells::TextsOrTextLists}, {points_key, FrameWatch::Cells::Immutable}});
        if (!snapshot) return std::nullopt;
        RecordVar v;
        v.snapshot = std::move(*snapshot);
        v.points = t.points;
        v.categorical = t.categorical();
        const std::vector<std::int64_t> first = core::first_rows(t.texts());
        if (v.categorical) {
            v.categories.emplace(t.cells, py::str("**"));
            if (!v.categories->complete()) return std::nullopt;  // an element that is no label
            v.row_of_bin = first;
            return v;
        }
        matching::MemberMap map = matching::MemberMap::from_bins(t.cells);
        v.ascending = matching::order_members(map);
        // Floats, and whole numbers below 2**53, compared with the bounds as
        // Python compares them.
        v.matcher.emplace(matching::matcher_of(map, first, v.ascending, matching::BoundType::Objects));
        v.specials = map.specials();
        // The outer intervals that widening moves, as it finds them.
        if (const std::optional<core::OuterIntervals> outer = matching::outer_members(map, v.ascending)) {
            const std::string_view front = core::strip(map.texts[outer->first]);
            if (front.front() == '[') v.low_end = core::read_interval(front).first;
            const std::string_view back = core::strip(map.texts[outer->last]);
            if (back.back() == ']') v.high_end = core::read_interval(back).second;
        }
        return v;
    }
};

// What record scoring keeps of one points table.
struct CardCache {
    py::object card;
    py::object bins_key, points_key;  // the column names it was read with
    // By position in the card: the variable's name, and its reading (null:
    // read afresh on every call).
    std::vector<std::pair<py::object, std::shared_ptr<const RecordVar>>> vars;
};

// The few points tables scored last, the latest first.
std::vector<std::shared_ptr<CardCache>>* card_caches = nullptr;
constexpr std::size_t kCachedCards = 4;

std::shared_ptr<CardCache> cache_of(const py::object& card, const py::object& bins_key, const py::object& points_key) {
    if (!card_caches) card_caches = new std::vector<std::shared_ptr<CardCache>>();
    auto& all = *card_caches;
    auto it = std::find_if(all.begin(), all.end(), [&](const auto& c) { return c->card.is(card); });
    std::shared_ptr<CardCache> found;
    if (it != all.end()) {
        found = *it;
        all.erase(it);
    } else {
        found = std::make_shared<CardCache>();
        found->card = card;
    }
    if (!found->bins_key || !found->bins_key.equal(bins_key) || !found->points_key.equal(points_key)) {
        found->vars.clear();
        found->bins_key = bins_key;
        found->points_key = points_key;
    }
    all.insert(all.begin(), found);
    if (all.size() > kCachedCards) all.pop_back();
    return found;
}

[[noreturn]] void raise_record_lacks(const py::object& name) { raise(PyExc_KeyError, msgf("4944", py::repr(name))); }

// The value of a variable in a record; KeyError naming a variable of the
// points table that the record lacks.
py::object record_value(const py::object& row, const py::object& name) {
    py::object value;
    if (PyDict_CheckExact(row.ptr())) {
        PyObject* found = PyDict_GetItemWithError(row.ptr(), name.ptr());
        if (!found) {
            if (PyErr_Occurred()) throw py::error_already_set();
            raise_record_lacks(name);
        }
        value = py::reinterpret_borrow<py::object>(found);
    } else {
        try {
            value = row[name];
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_KeyError)) throw;
            raise_record_lacks(name);
        }
    }
    if (is_sequence(value)) raise(PyExc_ValueError, msgf("3488", name, py::repr(value)));
    return value;
}

// The points of variable k of the card for a record, through what the cache
// keeps of it while that still holds, else read afresh (and kept).
double cached_points(CardCache& cache, std::size_t k, const py::object& name, const py::object& table,
                     const py::object& row, py::handle err_handle) {
    std::shared_ptr<const RecordVar> var;
    if (k < cache.vars.size() && cache.vars[k].second && cache.vars[k].first.is(name) &&
        cache.vars[k].second->snapshot.holds(table.ptr()))
        var = cache.vars[k].second;
    if (!var) {
        VarTable t = VarTable::read(name, table);
        std::optional<RecordVar> read = RecordVar::of(t, cache.points_key);
        if (read) var = std::make_shared<const RecordVar>(std::move(*read));
        if (cache.vars.size() <= k) cache.vars.resize(k + 1);
        cache.vars[k] = {name, var};
        if (!var) return record_points(t, record_value(row, name), err_handle);
    }
    py::object value = record_value(row, name);
    if (std::optional<std::int64_t> at = var->row_of(value)) return var->points[static_cast<std::size_t>(*at)];
    // Widening, a bin without a row, an unusual value: the plain reading.
    VarTable t = VarTable::read(name, table);
    return record_points(t, value, err_handle);
}

// ---------------------------------------------------------------- module functions

// TypeError (text of `key`: the levels and the first label) for labels in
// a MultiIndex, even of one level: its labels are tuples, where each label
// must name one variable.
void require_flat_labels(const py::object& labels, const char* key) {
    if (!py::isinstance(labels, pandas().attr("MultiIndex"))) return;
    const auto levels = py::int_(labels.attr("nlevels")).cast<py::ssize_t>();
    py::object first = py::len(labels) > 0 ? py::object(labels[py::int_(0)]) : py::object(py::tuple());
    raise(PyExc_TypeError, msgf(key, levels, py::repr(first)));
}

// ValueError naming the first row whose total is infinite: the points of
// each bin are finite, so only a sum beyond the range of a number is (a NaN
// is what err_handle chose for a value no bin holds).
void require_finite_totals(const py::array_t<double>& total, const py::object& index) {
    const double* t = total.data();
    for (py::ssize_t r = 0; r < total.size(); ++r) {
        if (!std::isinf(t[r])) continue;
        raise(PyExc_ValueError, msgf("4946", "the row " + py::repr(index[py::int_(r)]).cast<std::string>(),
                                     py::float_(t[r])));
    }
}

py::dict make_card(py::object base_points, py::object base_event_rate, py::object pdo, py::object clf,
                   py::object bins_stat) {
    return flows::points_tables(base_points, base_event_rate, pdo, clf, bins_stat);
}

py::object get_col_score(py::object card, py::object col_data, py::object name, py::object err_handle) {
    check_card(card);
    check_err_handle(err_handle);
    py::object column = is_series(col_data) ? col_data : pandas().attr("Series")(col_data);
    if (name.is_none()) name = column.attr("name");
    const VarTable t = VarTable::read(name, card[name]);
    py::array_t<double> out(static_cast<py::ssize_t>(py::len(column)));
    score_column(t, column, err_handle, out.mutable_data(), nullptr);
    return pandas().attr("Series")(out, "index"_a = column.attr("index"), "name"_a = name, "copy"_a = false);
}

py::tuple get_X_score(py::object card, py::object X, py::object /*cores*/, py::object err_handle) {
    check_card(card);
    check_err_handle(err_handle);
    if (!is_frame(X)) raise(PyExc_TypeError, msgf("3485", type_name(X)));
    py::object columns = X.attr("columns");
    // Labels of several levels are tuples, which no variable of the points
    // table would match: every row would lose the points without a word.
    require_flat_labels(columns, "4942");
    py::list labels = columns.attr("tolist")();
    py::list picked;
    for (std::size_t k = 0; k < py::len(labels); ++k)
        if (card.contains(labels[k])) picked.append(k);
    // The scores keep to the columns X has; a variable of the card that X
    // lacks (a renamed column) would otherwise cost every row its points
    // without a word.
    py::list lacking;
    for (py::handle name : card)
        if (!columns.contains(name)) lacking.append(name);
    if (py::len(lacking) > 0) say(msgf("4790", lacking));
    // A variable is one column: a name that X repeats would count twice in the total.
    py::array_t<bool> repeated = columns.attr("duplicated")("keep"_a = false).attr("__array__")();
    for (py::handle k : picked) {
        const auto at = k.cast<py::ssize_t>();
        if (!repeated.at(at)) continue;
        py::object label = labels[static_cast<std::size_t>(at)];
        const auto times = py::int_(columns.attr("__eq__")(label).attr("sum")());
        raise(PyExc_ValueError, msgf("3932", times, py::repr(label)));
    }

    const auto n = static_cast<py::ssize_t>(py::len(X));
    const auto width = static_cast<py::ssize_t>(py::len(picked));
    py::array_t<double, py::array::f_style> scores(std::vector<py::ssize_t>{n, width});
    py::array_t<double> total(n);
    std::fill(total.mutable_data(), total.mutable_data() + n, 0.0);
    py::object all_rows = py::slice(py::none(), py::none(), py::none());
    for (py::ssize_t j = 0; j < width; ++j) {
        const py::size_t k = picked[static_cast<std::size_t>(j)].cast<py::size_t>();
        py::object column = X.attr("iloc")[py::make_tuple(all_rows, k)];
        const VarTable t = VarTable::read(labels[k], card[labels[k]]);
        score_column(t, column, err_handle, scores.mutable_data() + j * n, total.mutable_data());
    }
    require_finite_totals(total, X.attr("index"));
    py::object pd = pandas();
    py::object frame = pd.attr("DataFrame")(scores, "index"_a = X.attr("index"), "columns"_a = columns.attr("take")(picked),
                                            "copy"_a = false);
    return py::make_tuple(frame, pd.attr("Series")(total, "index"_a = X.attr("index"), "copy"_a = false));
}

py::object get_row_score(py::object card, py::object row, py::object err_handle) {
    check_card(card);
    check_err_handle(err_handle);
    if (!PyDict_CheckExact(row.ptr()) && !is_mapping(row) && !is_series(row))
        raise(PyExc_TypeError, msgf("3486", type_name(row)));
    if (is_series(row)) require_flat_labels(row.attr("index"), "4943");
    // The variables in the card's order, as they stand now.
    std::vector<std::pair<py::object, py::object>> items;
    if (PyDict_CheckExact(card.ptr())) {
        PyObject *key, *table;
        Py_ssize_t at = 0;
        while (PyDict_Next(card.ptr(), &at, &key, &table))
            items.emplace_back(py::reinterpret_borrow<py::object>(key), py::reinterpret_borrow<py::object>(table));
    } else {
        for (py::handle item : card.attr("items")()) items.emplace_back(item[py::int_(0)], item[py::int_(1)]);
    }
    if (items.empty()) return py::int_(0);

    double score = 0;
    if (matching->still_own()) {
        std::shared_ptr<CardCache> cache = cache_of(card, msg("Bins"), msg("Points"));
        for (std::size_t k = 0; k < items.size(); ++k)
            score += cached_points(*cache, k, items[k].first, items[k].second, row, err_handle);
    } else {
        for (const auto& [name, table] : items) {
            VarTable t = VarTable::read(name, table);
            score += record_points(t, record_value(row, name), err_handle);
        }
    }
    if (std::isinf(score)) raise(PyExc_ValueError, msgf("4946", "the record", py::float_(score)));
    return py::float_(score);
}

}  // namespace

void register_scoring(py::module_& m) {
    if (!matching)
        matching = new Originals({{"quorvex.Brevant", "cut_by_bins"},
                                  {"quorvex.Brevant", "cate_to_cateBin"},
                                  {"quorvex.Brevant", "is_cate_bins"}});
    py::object np_min = numpy().attr("min");
    m.def("make_card", &make_card, "base_points"_a, "base_event_rate"_a, "pdo"_a, "clf"_a, "bins_stat"_a,
          "The points table of a fitted model clf (its intercept_ and coef_, a Series by variable, as a\n"
          "fitted LogisticReg of Wendrel has them) on WOE values under bins_stat (variable -> statistics\n"
          "table with 'Bins' and 'woe', as get_bins_stats makes them): a dict variable -> DataFrame of\n"
          "'Bins' and 'Points', one row per bin of the variable's statistics (same index), in the order\n"
          "of clf.coef_. The points of a bin are (-B * woe) * coef + (A - B * intercept_) / n, rounded to\n"
          "a whole number (halves to even), with B = pdo / ln 2 and\n"
          "A = base_points + B * ln(base_event_rate / (1 - base_event_rate)). Coefficients and the intercept\n"
          "must be finite numbers, and so must every bin's points: a pdo so large that they overflow, or a\n"
          "woe that is not finite, is a ValueError naming the variable, the bin and pdo.");
    m.def("_get_col_score", &get_col_score, "card"_a, "col_data"_a, "name"_a = py::none(), "err_handle"_a = np_min,
          "The points of every value of one column under the table of `name` (default: the column's name).\n"
          "A value whose bin has no row gets err_handle of the points, rounded; a column that cannot be\n"
          "labelled gets err_handle of the points on every row; text where the bins are intervals of\n"
          "numbers is a TypeError. The points table is left unchanged.");
    m.def("get_X_score", &get_X_score, "card"_a, "X"_a, "cores"_a = py::none(), "err_handle"_a = np_min,
          "Scores the columns of the DataFrame X that the points table `card` (variable -> table of 'Bins'\n"
          "and 'Points') names, in X's order: returns (scores, total_scores), a DataFrame of the points\n"
          "per variable on X's rows and the Series of their row sums. A value whose bin has no row gets\n"
          "err_handle (a function of the variable's points, numpy's min by default), rounded; a column\n"
          "that cannot be labelled gets it on every row. `cores` is accepted and unused. The points table\n"
          "is left unchanged. Variables of `card` that X lacks are not scored; one console line names\n"
          "them. Text where the bins are intervals of numbers, points that are missing or not finite, a\n"
          "variable X holds twice and column labels of several levels (a MultiIndex) are refused.");
    m.def("get_row_score", &get_row_score, "card"_a, "row"_a, "err_handle"_a = np_min,
          "The total score (a number) of one record, a mapping variable -> value, under the points table\n"
          "`card` (variable -> table of 'Bins' and 'Points'). Outer intervals widened to the record's values\n"
          "are written into the points table; a bin without a row prints a notice and gets err_handle of the\n"
          "variable's points (numpy's min by default), rounded. A record that lacks a variable of the points\n"
          "table is a KeyError naming it.");
}

}  // namespace quorvex::brevant
