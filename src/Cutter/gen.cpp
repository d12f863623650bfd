// Labels from a cut path: the intervals between consecutive cut values, the
// last one closed at the extreme value of the data, then the special values.
#include <cmath>

#include "common/labels.hpp"
#include "common/toolkit.hpp"

namespace quorvex::cutter {

namespace {

py::object gen_bins(py::object path, py::object distr, py::object spec_value) {
    py::object index = distr.attr("index");
    const bool ascending = py::bool_(index.attr("is_monotonic_increasing"));
    py::object lo = index.attr("min")(), hi = index.attr("max")();
    py::list values(path);  // any sequence: its elements in order

    auto is_nan = [](py::handle v) {
        py::object f = py::reinterpret_steal<py::object>(PyNumber_Float(v.ptr()));
        if (!f) throw py::error_already_set();
        return std::isnan(PyFloat_AsDouble(f.ptr()));
    };
    py::list out;
    if (py::len(values) <= 1) {
        if (is_nan(lo) && is_nan(hi)) return spec_value;
        py::handle first = ascending ? lo : hi, second = ascending ? hi : lo;
        out.append(py::str("[" + labels::bound_text(first) + "," + labels::bound_text(second) + "]"));
    } else {
        const std::size_t last = py::len(values) - 2;
        std::vector<std::string> texts;
        std::vector<core::SortKey> keys;
        for (std::size_t i = 0; i <= last; ++i) {
            std::string text = "[" + labels::bound_text(values[i]) + ",";
            text += i < last ? labels::bound_text(values[i + 1]) + ")"
                             : labels::bound_text(ascending ? hi : lo) + "]";
            keys.push_back(core::label_sort_key(text));
            texts.push_back(std::move(text));
        }
        for (std::size_t p : labels::sorted_positions(keys, !ascending)) out.append(py::str(texts[p]));
    }
    for (py::handle b : spec_value) out.append(b);
    return out;
}

}  // namespace

void register_gen(py::module_& m) {
    // The default list is made once, here, and never changed.
    m.def("gen_bins", &gen_bins, "path"_a, "distr"_a, "spec_value"_a = py::list(),
          "Bin list of a cut path over the distribution's values: '[a,b)' intervals in the "
          "distribution's direction, the last closed at its extreme value, then spec_value.");
}

}  // namespace quorvex::cutter
