// _x1Bin._calc_data_info: the weighted counts and shares of every value of
// the variable, with and without the special values, and the event totals.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "Bins/optbin.hpp"
#include "common/counts.hpp"
#include "common/labels.hpp"
#include "core/tally.hpp"

namespace quorvex::bins {

namespace {

// A Series of float64 or int64 numbers held by numpy, one-dimensional and
// contiguous: its array, else None.
py::object plain_numbers(const py::object& s, bool ints_too) {
    if (!is_series(s)) return py::none();
    py::object values = s.attr("to_numpy")();
    if (!py::isinstance<py::array>(values)) return py::none();
    auto a = py::reinterpret_borrow<py::array>(values);
    if (a.ndim() != 1 || !(a.flags() & py::array::c_style)) return py::none();
    if (is_native_dtype<double>(a.dtype()) || (ints_too && is_native_dtype<std::int64_t>(a.dtype())))
        return values;
    return py::none();
}

// Whether all n cells are 1, checked a block at a time without a branch per
// cell.
template <class T>
bool all_ones(const T* v, std::size_t n) {
    constexpr std::size_t kBlock = 4096;
    for (std::size_t from = 0; from < n; from += kBlock) {
        const std::size_t to = std::min(n, from + kBlock);
        bool other = false;
        for (std::size_t i = from; i < to; ++i) other |= v[i] != T(1);
        if (other) return false;
    }
    return true;
}

template <class T>
const T* cells(const py::object& a) {
    return static_cast<const T*>(py::reinterpret_borrow<py::array>(a).data());
}

// The cells of a float64 or int64 column: one of the two pointers is set.
struct NumberCells {
    const double* f = nullptr;
    const std::int64_t* i = nullptr;
    explicit NumberCells(const py::object& a) {
        if (is_native_dtype<double>(py::reinterpret_borrow<py::array>(a).dtype()))
            f = cells<double>(a);
        else
            i = cells<std::int64_t>(a);
    }
};

// The counts of every row and of the event rows (target equal to 1) in one
// call, without the masked copies of x and the weights: what the module's
// value_counts_weight gives on x and on x[y == 1], when it is Tool's own and
// x, y and the weights are plain float64 / int64 columns on one index with
// finite weights. False, with nothing set, otherwise.
template <class T>
bool count_in_place(const py::object& x, const py::object& xa, const py::object& ya, const py::object& wa,
                    const core::Tally<double>* x_counts, py::tuple& all_rows, py::tuple& events) {
    const auto n = static_cast<std::size_t>(py::len(xa));
    const T* xv = cells<T>(xa);
    // The cells are read through plain pointers, taken while the GIL is held.
    const NumberCells y_cells(ya), w_cells(wa);
    const double* yf = y_cells.f;
    const std::int64_t* yi = y_cells.i;
    const double* wf = w_cells.f;
    const std::int64_t* wi = w_cells.i;
    std::vector<double> w_copy;
    std::vector<T> x_ev;
    std::vector<double> w_ev;
    core::Tally<T> all, ev;
    bool finite = true;
    // Weights already known to be 1 are not read to tell so; the targets
    // found on the way are noted for the later passes.
    const NumberView wv = NumberView::of(wa), yv = NumberView::of(ya);
    const bool known = unit_weights_known(wv, yv, n);
    bool unit_targets = false;
    {
        py::gil_scoped_release free;
        if (known || (wf ? all_ones(wf, n) : all_ones(wi, n))) {
            // Every weight 1: the counts are whole numbers, the same whichever
            // way they are added (the tallies drop such weights), and no sum
            // can overflow; the event rows' values are all that is copied.
            // Room for every row is only taken as far as the events fill it.
            x_ev.reserve(n);
            auto events_of = [&](const auto* t) {
                using Y = std::remove_cv_t<std::remove_pointer_t<decltype(t)>>;
                bool other = false;
                for (std::size_t i = 0; i < n; ++i) {
                    other |= (t[i] != Y(0)) & (t[i] != Y(1));
                    if (t[i] == Y(1)) x_ev.push_back(xv[i]);
                }
                return !other;
            };
            unit_targets = yf ? events_of(yf) : events_of(yi);
            if constexpr (std::is_same_v<T, double>) {
                if (x_counts) all = *x_counts;
            }
            if (all.total != static_cast<double>(n)) all = core::tally(xv, nullptr, n);
            ev = core::tally(x_ev.data(), nullptr, x_ev.size());
        } else {
            // Float64 weights are read in place; whole-number ones as float64.
            const double* w = wf;
            if (!w) {
                w_copy.resize(n);
                for (std::size_t i = 0; i < n; ++i) w_copy[i] = static_cast<double>(wi[i]);
                w = w_copy.data();
            }
            for (std::size_t i = 0; i < n; ++i) finite = finite && !std::isinf(w[i]);
            // The sums value_counts_weight checks, of all rows and of the event
            // rows: one that overflows is its error to raise.
            double sum = 0.0, sum_ev = 0.0;
            if (finite) {
                for (std::size_t i = 0; i < n; ++i) {
                    if (!std::isnan(w[i])) sum += w[i];
                    const bool event = yf ? yf[i] == 1.0 : yi[i] == 1;
                    if (!event) continue;
                    x_ev.push_back(xv[i]);
                    w_ev.push_back(w[i]);
                    if (!std::isnan(w[i])) sum_ev += w[i];
                }
                finite = std::isfinite(sum) && std::isfinite(sum_ev);
            }
            if (finite) {
                all = core::tally(xv, w, n);
                ev = core::tally(x_ev.data(), w_ev.data(), x_ev.size());
            }
        }
    }
    if (!finite) return false;
    if (known) note_targets(wv, yv, n, unit_targets, static_cast<double>(x_ev.size()));
    all_rows = tally_series(all, x.attr("name"));
    events = tally_series(ev, x.attr("name"));
    return true;
}

// count_in_place for a column of ints among floats held as objects, with
// every weight 1: x is read once and its rows and its event rows counted as
// Python compares the values, as the module's value_counts_weight counts
// them on x and on x[y == 1]. False, with nothing set, when any weight is
// not 1, or no event row holds an int (that count goes another way).
bool count_objects_in_place(const py::object& x, const py::object& ya, const py::object& wa, py::tuple& all_rows,
                            py::tuple& events) {
    const std::optional<ObjectNumbers> read = object_numbers(x, "x");
    if (!read || read->whole_rows == 0) return false;
    const auto n = static_cast<std::size_t>(read->real.size());
    if (static_cast<std::size_t>(py::len(ya)) != n || static_cast<std::size_t>(py::len(wa)) != n) return false;
    const NumberCells y_cells(ya), w_cells(wa);
    const double* yf = y_cells.f;
    const std::int64_t* yi = y_cells.i;
    const double* wf = w_cells.f;
    const std::int64_t* wi = w_cells.i;
    const double* real = read->real.data();
    const std::int64_t* whole = read->whole.data();
    const std::uint8_t* not_whole = read->not_whole.data();
    std::vector<double> real_ev;
    std::vector<std::int64_t> whole_ev;
    std::vector<std::uint8_t> not_whole_ev;
    core::MixedTally all, ev;
    bool ints_among_events = false;
    {
        py::gil_scoped_release free;
        if (!(wf ? all_ones(wf, n) : all_ones(wi, n))) return false;
        for (std::size_t i = 0; i < n; ++i) {
            if (!(yf ? yf[i] == 1.0 : yi[i] == 1)) continue;
            real_ev.push_back(real[i]);
            whole_ev.push_back(whole[i]);
            not_whole_ev.push_back(not_whole[i]);
            ints_among_events = ints_among_events || !not_whole[i];
        }
        if (ints_among_events) {
            all = core::tally_mixed(real, whole, not_whole, nullptr, n);
            ev = core::tally_mixed(real_ev.data(), whole_ev.data(), not_whole_ev.data(), nullptr, real_ev.size());
        }
    }
    if (!ints_among_events) return false;
    all_rows = tally_series(all, x.attr("name"));
    events = tally_series(ev, x.attr("name"));
    return true;
}

bool counted_in_place(const py::object& x, const py::object& y, const py::object& w,
                      const core::Tally<double>* x_counts, py::tuple& all_rows, py::tuple& events) {
    if (!originals().service_own("value_counts_weight")) return false;
    if (is_series(x) && numpy_kind_in(x.attr("dtype"), "O")) {
        py::object ya = plain_numbers(y, true), wa = plain_numbers(w, true);
        if (ya.is_none() || wa.is_none() || py::len(y) != py::len(x) || py::len(w) != py::len(x)) return false;
        py::object index = x.attr("index");
        if (!py::bool_(y.attr("index").attr("equals")(index)) || !py::bool_(w.attr("index").attr("equals")(index)))
            return false;
        return count_objects_in_place(x, ya, wa, all_rows, events);
    }
    // Values of a nullable dtype are counted by Tool: their to_numpy() would
    // give floats where a value is missing, and the labels their text.
    if (!py::isinstance(x.attr("dtype"), numpy().attr("dtype"))) return false;
    py::object xa = plain_numbers(x, true), ya = plain_numbers(y, true), wa = plain_numbers(w, true);
    if (xa.is_none() || ya.is_none() || wa.is_none()) return false;
    py::object index = x.attr("index");
    if (py::len(y) != py::len(x) || py::len(w) != py::len(x) || !py::bool_(y.attr("index").attr("equals")(index)) ||
        !py::bool_(w.attr("index").attr("equals")(index)))
        return false;
    if (is_native_dtype<double>(py::reinterpret_borrow<py::array>(xa).dtype()))
        return count_in_place<double>(x, xa, ya, wa, x_counts, all_rows, events);
    return count_in_place<std::int64_t>(x, xa, ya, wa, nullptr, all_rows, events);
}

}  // namespace

py::object x1bin_calc_data_info(py::object self) {
    calc_data_info(self, nullptr);
    return py::none();
}

void calc_data_info(const py::object& self, const core::Tally<double>* x_counts) {
    py::object count = service("value_counts_weight"), spec_del = service("_spec_del");
    py::object x = self.attr("x"), groups = self.attr("spec_value");
    const auto [y, w] = state_rows(self, x);
    py::tuple all_rows, events;
    if (!counted_in_place(x, y, w, x_counts, all_rows, events)) {
        all_rows = count(x, w);
        py::object is_event = y.attr("__eq__")(1);
        events = count(x[is_event], w[is_event]);
    }
    py::object cnt_isv = all_rows[0], distr_isv = all_rows[1];
    py::object cnt_isvy = events[0];
    // The entries of a table whose value no group covers; the counts and the
    // shares share one index, so its selection is made once.
    py::object last_index = py::none(), last_mask;
    // With Tool's own removal and an index of numpy numbers (distinct values,
    // as counted) whose special members compare as plain doubles, an entry
    // is kept exactly when no group takes its value: the mask is made in one
    // pass rather than by removing and looking the values up again.
    const bool plain_removal = originals().was("_spec_del", spec_del);
    auto outside = [&](const py::object& table) {
        py::object index = table.attr("index");
        if (!index.is(last_index)) {
            last_index = index;
            if (plain_removal && numpy_kind_in(index.attr("dtype"), "fi")) {
                core::SpecialValues sv = labels::merged_specials(groups);
                if (core::members_are_doubles(sv)) {
                    ArrayF64 values = as_f64(index);
                    py::array_t<bool> keep(values.size());
                    core::mark_ordinary(sv, values.data(), static_cast<std::size_t>(values.size()),
                                        keep.mutable_data());
                    last_mask = keep;
                    return table[last_mask];
                }
            }
            py::object kept = spec_del(pandas().attr("Series")(index, "dtype"_a = index.attr("dtype")), groups);
            last_mask = index.attr("isin")(kept);
        }
        return table[last_mask];
    };
    self.attr("cnt_isv") = cnt_isv;
    self.attr("distr_isv") = distr_isv;
    self.attr("cnt_isvy") = cnt_isvy;
    py::object cnt_esv = outside(cnt_isv);
    py::object distr_esv = outside(distr_isv);
    self.attr("cnt_esv") = cnt_esv;
    self.attr("cnt_esvy") = outside(cnt_isvy);
    self.attr("distr_esv") = distr_esv;
    self.attr("min_value") = distr_esv.attr("index").attr("min")();
    self.attr("max_value") = distr_esv.attr("index").attr("max")();
    py::object all_event = cnt_isvy.attr("sum")();
    self.attr("all_event") = all_event;
    self.attr("all_unevent") = cnt_isv.attr("sum")().attr("__sub__")(all_event);
}
}  // namespace quorvex::bins
