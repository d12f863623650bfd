#include "common/target.hpp"

#include <string>
#include <vector>

#include "core/binstats.hpp"

namespace quorvex {

bool default_y_label(py::handle y_label) {
    if (y_label.is_none()) return true;
    py::object unevent = y_label[py::str("unevent")], event = y_label[py::str("event")];
    return unevent.equal(py::int_(0)) && event.equal(py::int_(1));
}

ArrayF64 recode_target(py::handle y, py::handle y_label, py::handle trans_y) {
    py::object s = is_series(y) ? py::reinterpret_borrow<py::object>(y) : pandas().attr("Series")(y);
    // Columns of numbers (or booleans) under the default labels need no
    // recoding; texts are never read as numbers ("1" is not the event 1).
    const std::string kind = py::str(s.attr("dtype").attr("kind"));
    const bool numbers = kind == "b" || kind == "i" || kind == "u" || kind == "f";
    if (numbers && default_y_label(y_label)) return as_f64(s);

    py::tuple made = pandas().attr("factorize")(s, "use_na_sentinel"_a = true);
    ArrayI64 codes = as_i64(made[0]);
    std::vector<double> coded;
    for (py::handle value : made[1]) coded.push_back(trans_y(value, "y_label"_a = y_label).cast<double>());
    ArrayF64 out(codes.size());
    core::gather(codes.data(), static_cast<std::size_t>(codes.size()), coded.data(), out.mutable_data());
    return out;
}

}  // namespace quorvex
