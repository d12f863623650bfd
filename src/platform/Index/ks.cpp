// KS: the Kolmogorov-Smirnov distance of a score between events and
// non-events, weighted, computed in one sort over the arrays.
#include "common/toolkit.hpp"
#include "core/ks.hpp"

namespace quorvex::index {

namespace {

double ks(py::handle y, py::handle score, py::handle sample_weight) {
    ArrayF64 target = as_f64(y);
    ArrayF64 scores = as_f64(score);
    bool weighted = !sample_weight.is_none();
    ArrayF64 weights = weighted ? as_f64(sample_weight) : ArrayF64(0);
    if (target.ndim() != 1 || scores.ndim() != 1 || (weighted && weights.ndim() != 1) ||
        target.size() != scores.size() || (weighted && weights.size() != target.size())) {
        raise(PyExc_ValueError, msgf("3100", target.size(), scores.size(),
                                     weighted ? py::object(py::int_(weights.size())) : py::object(py::none())));
    }
    core::KsResult r;
    {
        py::gil_scoped_release free;
        r = core::ks_statistic(target.data(), scores.data(), weighted ? weights.data() : nullptr,
                               static_cast<std::size_t>(target.size()));
    }
    if (r.bad_target >= 0) raise(PyExc_ValueError, msgf("3101", target.at(r.bad_target)));
    if (r.bad_weight >= 0) raise(PyExc_ValueError, msgf("3102", weights.at(r.bad_weight)));
    return r.statistic;
}

}  // namespace

void register_ks(py::module_& m) {
    m.def("KS", &ks, "y"_a, "score"_a, "sample_weight"_a = py::none(),
          "KS(y, score, sample_weight=None): the largest distance between the weighted\n"
          "distribution functions of `score` among events (y == 1) and non-events (y == 0).\n"
          "Rows with a missing target, score or weight are left out; a target with a\n"
          "single class gives 0.0. A target other than 0/1 or a negative weight is a\n"
          "ValueError.");
}

}  // namespace quorvex::index
