/*
 * Writes the console progress line for pooled work and runs the pool frame around it.
 * run_pool_with_progress opens a manager queue and a worker pool, starts a thread that runs
 * follow_progress over that queue, and hands the pool and queue to body. Afterwards it posts
 * "done", sets the event and joins the thread, then stops the pool and shuts down the manager, on
 * success and on error alike.
 */
#include "Bins/progress.hpp"

#include "Bins/bins.hpp"

namespace quorvex::bins {

void progress_write(const std::string& text) {
    py::module_::import("sys").attr("stdout").attr("write")(py::str(text));
}

std::string progress_opening(py::ssize_t total) {
    return "        " + py::str(msg("Completion")).cast<std::string>() + ":0/" + std::to_string(total) + "...";
}

std::string progress_segment(py::ssize_t count, py::ssize_t total) {
    return "  " + std::to_string(count) + "/" + std::to_string(total) + "...";
}

void follow_progress(const py::object& queue, const py::object& stop, py::ssize_t total, double pause) {
    py::ssize_t count = 0;
    progress_write(progress_opening(total));
    py::str done("done");
    while (true) {
        // The queue is drained before any pause, so items that arrive together are all counted
        // before the next segment is written.
        if (!py::bool_(queue.attr("empty")())) {
            py::object item = queue.attr("get")();
            if (item.equal(done)) break;
            ++count;
            continue;
        }
        // With total 3 and 2 counted, "  2/3..." is written after each pause until the third item
        // or the sentinel arrives.
        if (count == total) break;
        if (count != 0) progress_write(progress_segment(count, total));
        stop.attr("wait")(pause);
    }
    // The closing segment always reads total/total, even when the sentinel ends the loop early.
    progress_write(progress_segment(total, total) + "\n");
}

void run_pool_with_progress(const py::object& cores, py::ssize_t total, double pause,
                            const std::function<void(py::object& pool, py::object& queue)>& body) {
    py::object manager = name("Manager")();
    try {
        py::object queue = manager.attr("Queue")(-1);
        py::object pool = name("Pool")(cores);
        try {
            py::object threading = name("threading");
            py::object wake = threading.attr("Event")();
            py::cpp_function progress([total, pause](py::object q, py::object ev) { follow_progress(q, ev, total, pause); });
            py::object thread = threading.attr("Thread")("target"_a = progress, "args"_a = py::make_tuple(queue, wake));
            thread.attr("start")();
            // The sentinel comes first, and the event cuts a pending wait short, so join returns
            // without waiting out a full pause.
            auto stop_thread = [&] {
                queue.attr("put")("done");
                wake.attr("set")();
                thread.attr("join")();
            };
            try {
                body(pool, queue);
            } catch (...) {
                // The thread is stopped on failure too, with its own errors dropped, so the error
                // from body is the one rethrown.
                quietly(stop_thread);
                throw;
            }
            stop_thread();
        } catch (...) {
            quietly([&] { pool.attr("terminate")(); });
            quietly([&] { pool.attr("join")(); });
            throw;
        }
        pool.attr("terminate")();
        pool.attr("join")();
    } catch (...) {
        quietly([&] { manager.attr("shutdown")(); });
        throw;
    }
    manager.attr("shutdown")();
}

}  // namespace quorvex::bins
