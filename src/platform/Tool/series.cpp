// Series construction, target recoding and decimal places of a value.
#include "common/target.hpp"
#include "common/toolkit.hpp"
#include "core/labels.hpp"
#include "core/numtext.hpp"
#include "platform/Tool/tool.hpp"

namespace quorvex::tool {

namespace {

// x as a Series named `name`: a Series keeps its values (paired by label
// with the rows of `index` when one is given that differs from its own; a
// label of index it lacks is a ValueError), None gives weight 1 on every row
// of `index`, anything else becomes a new Series on `index`.
py::object to_series(py::handle x, py::handle name, py::handle index) {
    if (is_series(x)) {
        py::object s = py::reinterpret_borrow<py::object>(x);
        if (!index.is_none()) s = aligned_to_index(s, index, "x", "index");
        return s.attr("rename")(name);
    }
    if (x.is_none()) {
        if (index.is_none()) raise(PyExc_ValueError, msg("3005"));
        return unit_weights(index, name);
    }
    return pandas().attr("Series")(x, "index"_a = index, "name"_a = name);
}

// 1 for the event value of y_label, 0 for its non-event value
// (default {"unevent": 0, "event": 1}); ValueError for any other value.
py::int_ trans_y(py::handle v, py::handle y_label) {
    require_y_label(y_label);
    py::object event = py::int_(1), unevent = py::int_(0);
    if (!y_label.is_none()) {
        event = y_label["event"];
        unevent = y_label["unevent"];
    }
    if (py::bool_(v.equal(event))) return py::int_(1);
    if (py::bool_(v.equal(unevent))) return py::int_(0);
    raise(PyExc_ValueError, msgf("3002", py::repr(v), py::repr(event), py::repr(unevent)));
}

// Decimal places of one value's shortest text: 4.0 -> 0, 0.25 -> 2, 1e-05 -> 5.
int get_decimals(py::handle v) {
    if (PyLong_Check(v.ptr()) || py::isinstance(v, numpy().attr("integer"))) return 0;
    if (py::isinstance(v, numpy().attr("float32"))) {
        auto d = core::parse_number(core::number_text_f32(v.cast<float>()));
        return core::decimal_places(d.value_or(0.0));
    }
    // Anything float() reads (numbers, numeric texts); TypeError otherwise.
    py::object f = py::reinterpret_steal<py::object>(PyNumber_Float(v.ptr()));
    if (!f) throw py::error_already_set();
    return core::decimal_places(PyFloat_AsDouble(f.ptr()));
}

}  // namespace

void register_series(py::module_& m) {
    m.def("to_series", &to_series, "x"_a, "name"_a, "index"_a = py::none(),
          "x as a Series bearing `name`, on `index` when one is given (None gives 1 on every row).");
    m.def("trans_y", &trans_y, "v"_a, "y_label"_a = py::none(),
          "1 for the event value of y_label, 0 for its non-event value.");
    m.def("get_decimals", &get_decimals, "v"_a, "Number of decimal places of one value (at least 0).");
}

}  // namespace quorvex::tool
