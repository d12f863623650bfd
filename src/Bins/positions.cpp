// Tables stacked without a new index repeat their row labels; the model fits
// of the shape suggestion look the target and weights up by row label, which
// would then pick every namesake row. Such data are handed over by position.
#include "Bins/bins.hpp"

namespace quorvex::bins {

namespace {

bool repeated_labels(const py::object& s) {
    return is_series(s) && !py::bool_(s.attr("index").attr("is_unique"));
}

// s on a fresh 0..n-1 index when it is a Series as long as `rows`; else s.
py::object renumbered(const py::object& s, py::ssize_t rows) {
    if (!is_series(s) || static_cast<py::ssize_t>(py::len(s)) != rows) return s;
    return s.attr("reset_index")("drop"_a = true);
}

}  // namespace

py::tuple by_position(const py::object& x, const py::object& y, const py::object& w) {
    if (!repeated_labels(x)) return py::make_tuple(x, y, w);
    const py::ssize_t rows = py::len(x);
    return py::make_tuple(renumbered(x, rows), renumbered(y, rows), renumbered(w, rows));
}

py::tuple dats_by_position(const py::object& x_dats, const py::object& y_dats, const py::object& w_dats) {
    bool any = false;
    for (auto item : x_dats.attr("items")()) any = any || repeated_labels(py::reinterpret_borrow<py::tuple>(item)[1]);
    if (!any) return py::make_tuple(x_dats, y_dats, w_dats);
    py::dict xs, ys, ws;
    for (auto item : x_dats.attr("items")()) {
        py::object k = py::reinterpret_borrow<py::tuple>(item)[0];
        py::object y = y_dats.contains(k) ? py::object(y_dats[k]) : py::object(py::none());
        py::object w = (!w_dats.is_none() && w_dats.contains(k)) ? py::object(w_dats[k]) : py::object(py::none());
        py::tuple moved = by_position(x_dats[k], y, w);
        xs[k] = moved[0];
        if (y_dats.contains(k)) ys[k] = moved[1];
        if (!w_dats.is_none() && w_dats.contains(k)) ws[k] = moved[2];
    }
    return py::make_tuple(xs, ys, w_dats.is_none() ? py::object(py::none()) : py::object(ws));
}

}  // namespace quorvex::bins
