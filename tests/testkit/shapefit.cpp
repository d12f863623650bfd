// Test hooks for the shape fits of the suggestion: the parabola's fit on its
// own, and the counting of rounded scores by bucket, so that the tests can
// hold them to statsmodels and to numpy's rounding.
#include <vector>

#include "common/toolkit.hpp"
#include "core/shapefit.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

const double* weights_of(const py::object& w, quorvex::ArrayF64& keep) {
    if (w.is_none()) return nullptr;
    keep = quorvex::as_f64(w, "w");
    return keep.data();
}

// (square coefficient, turning point, usable) of core::fit_parabola.
py::tuple parabola_fit(const quorvex::ArrayF64& x, const quorvex::ArrayF64& y, py::object w) {
    quorvex::ArrayF64 weights;
    const double* wp = weights_of(w, weights);
    const quorvex::core::ParabolaFit p =
        quorvex::core::fit_parabola(x.data(), y.data(), wp, static_cast<std::size_t>(x.size()));
    return py::make_tuple(p.square(), p.turning_point(), p.usable);
}

// The weighted events and non-events per score bucket of the line t = x *
// coefficient + intercept, as count_scores counts them (its parabola the
// same line, so that both of its ways are held to the same reference).
py::tuple line_score_counts(const quorvex::ArrayF64& x, const quorvex::ArrayF64& y, py::object w,
                            double coefficient, double intercept) {
    quorvex::ArrayF64 weights;
    const double* wp = weights_of(w, weights);
    quorvex::core::GradientFit line;
    line.fit.slope = coefficient;
    line.fit.intercept = intercept;
    line.spread = 1.0;
    quorvex::core::ParabolaFit parabola;
    parabola.c0 = intercept;
    parabola.c1 = coefficient;
    parabola.spread = 1.0;
    quorvex::core::BucketCounts by_line, by_parabola;
    quorvex::core::count_scores(x.data(), y.data(), wp, static_cast<std::size_t>(x.size()), line, parabola,
                                by_line, by_parabola);
    auto array = [](const std::vector<double>& v) {
        return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data());
    };
    return py::make_tuple(array(by_line.event), array(by_line.unevent), array(by_parabola.event),
                          array(by_parabola.unevent));
}

}  // namespace

void register_shapefit(py::module_& m) {
    m.def("parabola_fit", &parabola_fit, "x"_a, "y"_a, "w"_a = py::none());
    m.def("line_score_counts", &line_score_counts, "x"_a, "y"_a, "w"_a, "coefficient"_a, "intercept"_a);
}
