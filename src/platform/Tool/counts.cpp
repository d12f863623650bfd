// Weighted value counts of a column, and weighted event rates per value.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "common/counts.hpp"
#include "common/target.hpp"
#include "common/toolkit.hpp"
#include "core/tally.hpp"
#include "platform/Tool/tool.hpp"

namespace quorvex::tool {

namespace {

// Bools held as objects count as 0 and 1 but keep their labels: the groups of
// 0 and of 1 (`labels` of the tally t of `read` from s) are each shown by
// their first int or bool, as pandas shows the first of equal values, so a
// bool there is shown as the bool it is, Python's or numpy's; a float of the
// same value gives way to it as to an int. A row without a weight (w[i] NaN,
// w given) shows nothing, as it counts nowhere.
void show_bools(py::array& labels, const core::MixedTally& t, py::handle s, const ObjectNumbers& read,
                const double* w) {
    const std::vector<double>& values = t.groups.values;
    std::ptrdiff_t group[2] = {-1, -1};
    for (std::int64_t v = 0; v < 2; ++v) {
        const auto k = std::lower_bound(values.begin(), values.end(), static_cast<double>(v)) - values.begin();
        const auto at = static_cast<std::size_t>(k);
        if (at < values.size() && t.shown_whole[at] && t.whole[at] == v) group[v] = k;
    }
    int left = (group[0] >= 0) + (group[1] >= 0);
    if (left == 0) return;
    const py::array cells = object_cells(s).value();
    auto* const* cell_at = static_cast<PyObject* const*>(cells.data());
    const std::int64_t* whole = read.whole.data();
    const std::uint8_t* not_whole = read.not_whole.data();
    py::object boolean = numpy().attr("bool_");
    auto** slot = static_cast<PyObject**>(labels.mutable_data());
    const auto n = static_cast<std::size_t>(read.whole.size());
    for (std::size_t i = 0; i < n && left > 0; ++i) {
        // The next row that holds an int, past the floats at once.
        const void* next = std::memchr(not_whole + i, 0, n - i);
        if (!next) break;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - not_whole);
        const std::int64_t v = whole[i];
        if (static_cast<std::uint64_t>(v) > 1 || group[v] < 0 || (w && std::isnan(w[i]))) continue;
        PyObject* cell = cell_at[i];
        if (PyBool_Check(cell) || py::isinstance(cell, boolean)) {
            PyObject* was = slot[group[v]];
            slot[group[v]] = Py_NewRef(cell);
            Py_XDECREF(was);
        }
        group[v] = -1;
        --left;
    }
}

// Counts and shares of the distinct values; numeric columns are counted in
// core, other columns (texts, categories, mixed objects) through pandas.
py::tuple value_counts_weight(py::object x, py::object weight) {
    py::object s = as_series(x);
    const auto n = static_cast<std::size_t>(py::len(s));
    ArrayF64 w = row_weights(weight, s);
    const double* wp = weight.is_none() ? nullptr : w.data();
    py::object dtype = s.attr("dtype");
    const DtypeKind kind = dtype_kind(dtype);
    // Nullable integers holding missing values are counted as floats.
    const bool whole = kind.in("iu") && !py::bool_(s.attr("hasnans"));
    // numpy's own native float64: its tally is the counts as they stand; any
    // other float dtype has its values put back into its own dtype.
    const bool plain_float = kind.numpy && dtype.equal(py::dtype::of<double>());
    py::object pd = pandas(), np = numpy();
    py::object counts;
    double total = 0;
    if (whole) {
        ArrayI64 v = as_i64(s, "x");
        core::Tally<std::int64_t> c;
        {
            py::gil_scoped_release release;
            c = core::tally(v.data(), wp, n);
        }
        return tally_series(c, s.attr("name"));
    } else if (kind.in("fiu")) {
        // Unsigned values beyond int64 would be counted as the floats they round to.
        require_int64_range(s, "x");
        ArrayF64 v = as_f64(s, "x");
        core::Tally<double> c;
        {
            py::gil_scoped_release release;
            c = core::tally(v.data(), wp, n);
        }
        if (plain_float) return tally_series(c, s.attr("name"));
        if (c.has_missing) {
            c.values.push_back(std::numeric_limits<double>::quiet_NaN());
            c.sums.push_back(c.missing_sum);
        }
        py::array_t<double> idx(static_cast<py::ssize_t>(c.values.size()), c.values.data());
        py::array_t<double> sums(static_cast<py::ssize_t>(c.sums.size()), c.sums.data());
        py::object index = pd.attr("Index")(idx, "name"_a = s.attr("name"));
        index = index.attr("astype")(dtype);
        counts = pd.attr("Series")(sums, "index"_a = index);
        total = c.total;
    } else {
        // Ints among floats held as objects, counted as Python compares them
        // (an int beyond int64 refused as the unsigned ones above).
        if (kind.letter == 'O') {
            const std::optional<ObjectNumbers> read = object_numbers(s, "x");
            if (read && read->whole_rows > 0) {
                core::MixedTally t = tally_objects(*read, wp);
                py::array labels = mixed_values(t, true);
                show_bools(labels, t, s, *read, wp);
                return tally_series(t, s.attr("name"), labels);
            }
        }
        // Whole numbers held as objects beyond int64, as the unsigned ones above.
        require_int64_range(s, "x");
        py::object ws = pd.attr("Series")(w, "index"_a = s.attr("index"));
        // A row without a weight counts nowhere, as in the numeric columns.
        py::object weighed = ws.attr("notna")();
        if (!py::bool_(weighed.attr("all")())) {
            ws = ws[weighed];
            s = s[weighed];
        }
        counts = grouped(ws, s);
        total = py::float_(ws.attr("sum")());
    }
    py::object shares = counts.attr("__truediv__")(total);
    return py::make_tuple(counts, shares);
}

// One row per distinct value of x: weighted count, weighted events and the
// weighted event rate, the event being y_label["event"] (1 by default).
py::object value_counts_weight_y(py::object x, py::object y, py::object y_label, py::object weight) {
    if (y.is_none()) raise(PyExc_ValueError, msg("3003"));
    require_y_label(y_label);
    py::object s = as_series(x);
    py::object pd = pandas();
    py::object event = y_label.is_none() ? py::object(py::int_(1)) : py::object(y_label["event"]);
    py::object ys = as_series(aligned_rows(y, s, "y", "x"));
    ArrayF64 w = row_weights(weight, s);
    py::object ws = pd.attr("Series")(w, "index"_a = s.attr("index"));
    py::object is_event = numpy().attr("asarray")(ys.attr("eq")(event), "dtype"_a = "float64");
    py::dict cols;
    cols[msg("Quantity")] = ws;
    cols[msg("Event")] = ws.attr("mul")(pd.attr("Series")(is_event, "index"_a = s.attr("index")));
    py::object table;
    const std::optional<ObjectNumbers> read =
        numpy_kind_in(s.attr("dtype"), "O") ? object_numbers(s, "x") : std::optional<ObjectNumbers>();
    if (read && read->whole_rows > 0) {
        // Ints among floats held as objects, grouped as Python compares
        // them. As the sums of the grouping below, a row without a weight
        // adds nothing but its value still has a row.
        const auto n = static_cast<std::size_t>(py::len(s));
        std::vector<double> all(n), events(n);
        const double* wv = w.data();
        const py::array_t<double> ev = is_event;
        for (std::size_t i = 0; i < n; ++i) {
            all[i] = std::isnan(wv[i]) ? 0.0 : wv[i];
            events[i] = all[i] * ev.data()[i];
        }
        core::MixedTally quantity = tally_objects(*read, all.data()), event = tally_objects(*read, events.data());
        py::array labels = mixed_values(quantity, true);
        show_bools(labels, quantity, s, *read, nullptr);
        py::object index =
            pd.attr("Index")(labels, "dtype"_a = "object", "name"_a = s.attr("name"), "copy"_a = false);
        auto column = [](core::MixedTally& t) {
            std::vector<double>& sums = t.groups.sums;
            if (t.groups.has_missing) sums.push_back(t.groups.missing_sum);
            return py::array_t<double>(static_cast<py::ssize_t>(sums.size()), sums.data());
        };
        py::dict by;
        by[msg("Quantity")] = column(quantity);
        by[msg("Event")] = column(event);
        table = pd.attr("DataFrame")(by, "index"_a = index);
    } else {
        table = grouped(pd.attr("DataFrame")(cols), s);
    }
    table[msg("Event rate")] = table[msg("Event")].attr("__truediv__")(table[msg("Quantity")]);
    return table;
}

}  // namespace

void register_counts(py::module_& m) {
    m.def("value_counts_weight", &value_counts_weight, "x"_a, "weight"_a = py::none(),
          "(weighted counts, weighted shares) per distinct value of x, ascending, a missing value "
          "being a value of its own; weight None weighs every row 1.");
    m.def("value_counts_weight_y", &value_counts_weight_y, "x"_a, "y"_a = py::none(), "y_label"_a = py::none(),
          "weight"_a = py::none(),
          "Table per distinct value of x with the weighted count, weighted events and event rate.");
}

// ---------------------------------------------------------------- shared helpers

py::object as_series(py::handle x) {
    if (is_series(x)) return py::reinterpret_borrow<py::object>(x);
    return pandas().attr("Series")(x);
}

ArrayF64 row_weights(py::handle weight, py::handle s) {
    const auto n = py::len(s);
    if (weight.is_none()) {
        ArrayF64 ones(static_cast<py::ssize_t>(n));
        std::fill(ones.mutable_data(), ones.mutable_data() + n, 1.0);
        return ones;
    }
    return checked_weights(aligned_rows(weight, s, "weight", "x"), "weight", kCountWeights);
}

py::object grouped(py::handle values, py::handle keys) {
    auto by = [&](bool sort) {
        return values.attr("groupby")(keys, "dropna"_a = false, "sort"_a = sort).attr("sum")();
    };
    try {
        return by(true);
    } catch (py::error_already_set& e) {
        // Keys that do not order among themselves (mixed texts and numbers)
        // are kept in the order they first appear.
        if (!e.matches(PyExc_TypeError)) throw;
        return by(false);
    }
}

}  // namespace quorvex::tool
