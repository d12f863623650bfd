// The progress line of the many-variable drivers of Bins: the opening text
// "        <Completion>:0/n...", then "  c/n..." segments, the last one ended
// by a line break; one console line that only grows. Written to sys.stdout,
// never flushed explicitly.
#pragma once

#include <functional>
#include <string>

#include "common/toolkit.hpp"

namespace quorvex::bins {

void progress_write(const std::string& text);
std::string progress_opening(py::ssize_t total);
std::string progress_segment(py::ssize_t count, py::ssize_t total);

// The progress thread of the pool drivers: counts the names the workers post
// on `queue` until the sentinel "done" arrives or every variable is counted,
// appending a segment after each pause of `pause` seconds once a variable is
// counted. `stop` (a threading.Event) cuts a pause short once the caller has
// posted the sentinel.
void follow_progress(const py::object& queue, const py::object& stop, py::ssize_t total, double pause);

// Runs one clean-up step on the way out of an error, where the first error is
// the one to report: its own Python or C++ errors are dropped.
template <class F>
void quietly(F&& step) {
    try {
        step();
    } catch (py::error_already_set&) {
    } catch (std::exception&) {
    }
}

// The frame of the pool drivers: a manager process holding the progress queue
// (no size limit), a pool of `cores` worker processes (opened before the
// progress thread starts), and the progress thread over `total` variables.
// `body(pool, queue)` submits the tasks and collects their results. Whatever
// happens, the sentinel "done" is posted and the thread joined, then the pool
// is stopped and the manager shut down, so no thread or process is left.
void run_pool_with_progress(const py::object& cores, py::ssize_t total, double pause,
                            const std::function<void(py::object& pool, py::object& queue)>& body);

}  // namespace quorvex::bins
