// cate_to_cateBin: the bin of a category value among the bins of a
// categorical variable ("<A,B,**>", "{-999,None}", combine bins of them).
// The lookup itself is common/cate_match: a column's values are told apart by
// type and text, each distinct value is looked up once and the rows are
// mapped through their ids.
#include "Category/category.hpp"
#include "common/cate_match.hpp"
#include "common/kinds.hpp"

namespace quorvex::category {

namespace {

// The bins of the rows of a column, as an object array (or a Series with the
// column's index and name).
py::object lookup_column(py::handle x, py::handle cate_bins, py::handle wild) {
    const matching::CategoryMatch found = matching::match_categories(x, cate_bins, wild);
    const auto n = static_cast<py::ssize_t>(found.code.size());
    py::array picked = numpy().attr("empty")(n, "dtype"_a = "object");
    auto** cells = static_cast<PyObject**>(picked.mutable_data());
    for (py::ssize_t i = 0; i < n; ++i) {
        const std::int64_t j = found.code[static_cast<std::size_t>(i)];
        PyObject* bin = j < 0 ? Py_None : found.bins[static_cast<std::size_t>(j)].ptr();
        Py_INCREF(bin);
        Py_XDECREF(cells[i]);
        cells[i] = bin;
    }
    if (is_series(x)) {
        return pandas().attr("Series")(picked, "index"_a = x.attr("index"), "name"_a = x.attr("name"),
                                       "dtype"_a = "object", "copy"_a = false);
    }
    return picked;
}

bool is_column(py::handle x) {
    if (is_series(x) || py::isinstance(x, pandas().attr("Index"))) return true;
    if (!py::isinstance<py::array>(x)) return false;
    const auto ndim = py::cast<py::array>(x).ndim();
    if (ndim == 0) return false;
    if (ndim != 1) raise(PyExc_ValueError, msgf("3040", py::str(x.attr("shape"))));
    return true;
}

py::object cate_to_cateBin(py::object x, py::object cate_bins, py::object wild) {
    // A text would be read letter by letter as the bins, a mapping by its keys.
    if (!is_names(cate_bins))
        raise(PyExc_TypeError, msgf("4917", py::type::of(cate_bins).attr("__name__"), py::repr(cate_bins)));
    // The lookups add their own note; this one covers telling what x is.
    const bool column = noted([&] { return is_column(x); }, [&]() { return msgf("1153", x, py::str(cate_bins), wild); });
    if (column) return lookup_column(x, cate_bins, wild);
    if (py::isinstance<py::array>(x)) return matching::category_bin(x.attr("item")(), cate_bins, wild);
    return matching::category_bin(x, cate_bins, wild);
}

}  // namespace

void register_lookup(py::module_& m) {
    m.def("cate_to_cateBin", &cate_to_cateBin, "x"_a, "cate_bins"_a, "wild"_a = "**",
          "The element of cate_bins that holds the category x: the first bin naming x (its text, white\n"
          "space around it removed; a missing value goes to the first special-value bin naming None,\n"
          "such as '{None}', the text 'None' to the first category set naming it, and either, without\n"
          "such a bin, to the first bin whose label holds None), else the first bin holding the wildcard\n"
          "member, else None. A combine bin comes back as the list itself.\n"
          "Given a Series (or a one-dimensional array) x, returns the bin of every value, looked up\n"
          "once per distinct value (values told apart by type and text).");
}

}  // namespace quorvex::category
