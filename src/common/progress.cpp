/*
 * Writes the console progress line of the drivers to sys.stdout, looked up anew on each write. The
 * opening text and segments are built as strings. ProgressLine counts variables one after another
 * against a wall-clock mark. follow_progress drains the names a pool's workers post on a queue and
 * reports at each look until the count is complete or the sentinel "done" arrives.
 */
#include "common/progress.hpp"

#include <chrono>

namespace quorvex {

void progress_write(const std::string& text) {
    py::module_::import("sys").attr("stdout").attr("write")(py::str(text));
}

std::string progress_opening(py::ssize_t total) {
    return "        " + py::str(msg("Completion")).cast<std::string>() + ":0/" + std::to_string(total) + "...";
}

std::string progress_segment(py::ssize_t count, py::ssize_t total) {
    return "  " + std::to_string(count) + "/" + std::to_string(total) + "...";
}

ProgressLine::ProgressLine(py::ssize_t total, py::object clock, long interval_seconds)
    : total_(total), clock_(std::move(clock)), interval_(interval_seconds) {}

void ProgressLine::open() {
    progress_write(progress_opening(total_));
    mark_ = clock_.attr("now")();
}

void ProgressLine::finished_one() {
    ++count_;
    py::object now = clock_.attr("now")();
    // `seconds` leaves out days and the test is strict: with an interval of 5, a gap of 6 seconds
    // writes a segment and moves the mark, while a gap of exactly 5 does not.
    if (py::int_((now - mark_).attr("seconds")).cast<long long>() > interval_) {
        mark_ = now;
        // On the last variable the intermediate segment is skipped, so the closing segment below
        // is not written twice.
        if (count_ != total_) progress_write(progress_segment(count_, total_));
    }
    if (count_ == total_) progress_write(progress_segment(total_, total_) + "\n");
}

void follow_progress(const py::object& queue, const py::object& stop, py::ssize_t total, double pause) {
    using Clock = std::chrono::steady_clock;
    py::ssize_t count = 0;
    progress_write(progress_opening(total));
    py::str done("done");
    py::object empty = py::module_::import("queue").attr("Empty");
    // Between two looks the thread waits on the queue itself rather than
    // sleeping: a name that completes the count, or the sentinel, ends the
    // line at once; other names are only counted, and the next report still
    // falls at the next look.
    auto wait_for_end = [&] {
        const auto next_look = Clock::now() + std::chrono::duration<double>(pause);
        while (true) {
            const double left = std::chrono::duration<double>(next_look - Clock::now()).count();
            // The deadline passed or the caller set stop: control returns to the outer loop, which
            // drains the queue and reports.
            if (left <= 0 || py::bool_(stop.attr("is_set")())) return false;
            py::object item;
            try {
                item = queue.attr("get")(true, left);
            } catch (py::error_already_set& e) {
                if (e.matches(empty)) return false;
                throw;
            }
            if (item.equal(done) || ++count == total) return true;
        }
    };
    while (true) {
        // Pending names are drained before any report, so a segment is written only when the queue
        // is found empty.
        if (!py::bool_(queue.attr("empty")())) {
            py::object item = queue.attr("get")();
            if (item.equal(done)) break;
            ++count;
            continue;
        }
        if (count == total) break;
        // Nothing counted yet writes no segment that would repeat the opening "0/n".
        if (count != 0) progress_write(progress_segment(count, total));
        if (wait_for_end()) break;
    }
    progress_write(progress_segment(total, total) + "\n");
}

}  // namespace quorvex
