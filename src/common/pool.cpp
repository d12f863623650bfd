#include "common/pool.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>

#include "common/progress.hpp"

namespace quorvex {

std::size_t processor_count() {
    py::object count = py::module_::import("os").attr("cpu_count")();
    return count.is_none() ? 1 : std::max<std::size_t>(1, count.cast<std::size_t>());
}

namespace {

py::object* task_runner = nullptr;       // this module's _pool_task, kept for the life of the process
py::object* inherited_runner = nullptr;  // and its _pool_task_inherited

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

// Which worker process took which task so far: (task, process id) pairs.
using TakenBy = std::function<std::vector<std::pair<std::size_t, long long>>()>;

// The worker processes of the tasks, watched while the frame waits.
class WorkerWatch {
  public:
    WorkerWatch(TakenBy taken_by, const std::vector<py::object>& pending)
        : taken_by_(std::move(taken_by)),
          pending_(pending),
          self_(py::module_::import("os").attr("getpid")().cast<long long>()) {
        live_workers();
    }

    // A task whose worker process has ended without handing in its result,
    // with how it ended; nullopt while every such worker runs.
    std::optional<std::pair<std::size_t, py::str>> lost_task() {
        const auto took = taken_by_();
        if (took.empty()) return std::nullopt;
        const std::set<long long> alive = live_workers();
        for (const auto& [k, pid] : took) {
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

    TakenBy taken_by_;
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

// Opens the pool, starts the progress thread (when there is a queue) once
// the pool is open, takes the tasks from tasks_once_open(), submits each one
// with submit(pool, k) and collects the results; on every way out the thread
// is stopped and joined and the pool terminated and joined. Once all results
// are in and the thread has ended, release() frees what served the queue
// while the pool's workers are being ended.
void drive(const PoolRun& run, const py::object& queue, const std::function<std::vector<PoolTask>()>& tasks_once_open,
           const std::function<py::object(const py::object& pool, std::size_t k, const PoolTask& task)>& submit,
           const TakenBy& taken_by, const std::function<void(std::size_t, const py::object&)>& on_result,
           const std::function<py::object(const py::object& label)>& note, const std::function<void()>& release) {
    py::object pool = run.pool_factory(run.cores);
    try {
        py::object thread = py::none(), wake = py::none();
        if (!queue.is_none()) {
            wake = run.threading.attr("Event")();
            const py::ssize_t total = run.total;
            const double pause = run.pause;
            py::cpp_function follow(
                [total, pause](py::object q, py::object ev) { follow_progress(q, ev, total, pause); });
            thread = run.threading.attr("Thread")("target"_a = follow, "args"_a = py::make_tuple(queue, wake));
            thread.attr("start")();
        }
        auto post_sentinel = [&] {
            if (thread.is_none()) return;
            queue.attr("put")("done");
            wake.attr("set")();
        };
        auto join_thread = [&] {
            if (thread.is_none()) return;
            thread.attr("join")();
        };
        auto stop_thread = [&] {
            post_sentinel();
            join_thread();
        };
        try {
            const std::vector<PoolTask> tasks = tasks_once_open();
            std::vector<py::object> pending;
            pending.reserve(tasks.size());
            for (std::size_t k = 0; k < tasks.size(); ++k) pending.push_back(submit(pool, k, tasks[k]));
            WorkerWatch watch(taken_by, pending);
            collect(tasks, pending, watch, run.note_task_errors, on_result, note);
        } catch (...) {
            quietly(stop_thread);
            throw;
        }
        // Each process ends in a few milliseconds of waiting, so the three
        // endings overlap: a helper thread ends the pool while this one waits
        // for the progress thread and then releases what served the queue.
        std::exception_ptr pool_failed;
        py::cpp_function end_pool([&pool, &pool_failed] {
            pool_failed = caught([&] {
                pool.attr("terminate")();
                pool.attr("join")();
            });
        });
        py::object ender;
        try {
            ender = py::module_::import("threading").attr("Thread")("target"_a = end_pool);
            ender.attr("start")();
        } catch (...) {
            quietly(stop_thread);
            throw;
        }
        try {
            post_sentinel();
            join_thread();
            release();
        } catch (...) {
            quietly([&] { ender.attr("join")(); });
            throw;
        }
        ender.attr("join")();
        if (pool_failed) std::rethrow_exception(pool_failed);
    } catch (...) {
        quietly([&] { pool.attr("terminate")(); });
        quietly([&] { pool.attr("join")(); });
        throw;
    }
}

// A manager (None when not wanted) that is shut down once.
class ManagerHandle {
  public:
    explicit ManagerHandle(py::object manager) : manager_(std::move(manager)) {}
    const py::object& get() const { return manager_; }
    void shut_down() {
        if (manager_.is_none() || done_) return;
        done_ = true;
        manager_.attr("shutdown")();
    }

  private:
    py::object manager_;
    bool done_ = false;
};

// Runs body() between a manager's start (when `wanted`) and its shutdown,
// which follows on every way out unless body has shut it down itself.
void with_manager(const PoolRun& run, bool wanted, const std::function<void(ManagerHandle& manager)>& body) {
    ManagerHandle manager(wanted ? run.manager_factory() : py::object(py::none()));
    try {
        body(manager);
    } catch (...) {
        quietly([&] { manager.shut_down(); });
        throw;
    }
    manager.shut_down();
}

// ---------------------------------------------------------------- tasks handed over

void run_handed_over(const PoolRun& run,
                     const std::function<std::vector<PoolTask>(const py::object& queue)>& make_tasks,
                     const std::function<void(std::size_t, const py::object&)>& on_result,
                     const std::function<py::object(const py::object& label)>& note) {
    with_manager(run, true, [&](ManagerHandle& manager) {
        py::object queue = run.progress ? manager.get().attr("Queue")(-1) : py::object(py::none());
        py::object started = manager.get().attr("dict")();
        drive(
            run, queue, [&] { return make_tasks(queue); },
            [&](const py::object& pool, std::size_t k, const PoolTask& task) {
                return pool.attr("apply_async")(*task_runner, py::make_tuple(started, k, task.fn, task.args));
            },
            [&] {
                std::vector<std::pair<std::size_t, long long>> took;
                for (auto item : py::dict(started.attr("copy")()))
                    took.emplace_back(item.first.cast<std::size_t>(), item.second.cast<long long>());
                return took;
            },
            on_result, note, [&] { manager.shut_down(); });
    });
}

// ---------------------------------------------------------------- tasks inherited

// Memory shared with the processes forked after it is made (zero-filled).
class SharedBlock {
  public:
    explicit SharedBlock(std::size_t bytes) : bytes_(std::max<std::size_t>(bytes, 1)) {
        data_ = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (data_ == MAP_FAILED) throw std::bad_alloc();
    }
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;
    ~SharedBlock() { munmap(data_, bytes_); }
    void* data() const { return data_; }

  private:
    std::size_t bytes_;
    void* data_;
};

// One mapping of memory, unmapped when the last array over it goes.
class Mapping {
  public:
    Mapping(void* data, std::size_t bytes) : data_(data), bytes_(bytes) {}
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() { munmap(data_, bytes_); }

  private:
    void* data_;
    std::size_t bytes_;
};

// An array of `length` doubles over `first`, keeping `owner` alive.
template <class Owner>
py::array_t<double> array_over(std::shared_ptr<Owner> owner, double* first, py::ssize_t length) {
    auto* keep = new std::shared_ptr<Owner>(std::move(owner));
    py::capsule base(keep, [](void* p) { delete static_cast<std::shared_ptr<Owner>*>(p); });
    return py::array_t<double>({length}, {static_cast<py::ssize_t>(sizeof(double))}, first, base);
}

// One slot of doubles per task in an unnamed in-memory file. The workers
// write through a shared mapping made before the fork; the caller reads a
// slot through a private mapping of it, made once the slot is written, so
// that a result never stays on memory a process forked later could write to.
class ColumnSlots {
  public:
    ColumnSlots(std::size_t slots, py::ssize_t length) : length_(length) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        slot_bytes_ = (static_cast<std::size_t>(length) * sizeof(double) + page - 1) / page * page;
        fd_ = memfd_create("pool-columns", MFD_CLOEXEC);
        if (fd_ < 0) throw std::bad_alloc();
        if (ftruncate(fd_, static_cast<off_t>(slots * slot_bytes_)) != 0) {
            close(fd_);
            throw std::bad_alloc();
        }
        shared_ = mmap(nullptr, slots * slot_bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (shared_ == MAP_FAILED) {
            close(fd_);
            throw std::bad_alloc();
        }
        bytes_ = slots * slot_bytes_;
    }
    ColumnSlots(const ColumnSlots&) = delete;
    ColumnSlots& operator=(const ColumnSlots&) = delete;
    ~ColumnSlots() {
        munmap(shared_, bytes_);
        close(fd_);
    }

    // In a worker: slot k, written in place.
    py::array_t<double> shared_slot(const std::shared_ptr<ColumnSlots>& self, std::size_t k) const {
        return array_over(self, reinterpret_cast<double*>(static_cast<char*>(shared_) + k * slot_bytes_), length_);
    }

    // In the caller: slot k as written, on memory of this process alone.
    py::array_t<double> private_slot(std::size_t k) const {
        void* at = mmap(nullptr, slot_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd_,
                        static_cast<off_t>(k * slot_bytes_));
        if (at == MAP_FAILED) throw std::bad_alloc();
        auto mapping = std::make_shared<Mapping>(at, slot_bytes_);
        return array_over(mapping, static_cast<double*>(at), length_);
    }

  private:
    py::ssize_t length_;
    std::size_t slot_bytes_ = 0, bytes_ = 0;
    int fd_ = -1;
    void* shared_ = nullptr;
};

// One call's tasks as the workers inherit them.
struct InheritedCall {
    std::vector<PoolTask> tasks;
    std::shared_ptr<SharedBlock> started;  // per task the process id of its worker, 0 until taken
    std::optional<SharedColumn> column;
    std::shared_ptr<ColumnSlots> columns;  // per task column.length doubles
    bool one_blas_thread = false;
    long long caller = getpid();  // the process that opened the pool

    std::atomic<std::int64_t>& taken_by(std::size_t k) const {
        return static_cast<std::atomic<std::int64_t>*>(started->data())[k];
    }
};
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "process ids are shared through lock-free atomics");

// The calls whose pools are open, by number; only touched with the GIL held.
// A worker finds its call here in the copy it got when the pool forked it.
std::map<std::uint64_t, std::shared_ptr<InheritedCall>>& inherited_calls() {
    static auto* calls = new std::map<std::uint64_t, std::shared_ptr<InheritedCall>>();
    return *calls;
}

// A call's entry in inherited_calls() for as long as it lives.
class Registration {
  public:
    explicit Registration(std::shared_ptr<InheritedCall> call) {
        static std::uint64_t last = 0;
        id_ = ++last;
        inherited_calls().emplace(id_, std::move(call));
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { inherited_calls().erase(id_); }
    std::uint64_t id() const { return id_; }

  private:
    std::uint64_t id_;
};

// True when the workers will be forked from this process by multiprocessing's
// own pool, with multiprocessing's own manager in place.
bool tasks_inherited(const PoolRun& run) {
    py::module_ mp = py::module_::import("multiprocessing");
    if (!run.pool_factory.is(mp.attr("Pool")) || !run.manager_factory.is(mp.attr("Manager"))) return false;
    return py::str(mp.attr("get_start_method")()).equal(py::str("fork"));
}

void run_inherited(const PoolRun& run,
                   const std::function<std::vector<PoolTask>(const py::object& queue)>& make_tasks,
                   const std::function<void(std::size_t, const py::object&)>& on_result,
                   const std::function<py::object(const py::object& label)>& note) {
    with_manager(run, run.progress, [&](ManagerHandle& manager) {
        py::object queue = run.progress ? manager.get().attr("Queue")(-1) : py::object(py::none());
        auto call = std::make_shared<InheritedCall>();
        const std::exception_ptr failed = caught([&] { call->tasks = make_tasks(queue); });
        if (failed) {
            // The error leaves as it would from tasks made once the pool is
            // open: after the pool's own errors, with the progress line.
            drive(
                run, queue, [&]() -> std::vector<PoolTask> { std::rethrow_exception(failed); },
                [](const py::object&, std::size_t, const PoolTask&) { return py::object(py::none()); },
                [] { return std::vector<std::pair<std::size_t, long long>>(); }, on_result, note,
                [&] { manager.shut_down(); });
            return;
        }
        const std::size_t n = call->tasks.size();
        call->started = std::make_shared<SharedBlock>(n * sizeof(std::atomic<std::int64_t>));
        if (run.shared_column && run.shared_column->length > 0 && n > 0) {
            try {
                call->columns = std::make_shared<ColumnSlots>(n, run.shared_column->length);
                call->column = run.shared_column;
            } catch (std::bad_alloc&) {
                // Without the shared memory the columns are pickled back like the rest.
            }
        }
        call->one_blas_thread = run.one_blas_thread;
        Registration registered(call);
        drive(
            run, queue, [&] { return call->tasks; },
            [&](const py::object& pool, std::size_t k, const PoolTask&) {
                return pool.attr("apply_async")(*inherited_runner, py::make_tuple(registered.id(), k));
            },
            [&] {
                std::vector<std::pair<std::size_t, long long>> took;
                for (std::size_t k = 0; k < n; ++k) {
                    const std::int64_t pid = call->taken_by(k).load();
                    if (pid != 0) took.emplace_back(k, pid);
                }
                return took;
            },
            [&](std::size_t k, const py::object& sent) {
                // (True, what store left) or (False, the whole result).
                py::tuple pair(sent);
                if (py::bool_(pair[0])) {
                    on_result(k, call->column->rebuild(k, pair[1], call->columns->private_slot(k)));
                } else {
                    on_result(k, pair[1]);
                }
            },
            note, [&] { manager.shut_down(); });
    });
}

// In a worker, before its first task: one BLAS thread for the rest of its
// life. `cores` workers sharing the processors do far better with one thread
// apiece than each spreading its algebra over all of them. (Setting the limit
// wakes the library's threads for a moment, which only pays for tasks that
// fit models.) The limit only saves time: where it cannot be set, the
// worker goes on with the threads it has.
void one_blas_thread_here() {
    static long long limited_in = 0;  // the process that set its limit
    const long long self = getpid();
    if (limited_in == self) return;
    limited_in = self;
    static py::object* kept = nullptr;  // the limits stay while the worker lives
    try {
        py::object limits = module_attr("threadpoolctl", "threadpool_limits")(1, "user_api"_a = "blas");
        if (!kept) kept = new py::object();
        *kept = limits;
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
    }
}

// In a worker forked for one call, before its first task: freed memory is
// kept for reuse rather than handed back to the system at once. The tasks
// build and drop many column-sized arrays, and each one the system takes back
// comes again as fresh pages it must zero; the worker ends with the call, so
// what it keeps goes with it. Only worker processes of our own pool get this.
void keep_freed_memory_here(long long caller) {
    static long long kept_in = 0;  // the process that changed its settings
    const long long self = getpid();
    if (self == caller || kept_in == self) return;
    kept_in = self;
    constexpr int kArraysBelow = 32 << 20;  // larger blocks still get pages of their own
    constexpr int kKeepUpTo = 1 << 30;      // free memory at the top of the heap kept
    mallopt(M_MMAP_THRESHOLD, kArraysBelow);
    mallopt(M_TRIM_THRESHOLD, kKeepUpTo);
}

// In a worker: task k of the inherited call `id`.
py::object run_inherited_task(std::uint64_t id, std::size_t k) {
    auto found = inherited_calls().find(id);
    if (found == inherited_calls().end() || k >= found->second->tasks.size())
        raise(PyExc_RuntimeError, py::str("pool task {} of call {} is not known in this process").format(k, id));
    const InheritedCall& call = *found->second;
    call.taken_by(k).store(static_cast<std::int64_t>(getpid()));
    keep_freed_memory_here(call.caller);
    if (call.one_blas_thread) one_blas_thread_here();
    py::object result = call.tasks[k].fn(*call.tasks[k].args);
    if (call.column) {
        if (auto rest = call.column->store(k, result, call.columns->shared_slot(call.columns, k)))
            return py::make_tuple(true, *rest);
    }
    return py::make_tuple(false, result);
}

}  // namespace

void run_pool(const PoolRun& run, const std::function<std::vector<PoolTask>(const py::object& queue)>& make_tasks,
              const std::function<void(std::size_t, const py::object&)>& on_result,
              const std::function<py::object(const py::object& label)>& note) {
    if (!task_runner) raise(PyExc_RuntimeError, py::str("the module did not register its pool task runner"));
    if (tasks_inherited(run)) {
        run_inherited(run, make_tasks, on_result, note);
    } else {
        run_handed_over(run, make_tasks, on_result, note);
    }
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
    m.def("_pool_task_inherited", &run_inherited_task, "call"_a, "task"_a,
          "Runs task `task` of the pooled call `call`, which the pool worker inherited when it was\n"
          "forked, after recording the worker's process in memory shared with the caller; returns\n"
          "(True, what the shared column left) or (False, the task's result).");
    if (!task_runner) task_runner = new py::object(m.attr("_pool_task"));
    if (!inherited_runner) inherited_runner = new py::object(m.attr("_pool_task_inherited"));
}

}  // namespace quorvex
