// The rows of one variable that take part in its binning: those that hold a
// weight.
#include "Bins/bins.hpp"

namespace quorvex::bins {

WeightedRows rows_holding_weight(const py::object& x, const py::object& y, const py::object& weight) {
    if (weight.is_none() || !any_missing(weight)) return {x, y, weight};
    const RowPairing on_x{.as_series = true};
    py::object w = aligned_rows(weight, x, "weight", "x", on_x);
    std::optional<py::array_t<bool>> kept = rows_with_weight(w);
    if (!kept) return {x, y, weight};
    py::object lined_y = aligned_rows(y, x, "y", "x", on_x);
    auto take = [&](const py::object& s) { return s.is_none() ? s : py::object(s.attr("iloc")[*kept]); };
    return {take(x), take(lined_y), take(w)};
}

}  // namespace quorvex::bins
