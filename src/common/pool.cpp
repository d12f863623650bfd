#include "common/pool.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "common/progress.hpp"

namespace quorvex {

std::size_t processor_count() {
    py::object count = py::module_::import("os").attr("cpu_count")();
    return count.is_none() ? 1 : std::max<std::size_t>(1, count.cast<std::size_t>());
}

namespace {

py::object* task_runner = nullptr;  // this module's _pool_task, kept for the life of the process

// How long the collector waits on a task before it looks at the workers, and
// how long a task whose worker has gone gets to hand in a result that may
// still be on its way.
constexpr double kLookEvery = 0.2;
constexpr double kLastChance = 1.0;

// Runs one clean-up step on the way out of an error, where the first error is
// the one to report: its own errors are dropped.
template <class F>
void quietly(F&& step) {
    try {
        step();
    } catch (py::error_already_set&) {
    } catch (std::exception&) {
    }
}

// The worker processes of the tasks, watched while the frame waits.
class WorkerWatch {
  public:
    WorkerWatch(py::object started, const std::vector<py::object>& pending)
        : started_(std::move(started)),
          pending_(pending),
          self_(py::module_::import("os").attr("getpid")().cast<long long>()) {
        live_workers();
    }

    // A task whose worker process has ended without handing in its result,
    // with how it ended; nullopt while every such worker runs.
    std::optional<std::pair<std::size_t, py::str>> lost_task() {
        py::dict took = started_.attr("copy")();
        if (took.empty()) return std::nullopt;
        const std::set<long long> alive = live_workers();
        for (auto item : took) {
            const auto k = item.first.cast<std::size_t>();
            const long long pid = item.second.cast<long long>();
            // A pool of threads runs its tasks in this process.
            if (pid == self_ || alive.count(pid) || py::bool_(pending_[k].attr("ready")())) continue;
            pending_[k].attr("wait")(kLastChance);
            if (py::bool_(pending_[k].attr("ready")())) continue;
            return std::make_pair(k, how_it_ended(pid));
        }
        return std::nullopt;
    }

  private:
    // The processes of this one that run now, each kept (with its exit code
    // for later) from the first time it is seen.
    std::set<long long> live_workers() {
        std::set<long long> alive;
        for (py::handle proc : py::module_::import("multiprocessing").attr("active_children")()) {
            const long long pid = py::int_(proc.attr("pid")).cast<long long>();
            known_.emplace(pid, py::reinterpret_borrow<py::object>(proc));
            alive.insert(pid);
        }
        return alive;
    }

    py::str how_it_ended(long long pid) {
        auto it = known_.find(pid);
        py::object code = it == known_.end() ? py::object(py::none()) : py::object(it->second.attr("exitcode"));
        if (code.is_none()) return py::str("process {} is gone").format(pid);
        const long long c = code.cast<long long>();
        if (c < 0) {
            py::object name = py::str(py::int_(-c));
            try {
                name = py::module_::import("signal").attr("Signals")(-c).attr("name");
            } catch (py::error_already_set&) {
            }
            return py::str("process {} was stopped by signal {}").format(pid, name);
        }
        return py::str("process {} exited with code {}").format(pid, c);
    }

    py::object started_;
    const std::vector<py::object>& pending_;
    long long self_;
    std::map<long long, py::object> known_;
};

void collect(const std::vector<PoolTask>& tasks, const std::vector<py::object>& pending, WorkerWatch& watch,
             bool note_task_errors, const std::function<void(std::size_t, const py::object&)>& on_result,
             const std::function<py::object(const py::object& label)>& note) {
    for (std::size_t k = 0; k < pending.size(); ++k) {
        while (!py::bool_(pending[k].attr("ready")())) {
            pending[k].attr("wait")(kLookEvery);
            if (py::bool_(pending[k].attr("ready")())) break;
            if (auto lost = watch.lost_task()) {
                const py::object& label = tasks[lost->first].label;
                noted([&] { raise(PyExc_RuntimeError, msgf("3169", label, lost->second)); },
                      [&] { return note(label); });
            }
        }
        py::object result = note_task_errors
                                ? noted([&] { return pending[k].attr("get")(); }, [&] { return note(tasks[k].label); })
                                : pending[k].attr("get")();
        on_result(k, result);
    }
}

}  // namespace

void run_pool(const PoolRun& run, const std::function<std::vector<PoolTask>(const py::object& queue)>& make_tasks,
              const std::function<void(std::size_t, const py::object&)>& on_result,
              const std::function<py::object(const py::object& label)>& note) {
    if (!task_runner) raise(PyExc_RuntimeError, py::str("the module did not register its pool task runner"));
    py::object manager = run.manager_factory();
    try {
        py::object queue = run.progress ? manager.attr("Queue")(-1) : py::object(py::none());
        py::object started = manager.attr("dict")();
        py::object pool = run.pool_factory(run.cores);
        try {
            py::object thread = py::none(), wake = py::none();
            if (run.progress) {
                wake = run.threading.attr("Event")();
                const py::ssize_t total = run.total;
                const double pause = run.pause;
                py::cpp_function follow(
                    [total, pause](py::object q, py::object ev) { follow_progress(q, ev, total, pause); });
                thread = run.threading.attr("Thread")("target"_a = follow, "args"_a = py::make_tuple(queue, wake));
                thread.attr("start")();
            }
            auto stop_thread = [&] {
                if (thread.is_none()) return;
                queue.attr("put")("done");
                wake.attr("set")();
                thread.attr("join")();
            };
            try {
                const std::vector<PoolTask> tasks = make_tasks(queue);
                std::vector<py::object> pending;
                pending.reserve(tasks.size());
                for (std::size_t k = 0; k < tasks.size(); ++k) {
                    pending.push_back(pool.attr("apply_async")(
                        *task_runner, py::make_tuple(started, k, tasks[k].fn, tasks[k].args)));
                }
                WorkerWatch watch(started, pending);
                collect(tasks, pending, watch, run.note_task_errors, on_result, note);
            } catch (...) {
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

py::dict run_pool_by_label(const PoolRun& run,
                           const std::function<std::vector<PoolTask>(const py::object& queue)>& make_tasks,
                           const std::function<py::object(const py::object& label)>& note) {
    py::dict results;
    std::vector<py::object> labels;
    run_pool(
        run,
        [&](const py::object& queue) {
            std::vector<PoolTask> tasks = make_tasks(queue);
            for (const PoolTask& t : tasks) labels.push_back(t.label);
            return tasks;
        },
        [&](std::size_t k, const py::object& result) { results[labels[k]] = result; }, note);
    return results;
}

void register_pool_task(py::module_& m) {
    m.def(
        "_pool_task",
        [](py::object started, py::object key, py::object fn, py::tuple args) {
            started[key] = py::module_::import("os").attr("getpid")();
            return fn(*args);
        },
        "started"_a, "key"_a, "fn"_a, "args"_a,
        "Runs fn(*args) in a pool worker after recording the worker's process under `key` in `started`.");
    if (!task_runner) task_runner = new py::object(m.attr("_pool_task"));
}

}  // namespace quorvex
