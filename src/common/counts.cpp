/*
 * Turns the core tallies of a numeric column into pandas' (counts, shares) pair. The tally's
 * distinct values become an Index, its weighted sums become a float Series on that Index, and
 * shares are that Series divided by the tally's total. Float tallies add their missing values as a
 * trailing NaN group. Mixed int/float tallies get an object Index built by mixed_values. The
 * tally_series overloads append the missing group to the tally's own vectors and clear
 * has_missing, so a second call on the same tally does not add it again. tally_objects passes a
 * column read as objects to core::tally_mixed with the interpreter lock released.
 */
#include "common/counts.hpp"

#include <limits>

namespace quorvex {

namespace {

template <class T>
py::tuple build(const std::vector<T>& values, const std::vector<double>& sums, double total, py::handle name) {
    py::object pd = pandas();
    // Built from a size and a pointer alone, each array gets its own buffer, so the vectors may
    // change or die after this call.
    py::array_t<T> idx(static_cast<py::ssize_t>(values.size()), values.data());
    py::array_t<double> counted(static_cast<py::ssize_t>(sums.size()), sums.data());
    // Both arrays are new and ours alone: the Series and its index take them as they are.
    py::object counts = pd.attr("Series")(counted, "index"_a = pd.attr("Index")(idx, "name"_a = name, "copy"_a = false),
                                          "copy"_a = false);
    // Shares are the counts divided by the tally's total: sums {3, 1} with total 4 give shares
    // 0.75 and 0.25.
    return py::make_tuple(counts, counts.attr("__truediv__")(total));
}

}  // namespace

py::tuple tally_series(core::Tally<double>& t, py::handle name) {
    // The missing group goes into the vectors themselves, after every real value, so its NaN label
    // comes last; clearing the flag keeps a repeated call from appending it twice.
    if (t.has_missing) {
        t.values.push_back(std::numeric_limits<double>::quiet_NaN());
        t.sums.push_back(t.missing_sum);
        t.has_missing = false;
    }
    return build(t.values, t.sums, t.total, name);
}

// An integer tally has no missing group to place.
py::tuple tally_series(core::Tally<std::int64_t>& t, py::handle name) { return build(t.values, t.sums, t.total, name); }

py::array mixed_values(const core::MixedTally& t, bool missing_last) {
    const std::size_t m = t.groups.values.size();
    // With 3 groups, missing values seen and missing_last set, the array gets 4 cells, the fourth
    // being NaN.
    const std::size_t size = m + (missing_last && t.groups.has_missing ? 1 : 0);
    py::array cells = numpy().attr("empty")(size, "dtype"_a = "object");
    // Cells are written as raw object pointers: each cell's current reference is released before
    // the new object, whose reference the array then owns, takes its place.
    auto** slot = static_cast<PyObject**>(cells.mutable_data());
    for (std::size_t k = 0; k < size; ++k) {
        // k reaches m only in the extra missing cell; otherwise shown_whole picks a Python int
        // from whole[k] or a float from the group's value.
        PyObject* v = k == m                ? PyFloat_FromDouble(std::numeric_limits<double>::quiet_NaN())
                      : t.shown_whole[k]    ? PyLong_FromLongLong(t.whole[k])
                                            : PyFloat_FromDouble(t.groups.values[k]);
        // A failed object creation leaves a Python error set, which is raised here before the cell
        // is touched.
        if (!v) throw py::error_already_set();
        Py_XDECREF(slot[k]);
        slot[k] = v;
    }
    return cells;
}

py::tuple tally_series(core::MixedTally& t, py::handle name) { return tally_series(t, name, mixed_values(t, true)); }

py::tuple tally_series(core::MixedTally& t, py::handle name, const py::array& values) {
    py::object pd = pandas();
    // A reference, so the missing sum is appended to the tally itself, lining up with the NaN cell
    // that mixed_values(t, true) puts last.
    std::vector<double>& sums = t.groups.sums;
    if (t.groups.has_missing) {
        sums.push_back(t.groups.missing_sum);
        t.groups.has_missing = false;
    }
    py::array_t<double> counted(static_cast<py::ssize_t>(sums.size()), sums.data());
    // An object dtype keeps each label as the Python int or float it is, rather than casting them
    // all to float64.
    py::object index = pd.attr("Index")(values, "dtype"_a = "object", "name"_a = name, "copy"_a = false);
    py::object counts = pd.attr("Series")(counted, "index"_a = index, "copy"_a = false);
    return py::make_tuple(counts, counts.attr("__truediv__")(t.groups.total));
}

core::MixedTally tally_objects(const ObjectNumbers& read, const double* w) {
    const auto n = static_cast<std::size_t>(read.real.size());
    const double* x = read.real.data();
    const std::int64_t* whole = read.whole.data();
    const std::uint8_t* not_whole = read.not_whole.data();
    // Every pointer is taken before the lock is released; core::tally_mixed works on these plain
    // buffers alone.
    py::gil_scoped_release release;
    return core::tally_mixed(x, whole, not_whole, w, n);
}

}  // namespace quorvex
