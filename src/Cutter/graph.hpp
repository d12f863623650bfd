// Shared by the cut-point graph functions, precision reduction and the
// equal-frequency cut: the time limit of one graph, and small helpers.
#pragma once

#include <chrono>
#include <vector>

#include "common/toolkit.hpp"

namespace quorvex::cutter {

// A name of the Cutter module (its setting `sec`, a function user code may
// replace), or of another module such as Tool, read at call time.
inline constexpr ServicesOf service{"quorvex.Cutter"};

// The entries of a pandas Index at the given positions (Index.take).
py::object index_values(const py::object& index, const std::vector<std::size_t>& positions);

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
