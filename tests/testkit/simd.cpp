// Test hooks for the kernels written for several instruction sets: the path
// this process takes, the paths of this processor, the choice a value of
// QUORVEX_SIMD makes among given paths, and the kernels with vector copies
// not reached through another hook (the penalised one-variable logit, the
// rounding of many values and the precision search), so that the tests can
// run them on every path and compare the bits.
#include <optional>
#include <string>
#include <vector>

#include "common/toolkit.hpp"
#include "core/logit1.hpp"
#include "core/precision.hpp"
#include "core/simd.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

quorvex::core::SimdPath path_named(const std::string& name) {
    for (auto p : {quorvex::core::SimdPath::plain, quorvex::core::SimdPath::avx2, quorvex::core::SimdPath::avx512})
        if (name == quorvex::core::simd_path_name(p)) return p;
    throw py::value_error("no path is named '" + name + "'");
}

}  // namespace

void register_simd(py::module_& m) {
    m.def("simd_path", [] { return std::string(quorvex::core::simd_path_name(quorvex::core::simd_path())); });
    m.def("simd_paths", [] {
        std::vector<std::string> out;
        for (auto p : quorvex::core::simd_paths_available()) out.emplace_back(quorvex::core::simd_path_name(p));
        return out;
    });
    // The path `setting` picks among `available` (plain first, widest last); ValueError with the reason.
    m.def("choose_simd_path", [](std::optional<std::string> setting, const std::vector<std::string>& available) {
        std::vector<quorvex::core::SimdPath> paths;
        for (const std::string& name : available) paths.push_back(path_named(name));
        const quorvex::core::SimdChoice c =
            quorvex::core::choose_simd_path(setting ? setting->c_str() : nullptr, paths);
        if (!c.error.empty()) throw py::value_error(c.error);
        return std::string(quorvex::core::simd_path_name(c.path));
    }, "setting"_a, "available"_a);
    // (slope, intercept, iterations, converged) of core::logit_fit.
    m.def("logit_fit", [](const quorvex::ArrayF64& x, const quorvex::ArrayF64& y, py::object w, double C) {
        quorvex::ArrayF64 weights = w.is_none() ? quorvex::ArrayF64() : quorvex::as_f64(w, "w");
        const quorvex::core::LogitFit f = quorvex::core::logit_fit(
            x.data(), y.data(), w.is_none() ? nullptr : weights.data(), static_cast<std::size_t>(x.size()), C);
        return py::make_tuple(f.slope, f.intercept, f.iterations, f.converged);
    }, "x"_a, "y"_a, "w"_a, "C"_a);
    // The values rounded at precision p by RoundAt::apply (the vector copy), not one by one; `most`, the
    // largest magnitude among them as a caller that knows it gives it.
    m.def("round_values", [](const quorvex::ArrayF64& x, int p, std::optional<double> most) {
        quorvex::ArrayF64 out(x.size());
        const quorvex::core::RoundAt round(p);
        if (most)
            round.apply(x.data(), out.mutable_data(), static_cast<std::size_t>(x.size()), *most);
        else
            round.apply(x.data(), out.mutable_data(), static_cast<std::size_t>(x.size()));
        return out;
    }, "x"_a, "p"_a, "most"_a = py::none());
    m.def("settle_precision", [](const quorvex::ArrayF64& x, int p, bool trunc_int, int max_places) {
        return quorvex::core::settle_precision(std::vector<double>(x.data(), x.data() + x.size()), p, trunc_int,
                                               max_places);
    }, "x"_a, "p"_a, "trunc_int"_a, "max_places"_a);
}
