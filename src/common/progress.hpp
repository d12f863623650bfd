// The console progress of the drivers that work through many variables: one
// line that only grows, the opening text "        <Completion>:0/n...", then
// segments "  c/n...", the last one ended by a line break. Written to
// sys.stdout, never rewritten in place and never flushed explicitly.
//   ProgressLine     a driver that works one variable after the other;
//   follow_progress  the progress thread of a pool (common/pool.hpp), which
//                    counts the names the workers post on a queue.
#pragma once

#include <string>

#include "common/toolkit.hpp"

namespace quorvex {

void progress_write(const std::string& text);
std::string progress_opening(py::ssize_t total);
std::string progress_segment(py::ssize_t count, py::ssize_t total);

class ProgressLine {
  public:
    // `clock` is a datetime-like class: now() reads the wall clock, and the
    // difference of two readings has whole `seconds` (days left out). After a
    // variable an intermediate segment is written when more than
    // `interval_seconds` whole seconds passed since the time mark, which then
    // moves to now.
    ProgressLine(py::ssize_t total, py::object clock, long interval_seconds);

    // Writes the opening text and takes the time mark.
    void open();

    // One more variable is finished: the closing segment after the last one,
    // else an intermediate segment when the interval has passed.
    void finished_one();

  private:
    py::ssize_t total_, count_ = 0;
    py::object clock_, mark_;
    long interval_;
};

// Counts the names the workers post on `queue` until the sentinel "done"
// arrives or every variable is counted, appending a segment after each pause
// of `pause` seconds once a variable is counted. The line ends as soon as the
// last name or the sentinel arrives, also within a pause; `stop` (a
// threading.Event) cuts a pause short once the caller has posted the sentinel.
void follow_progress(const py::object& queue, const py::object& stop, py::ssize_t total, double pause);

}  // namespace quorvex
