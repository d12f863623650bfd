// Matching values to bins (cut_by_bins) and widening of the outer intervals
// of a bin list to the values (_ext_bins), over the shared matching of
// common/bin_match.hpp. Python objects are only built for the result, one
// object per bin shared by all its rows.
#include <string>
#include <vector>

#include "common/bin_match.hpp"
#include "common/labels.hpp"
#include "common/toolkit.hpp"

namespace quorvex::cutter {

namespace {

py::tuple ext_bins(py::object data, py::object ser_bin) {
    py::object s = is_series(data) ? data : pandas().attr("Series")(data);
    const matching::Column column = matching::read_column(s, "data");
    matching::MemberMap map = matching::MemberMap::from_series(ser_bin);
    const bool changed = matching::widen(map, matching::free_extremes(column, {}));
    return py::make_tuple(map.as_series(), changed);
}

// The rows' bins as the data's own kind of container: a list for a list, a
// tuple for a tuple, otherwise a Series on the data's index.
py::object row_bins(const matching::BinMatch& match, py::handle data) {
    const auto n = static_cast<py::ssize_t>(match.code.size());
    std::vector<PyObject*> bin_at;
    for (py::handle b : match.bins) bin_at.push_back(b.ptr());
    auto bin_of_row = [&](py::ssize_t i) {
        PyObject* obj = bin_at[static_cast<std::size_t>(match.code[static_cast<std::size_t>(i)])];
        Py_INCREF(obj);
        return obj;
    };
    const bool as_list = PyList_Check(data.ptr()), as_tuple = PyTuple_Check(data.ptr());
    if (as_list || as_tuple) {
        PyObject* out = as_list ? PyList_New(n) : PyTuple_New(n);
        if (!out) throw py::error_already_set();
        for (py::ssize_t i = 0; i < n; ++i) {
            if (as_list) {
                PyList_SET_ITEM(out, i, bin_of_row(i));
            } else {
                PyTuple_SET_ITEM(out, i, bin_of_row(i));
            }
        }
        return py::reinterpret_steal<py::object>(out);
    }
    py::array arr = numpy().attr("empty")(n, "dtype"_a = "object");
    auto** slots = static_cast<PyObject**>(arr.mutable_data());
    for (py::ssize_t i = 0; i < n; ++i) {
        Py_XDECREF(slots[i]);
        slots[i] = bin_of_row(i);
    }
    return pandas().attr("Series")(arr, "index"_a = match.series.attr("index"), "dtype"_a = "object",
                                   "copy"_a = false);
}

py::tuple cut_by_bins(py::object data, py::object bins) {
    labels::require_bin_list(bins, "bins");
    matching::BinMatch match = matching::match_bins(data, bins);
    return py::make_tuple(row_bins(match, data), match.changed, match.bins);
}

}  // namespace

void register_match(py::module_& m) {
    m.def("cut_by_bins", &cut_by_bins, "data"_a, "bins"_a,
          "Bin of every value out of `bins`: returns (labels, bins_changed, bins). The outer intervals "
          "are widened to the values' extremes and '{None}' is added for missing values no bin takes; "
          "the returned list is new and sorted in the list's direction.");
    m.def("_ext_bins", &ext_bins, "data"_a, "ser_bin"_a,
          "Re-order a member map (Series: member label -> bin) by sort key in its direction and widen "
          "its first and last intervals to the data's extremes; returns (member map, changed).");
}

}  // namespace quorvex::cutter
