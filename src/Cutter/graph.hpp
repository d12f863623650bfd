// Shared by the cut-point graph functions and the equal-frequency cut: the
// time limit of one graph and the end marker of a distribution.
#pragma once

#include <chrono>

#include "common/toolkit.hpp"

namespace quorvex::cutter {

// The Cutter module, kept at registration so that the setting `sec` is read
// from it at call time.
py::module_ cutter_module();

// Time limit of one graph build: it has run out once the whole seconds
// elapsed (on a monotonic clock) exceed the module setting `sec`. The setting
// is read again whenever the count of whole seconds changes, taking the GIL
// when the caller has released it.
class GraphClock {
  public:
    explicit GraphClock(bool gil_held) : start_(std::chrono::steady_clock::now()), gil_held_(gil_held) {}
    bool keep_going();

  private:
    std::chrono::steady_clock::time_point start_;
    bool gil_held_;
    long long last_whole_ = -1;
    double sec_ = 0.0;
};

// The largest (or smallest) value, missing values ignored; NaN when there is none.
double extreme_value(const double* values, std::size_t n, bool largest);

// The end marker of a distribution: one step beyond its largest value when
// ascending, below its smallest otherwise (missing values ignored); NaN for a
// distribution without values.
double end_marker(const double* values, std::size_t n, bool ascending);

void register_graph(py::module_& m);

}  // namespace quorvex::cutter
