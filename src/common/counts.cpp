#include "common/counts.hpp"

#include <limits>

namespace quorvex {

namespace {

template <class T>
py::tuple build(const std::vector<T>& values, const std::vector<double>& sums, double total, py::handle name) {
    py::object pd = pandas();
    py::array_t<T> idx(static_cast<py::ssize_t>(values.size()), values.data());
    py::array_t<double> counted(static_cast<py::ssize_t>(sums.size()), sums.data());
    // Both arrays are new and ours alone: the Series and its index take them as they are.
    py::object counts = pd.attr("Series")(counted, "index"_a = pd.attr("Index")(idx, "name"_a = name, "copy"_a = false),
                                          "copy"_a = false);
    return py::make_tuple(counts, counts.attr("__truediv__")(total));
}

}  // namespace

py::tuple tally_series(core::Tally<double>& t, py::handle name) {
    if (t.has_missing) {
        t.values.push_back(std::numeric_limits<double>::quiet_NaN());
        t.sums.push_back(t.missing_sum);
        t.has_missing = false;
    }
    return build(t.values, t.sums, t.total, name);
}

py::tuple tally_series(core::Tally<std::int64_t>& t, py::handle name) { return build(t.values, t.sums, t.total, name); }

}  // namespace quorvex
