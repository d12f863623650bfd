// Shared by the cut-point graph functions and the equal-frequency cut: the
// time limit of one graph.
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

void register_graph(py::module_& m);

}  // namespace quorvex::cutter
