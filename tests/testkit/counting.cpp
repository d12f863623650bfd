// Test hooks for the counting kernels: the weighted tally of a column and of
// (value, target) pairs, by each of their two ways, so that the tests can
// hold both to a plain reference, and the rounding at one precision.
#include <string>
#include <vector>

#include "common/toolkit.hpp"
#include "core/pairs.hpp"
#include "core/precision.hpp"
#include "core/tally.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// (values, sums, has_missing, missing_sum, total) of core::tally; `way` is
// "auto" (the choice tally makes), "hashing" or "sorting".
py::tuple tally(const quorvex::ArrayF64& x, py::object w, const std::string& way) {
    const auto n = static_cast<std::size_t>(x.size());
    quorvex::ArrayF64 weights = w.is_none() ? quorvex::ArrayF64() : quorvex::as_f64(w, "w");
    const double* wp = w.is_none() ? nullptr : weights.data();
    quorvex::core::Tally<double> t;
    if (way == "auto")
        t = quorvex::core::tally(x.data(), wp, n);
    else if (way == "hashing")
        t = quorvex::core::tally(x.data(), wp, n, quorvex::core::TallyWay::hashing);
    else if (way == "sorting")
        t = quorvex::core::tally(x.data(), wp, n, quorvex::core::TallyWay::sorting);
    else
        throw py::value_error("way: auto, hashing or sorting");
    return py::make_tuple(py::array_t<double>(static_cast<py::ssize_t>(t.values.size()), t.values.data()),
                          py::array_t<double>(static_cast<py::ssize_t>(t.sums.size()), t.sums.data()),
                          t.has_missing, t.missing_sum, t.total);
}

py::array_t<double> to_array(const std::vector<double>& v) {
    return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data());
}

// (values, targets, sums) of core::pair_tally, or None past max_classes
// targets; `way` as for tally.
py::object pair_tally(const quorvex::ArrayF64& x, const quorvex::ArrayF64& y, py::object w, std::size_t max_classes,
                      const std::string& way) {
    const auto n = static_cast<std::size_t>(x.size());
    if (static_cast<std::size_t>(y.size()) != n) throw py::value_error("x and y differ in length");
    quorvex::ArrayF64 weights = w.is_none() ? quorvex::ArrayF64() : quorvex::as_f64(w, "w");
    const double* wp = w.is_none() ? nullptr : weights.data();
    quorvex::core::PairTally t;
    bool fits;
    if (way == "auto")
        fits = quorvex::core::pair_tally(x.data(), y.data(), wp, n, max_classes, t);
    else if (way == "hashing")
        fits = quorvex::core::pair_tally(x.data(), y.data(), wp, n, max_classes, t, quorvex::core::TallyWay::hashing);
    else if (way == "sorting")
        fits = quorvex::core::pair_tally(x.data(), y.data(), wp, n, max_classes, t, quorvex::core::TallyWay::sorting);
    else
        throw py::value_error("way: auto, hashing or sorting");
    if (!fits) return py::none();
    return py::make_tuple(to_array(t.x), to_array(t.y), to_array(t.w));
}

}  // namespace

void register_counting(py::module_& m) {
    m.def("tally", &tally, "x"_a, "w"_a = py::none(), "way"_a = "auto");
    m.def("max_decimal_places", [](const quorvex::ArrayF64& x, int enough) {
        return quorvex::core::max_decimal_places(x.data(), static_cast<std::size_t>(x.size()), enough);
    }, "x"_a, "enough"_a);
    m.def("pair_tally", &pair_tally, "x"_a, "y"_a, "w"_a = py::none(), "max_classes"_a = 2, "way"_a = "auto");
    m.def("round_at", [](const quorvex::ArrayF64& x, int p) {
        const quorvex::core::RoundAt round(p);
        quorvex::ArrayF64 out(x.size());
        for (py::ssize_t i = 0; i < x.size(); ++i) out.mutable_data()[i] = round(x.data()[i]);
        return out;
    }, "x"_a, "p"_a);
}

// Test hooks for the draws made on numpy's global generator: those of a
// shuffle of n items, and the permutation of n positions.
#include "common/generator.hpp"

void register_draws(py::module_& m) {
    m.def("global_shuffle_draws", [](std::size_t n) {
        return quorvex::on_global_draws("permutation", [&](auto& d) {
            quorvex::core::shuffle_draws(d, n);
        });
    }, "n"_a);
    m.def("global_permutation", [](std::size_t n) -> py::object {
        std::vector<std::uint32_t> out;
        if (!quorvex::on_global_draws("permutation", [&](auto& d) {
                out = quorvex::core::permutation(d, n);
            }))
            return py::none();
        return py::array_t<std::uint32_t>(static_cast<py::ssize_t>(out.size()), out.data());
    }, "n"_a);
}
