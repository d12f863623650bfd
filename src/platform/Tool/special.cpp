// Special values: the labels to use for a column, the column without its
// special values, and whether one value is special.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "common/labels.hpp"
#include "common/toolkit.hpp"
#include "platform/Tool/tool.hpp"

namespace quorvex::tool {

namespace {

// The given labels, plus "{None}" when values hold missing values that no
// label covers. Always a new list; the caller's list is left as it is.
py::list spec_none(py::handle values, py::handle spec_value) {
    py::list out;
    if (!spec_value.is_none())
        for (py::handle b : spec_value) out.append(b);
    if (!labels::covers_none(spec_value) && any_missing(values)) out.append(py::str("{None}"));
    return out;
}

// s without the entries a label covers (missing values too when a label
// holds None), index kept. Members are read as literals, never evaluated.
// Whether the values of a Series compare with the members as plain doubles
// do: a numpy number column, and no whole-number member beyond 2**53 (where
// the column would compare the exact integer).
bool plain_numbers(const py::object& s, const core::SpecialValues& sv) {
    if (!is_series(s)) return false;
    if (!numpy_kind_in(s.attr("dtype"), "fiu")) return false;
    return core::members_are_doubles(sv);
}

// s on the rows whose numbers x (n of them, one per row) no label covers,
// marked in one pass: a new Series of them, or with every row kept a shallow
// copy of s, which copies no cell (pandas copies on a write).
py::object ordinary_rows(const py::object& s, const core::SpecialValues& sv, const double* x, std::size_t n) {
    py::array_t<bool> keep(static_cast<py::ssize_t>(n));
    bool* k = keep.mutable_data();
    {
        py::gil_scoped_release nogil;
        core::mark_ordinary(sv, x, n, k);
    }
    if (std::all_of(k, k + n, [](bool b) { return b; })) return s.attr("copy")("deep"_a = false);
    return s[keep];
}

py::object spec_del(py::object s, py::handle spec_value) {
    if (!is_series(s) && !py::isinstance(s, pandas().attr("Index"))) s = pandas().attr("Series")(s);
    core::SpecialValues sv = labels::merged_specials(spec_value);
    if (plain_numbers(s, sv)) {
        ArrayF64 values = as_f64(s);
        return ordinary_rows(s, sv, values.data(), static_cast<std::size_t>(values.size()));
    }
    // Numbers held as objects whose ints are all their doubles compare with
    // such members as those doubles do, a missing value (None, NaN, pd.NA)
    // being NaN: the same one pass over the doubles read once.
    if (is_series(s) && numpy_kind_in(s.attr("dtype"), "O") && core::members_are_doubles(sv)) {
        std::optional<ObjectNumbers> read;
        try {
            read = object_numbers(s, "s");
        } catch (py::error_already_set& e) {
            // An int beyond int64 is compared by pandas below.
            if (!e.matches(PyExc_ValueError)) throw;
        }
        if (read && read->ints_are_doubles)
            return ordinary_rows(s, sv, read->real.data(), static_cast<std::size_t>(read->real.size()));
    }
    py::object mask = s.attr("isin")(labels::special_objects(sv));
    if (sv.has_none) mask = mask.attr("__or__")(missing_mask(s));
    return s[mask.attr("__invert__")()];
}

bool is_spec_value(py::handle v, py::handle spec_value) {
    core::SpecialValues sv = labels::merged_specials(spec_value);
    py::object missing = pandas().attr("isna")(v);
    if (PyBool_Check(missing.ptr()) || py::isinstance(missing, numpy().attr("bool_"))) {
        if (py::bool_(missing)) return sv.has_none;
    }
    for (py::handle member : labels::special_objects(sv)) {
        if (py::bool_(v.equal(member))) return true;
    }
    return false;
}

}  // namespace

void register_special(py::module_& m) {
    labels::register_label_errors();
    m.def("_spec_None", &spec_none, "values"_a, "spec_value"_a,
          "The special-value labels to use: those given, then '{None}' when values hold missing "
          "values that no label covers.");
    m.def("_spec_del", &spec_del, "s"_a, "spec_value"_a,
          "s without the entries a special-value label covers (missing values too when a label "
          "holds None); the index is kept.");
    m.def("is_spec_value", &is_spec_value, "v"_a, "spec_value"_a,
          "True when a special-value label covers the value v (None covers missing values).");
}

}  // namespace quorvex::tool
