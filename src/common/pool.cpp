#include "common/pool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>

#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "common/ctrl_c.hpp"
#include "common/kinds.hpp"
#include "common/progress.hpp"

namespace quorvex {

std::size_t processor_count(const py::object& cpu_count) {
    py::object count = cpu_count();
    return count.is_none() ? 1 : std::max<std::size_t>(1, count.cast<std::size_t>());
}

std::size_t processor_count() { return processor_count(py::module_::import("os").attr("cpu_count")); }

py::object worker_count(const py::object& cores, const char* name) {
    if (PyBool_Check(cores.ptr()) || !is_real_number(cores))
        raise(PyExc_TypeError, msgf("4550", name, py::repr(cores)));
    const double v = double_of(cores);
    if (std::isinf(v) && is_whole_number(cores))
        raise(PyExc_ValueError, msgf("4900", name, power_of_ten_text(cores)));
    if (!(v >= 1.0) || !std::isfinite(v) || v != std::floor(v))
        raise(PyExc_ValueError, msgf("4551", name, py::repr(cores)));
    return cores;
}

std::size_t default_worker_count() { return std::max<std::size_t>(1, processor_count() - 1); }

py::object cores_or_default(const py::object& cores, const char* name, bool all_processors) {
    if (!cores.is_none()) return worker_count(cores, name);
    return py::int_(all_processors ? processor_count() : default_worker_count());
}

py::object pool_size(const py::object& cores) {
    if (PyBool_Check(cores.ptr()) || !is_real_number(cores)) return cores;
    const std::size_t processors = processor_count();
    const double count = py::float_(cores).cast<double>();
    if (!(count > static_cast<double>(processors))) {
        // A whole count held as a float (2.0) is that count.
        const bool whole_float = !is_whole_number(cores) && std::isfinite(count) && count == std::floor(count);
        return whole_float ? py::object(py::int_(cores)) : cores;
    }
    // Workers beyond the processors only share them, each with its own copy
    // of the data: a count meant as "many" must not open thousands of
    // processes. Said once for each count asked for.
    static auto* said = new std::set<std::string>();
    const std::string asked = py::str(cores);
    if (said->insert(asked).second) py::print(msgf("3907", cores, processors));
    return py::int_(processors);
}

namespace {

// Waits until the process `target` has ended: on Linux through a descriptor
// of the process, elsewhere (or where the kernel has none) by looking every
// quarter second, at this process's parent where `target` is that parent.
void wait_for_end(pid_t target, bool parent) {
#if defined(__linux__) && defined(SYS_pidfd_open)
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, target, 0));
    if (fd < 0 && errno == ESRCH) return;
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        int ready = 0;
        do {
            ready = ::poll(&p, 1, -1);
        } while (ready < 0 && errno == EINTR);
        ::close(fd);
        if (ready > 0) return;
    }
#endif
    while (true) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (parent ? ::getppid() != target : (::kill(target, 0) != 0 && errno == ESRCH)) return;
    }
}

}  // namespace

void end_with_caller(long long caller) {
    static long long watching = 0;  // the process that set its watch (a forked child has its own)
    const long long self = ::getpid();
    if (watching == self) return;
    watching = self;
    const auto target = static_cast<pid_t>(caller);
    const bool parent = ::getppid() == target;
#if defined(__linux__)
    if (parent && ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0) {
        // The caller may have ended before the signal was set.
        if (::getppid() != target) ::_exit(1);
        return;
    }
#endif
    if (!parent && ::kill(target, 0) != 0 && errno == ESRCH) ::_exit(1);
    // A native thread: it needs no interpreter lock to end the process.
    std::thread([target, parent] {
        wait_for_end(target, parent);
        ::_exit(1);
    }).detach();
}

void register_caller_watch(py::module_& m) {
    m.def("_end_with_caller", &end_with_caller, "caller"_a,
          "Makes this process end when the process `caller` ends (a pool's helper process runs it as it\n"
          "starts, so that it does not outlive the process that opened the pool).");
}

namespace {

py::object* task_runner = nullptr;       // this module's _pool_task, kept for the life of the process
py::object* inherited_runner = nullptr;  // and its _pool_task_inherited
py::object* worker_start = nullptr;      // and the starts of the workers, _pool_worker_start
py::object* inherited_start = nullptr;   // and _pool_worker_start_inherited

// How long the collector waits on a task before it looks at the workers, and
// how long a task whose worker has gone gets to hand in a result that may
// still be on its way (only which message the error gives depends on it).
constexpr double kLookEvery = 0.2;
constexpr double kLastChance = 1.0;
// How long a manager that no longer answers gets to end, so that the error
// can say how it ended (a bound only: a killed process ends at once).
constexpr double kManagerEnds = 30.0;

// How a process ended, from its id and exit code (None when unknown).
py::str how_it_ended(const py::object& pid, const py::object& code) {
    if (code.is_none()) return msgf("3904", pid);
    const long long c = code.cast<long long>();
    if (c < 0) {
        py::object name = py::str(py::int_(-c));
        quietly([&] { name = py::module_::import("signal").attr("Signals")(-c).attr("name"); });
        return msgf("3902", pid, name);
    }
    return msgf("3903", pid, code);
}

// A multiprocessing pool of processes (not of threads), whose ending this
// file takes in hand when its workers may have died.
bool process_pool(const py::object& pool) {
    py::module_ mp_pool = py::module_::import("multiprocessing.pool");
    return py::isinstance(pool, mp_pool.attr("Pool")) && !py::isinstance(pool, mp_pool.attr("ThreadPool"));
}

// Which worker process took which task so far: (task, process id) pairs.
using TakenBy = std::function<std::vector<std::pair<std::size_t, long long>>()>;

// The worker processes that recorded themselves as they started; an empty
// function where the workers do not.
using Births = std::function<std::vector<long long>()>;

// A worker that ended while results were pending: the task it held, when it
// is known, and how the process ended.
struct Loss {
    std::optional<std::size_t> task;
    py::str how;
};

// True while a process `pid` exists (a process of another user that took the
// number of one of ours counts as ours gone).
bool still_there(long long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

// The worker processes of a pool, watched while the caller waits for
// results. A multiprocessing pool replaces a worker that dies, silently, and
// the tasks of a worker that died holding one of the pool's locks, or a
// task it had taken, never come; so every process the pool has run counts,
// not only those known to hold a task: every one in the pool's list at a look,
// from the first look, taken as soon as the pool is open and before any task
// exists; and every one that recorded itself as it started, or as the taker
// of a task, and has gone without being seen in the list (it died while the
// pool was being opened, or between two looks, and was replaced at once).
// A worker ends on its own only in a pool that retires its workers after a
// number of tasks (with exit code 0); any other end is a death. Other pools
// (a caller's own) are watched through the tasks' records alone: a task whose
// recorded worker is no longer a child of this process is lost.
class WorkerWatch {
  public:
    // Takes the first look: call it as soon as the pool is open.
    WorkerWatch(const py::object& pool, Births births)
        : self_(py::module_::import("os").attr("getpid")().cast<long long>()), births_(std::move(births)) {
        if (process_pool(pool)) {
            workers_ = pool.attr("_pool");
            retires_ = !attr_or(pool, "_maxtasksperchild", py::none()).is_none();
            see_workers();
        } else {
            see_children();
        }
    }

    // A worker that has ended while results are pending; nullopt while none
    // has.
    std::optional<Loss> lost(const TakenBy& taken_by, const std::vector<py::object>& pending) {
        if (workers_.is_none()) return lost_task(taken_by, pending);
        see_workers();
        for (const py::object& proc : seen_) {
            const long long pid = py::int_(proc.attr("pid")).cast<long long>();
            if (retired_.count(pid)) continue;
            py::object code = proc.attr("exitcode");
            if (code.is_none()) continue;
            std::optional<std::size_t> held = held_task(pid, taken_by, pending);
            if (!held && retires_ && code.cast<long long>() == 0) {
                retired_.insert(pid);  // it handed back all its tasks
                continue;
            }
            return Loss{held, how_it_ended(py::int_(pid), code)};
        }
        return lost_unseen(taken_by, pending);
    }

  private:
    void see_workers() {
        for (py::handle proc : workers_) {
            const long long pid = py::int_(proc.attr("pid")).cast<long long>();
            if (seen_pids_.insert(pid).second) seen_.push_back(py::reinterpret_borrow<py::object>(proc));
        }
    }

    // The children of this process that run now, each kept (with its exit
    // code for later) from the first time it is seen.
    std::set<long long> see_children() {
        std::set<long long> alive;
        for (py::handle proc : py::module_::import("multiprocessing").attr("active_children")()) {
            const long long pid = py::int_(proc.attr("pid")).cast<long long>();
            children_.emplace(pid, py::reinterpret_borrow<py::object>(proc));
            alive.insert(pid);
        }
        return alive;
    }

    // The task the process `pid` took (by the records `took`) and has not
    // handed back, if any.
    static std::optional<std::size_t> held_by(long long pid, const std::vector<std::pair<std::size_t, long long>>& took,
                                              const std::vector<py::object>& pending) {
        for (const auto& [k, by] : took) {
            if (by != pid || py::bool_(pending[k].attr("ready")())) continue;
            pending[k].attr("wait")(kLastChance);
            if (!py::bool_(pending[k].attr("ready")())) return k;
        }
        return std::nullopt;
    }

    // The same, from the records as they are now.
    static std::optional<std::size_t> held_task(long long pid, const TakenBy& taken_by,
                                                const std::vector<py::object>& pending) {
        std::vector<std::pair<std::size_t, long long>> took;
        // The records out of reach (their manager has gone too): the process
        // is named without its task.
        if (!quietly([&] { took = taken_by(); })) return std::nullopt;
        return held_by(pid, took, pending);
    }

    // A process of the pool never seen in its list, known from its own record
    // or as a task's taker, that is gone; its exit code is not known. In a
    // pool that retires its workers, one that holds no task retired.
    std::optional<Loss> lost_unseen(const TakenBy& taken_by, const std::vector<py::object>& pending) {
        const std::vector<std::pair<std::size_t, long long>> took = taken_by();
        std::vector<long long> unseen;
        auto consider = [&](long long pid) {
            if (pid == self_ || seen_pids_.count(pid) || retired_.count(pid)) return;
            if (std::find(unseen.begin(), unseen.end(), pid) == unseen.end()) unseen.push_back(pid);
        };
        if (births_) {
            for (long long pid : births_()) consider(pid);
        }
        for (const auto& [k, pid] : took) consider(pid);
        for (long long pid : unseen) {
            if (still_there(pid)) continue;
            std::optional<std::size_t> held = held_by(pid, took, pending);
            if (!held && retires_) {
                retired_.insert(pid);
                continue;
            }
            return Loss{held, how_it_ended(py::int_(pid), py::none())};
        }
        return std::nullopt;
    }

    // Without a list of the pool's processes: a recorded task whose worker is
    // no longer a child of this process.
    std::optional<Loss> lost_task(const TakenBy& taken_by, const std::vector<py::object>& pending) {
        const auto took = taken_by();
        if (took.empty()) return std::nullopt;
        const std::set<long long> alive = see_children();
        for (const auto& [k, pid] : took) {
            // A pool of threads runs its tasks in this process.
            if (pid == self_ || alive.count(pid) || py::bool_(pending[k].attr("ready")())) continue;
            pending[k].attr("wait")(kLastChance);
            if (py::bool_(pending[k].attr("ready")())) continue;
            auto it = children_.find(pid);
            py::object code = it == children_.end() ? py::object(py::none()) : py::object(it->second.attr("exitcode"));
            return Loss{k, how_it_ended(py::int_(pid), code)};
        }
        return std::nullopt;
    }

    long long self_;
    Births births_;
    py::object workers_ = py::none();  // the pool's own list of its processes
    bool retires_ = false;
    std::vector<py::object> seen_;     // every process the pool ran, in the order seen
    std::set<long long> seen_pids_;
    std::set<long long> retired_;      // ended by themselves after their tasks
    std::map<long long, py::object> children_;  // without the pool's list: the children seen so far
};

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

    // Kills and joins the server process of multiprocessing's own manager
    // where a shutdown cut short left it running.
    void make_sure_ended() const {
        if (manager_.is_none()) return;
        py::object proc = attr_or(manager_, "_process", py::none());
        if (proc.is_none() || attr_or(proc, "_popen", py::none()).is_none()) return;
        if (!proc.attr("exitcode").is_none()) return;
        proc.attr("kill")();
        proc.attr("join")();
    }

    // How its server process ended, where it ended before being shut down:
    // its proxies (the progress queue, the task records) then fail with a
    // bare connection error, which gets this as a note. Such an error can
    // arrive while the process is still ending (its threads go one by one);
    // after `lost_connection`, a manager that no longer answers is given
    // time to end.
    std::optional<py::str> ended(bool lost_connection) const {
        if (manager_.is_none() || done_) return std::nullopt;
        py::object proc = attr_or(manager_, "_process", py::none());
        if (proc.is_none()) return std::nullopt;
        py::object code = proc.attr("exitcode");
        if (code.is_none() && lost_connection && !answers()) {
            proc.attr("join")(kManagerEnds);
            code = proc.attr("exitcode");
        }
        if (code.is_none()) return std::nullopt;
        return how_it_ended(proc.attr("pid"), code);
    }

  private:
    bool answers() const {
        return quietly([&] { manager_.attr("connect")(); });
    }

    py::object manager_;
    bool done_ = false;
};

// Ends the call as a dead worker does, with a RuntimeError that names the
// manager's process and how it ended, and the call's note where the run has
// one: without its manager the pool cannot go on (its queue and records are
// gone), whichever proxy met the loss first. The library's error that met the
// loss (a lost connection), when there is one, stays behind it as its cause.
[[noreturn]] void manager_lost(const PoolRun& run, const py::str& how, const py::object& cause = py::object()) {
    try {
        raise(PyExc_RuntimeError, msgf("4700", how));
    } catch (py::error_already_set& e) {
        if (cause) quietly([&] { e.value().attr("__cause__") = cause; });
        if (run.call_note) quietly([&] { add_note(e, run.call_note()); });
        throw;
    }
}

// How the manager's process ended, where `e` is the connection error (an
// OSError or EOFError, raised here or in a worker) its loss gives; nullopt
// for any other error, or while the manager still runs.
std::optional<py::str> lost_with_manager(py::error_already_set& e, const ManagerHandle& manager) {
    if (!e.matches(PyExc_OSError) && !e.matches(PyExc_EOFError)) return std::nullopt;
    std::optional<py::str> ended;
    quietly([&] { ended = manager.ended(true); });
    return ended;
}

// Adds to an error that leaves a pool the notes of what it was doing: the
// note of the task `label` where `task_note` (a task's own error, or an
// error of the pool while it waited for that task), or the call's note for
// an error of the pool without a task; and how the manager's process ended
// when it did. A connection error that the manager's end caused becomes the
// manager's error (see manager_lost).
void note_pool_error(py::error_already_set& e, const PoolRun& run, const ManagerHandle& manager,
                     const py::object* label, bool task_note,
                     const std::function<py::object(const py::object& label)>& note) {
    if (!e.matches(PyExc_Exception)) return;
    if (std::optional<py::str> lost = lost_with_manager(e, manager)) manager_lost(run, *lost, e.value());
    std::optional<py::str> ended;
    quietly([&] { ended = manager.ended(e.matches(PyExc_ConnectionError) || e.matches(PyExc_EOFError)); });
    if (label && (task_note || ended)) quietly([&] { add_note(e, note(*label)); });
    if (!label && run.call_note) quietly([&] { add_note(e, run.call_note()); });
    if (ended) quietly([&] { add_note(e, msgf("3901", *ended)); });
}

void collect(const PoolRun& run, const std::vector<PoolTask>& tasks, const std::vector<py::object>& pending,
             WorkerWatch& watch, const TakenBy& taken_by, const ManagerHandle& manager,
             const std::function<void(std::size_t, const py::object&)>& on_result,
             const std::function<py::object(const py::object& label)>& note) {
    for (std::size_t k = 0; k < pending.size(); ++k) {
        const py::object& label = tasks[k].label;
        while (!py::bool_(pending[k].attr("ready")())) {
            pending[k].attr("wait")(kLookEvery);
            if (py::bool_(pending[k].attr("ready")())) break;
            // The manager is watched as the workers are: the tasks that
            // post to its queue or records would wait on it for ever.
            std::optional<py::str> manager_gone;
            quietly([&] { manager_gone = manager.ended(false); });
            if (manager_gone) manager_lost(run, *manager_gone);
            std::optional<Loss> loss;
            try {
                loss = watch.lost(taken_by, pending);
            } catch (py::error_already_set& e) {
                // The records out of reach: noted as the task waited for.
                note_pool_error(e, run, manager, &label, true, note);
                throw;
            }
            if (!loss) continue;
            if (loss->task) {
                const py::object& lost = tasks[*loss->task].label;
                noted([&] { raise(PyExc_RuntimeError, msgf("3169", lost, loss->how)); }, [&] { return note(lost); });
            }
            try {
                raise(PyExc_RuntimeError, msgf("3900", loss->how));
            } catch (py::error_already_set& e) {
                note_pool_error(e, run, manager, nullptr, false, note);
                throw;
            }
        }
        py::object result;
        try {
            result = pending[k].attr("get")();
        } catch (py::error_already_set& e) {
            note_pool_error(e, run, manager, &label, run.note_task_errors, note);
            throw;
        }
        on_result(k, result);
    }
}

// Reads and drops what comes through the pipes whose read ends `readers()`
// gives until `thread` has ended, then joins it: a thread of the pool that
// writes to a pipe nobody else reads any more ends this way.
void drain_until_ended(const py::object& thread, const std::function<std::vector<int>()>& readers) {
    std::vector<char> sink(1 << 16);
    while (py::bool_(thread.attr("is_alive")())) {
        std::vector<pollfd> fds;
        for (int fd : readers()) fds.push_back({fd, POLLIN, 0});
        py::gil_scoped_release unlocked;
        if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
        for (const pollfd& p : fds) {
            // What is read is dropped; a failed read is tried again on the next round.
            if ((p.revents & POLLIN) && ::read(p.fd, sink.data(), sink.size()) < 0) continue;
        }
    }
    thread.attr("join")();
}

// A thread of a threading module that runs `work`, whose end the starting
// thread can wait for whatever interrupts the wait. (Thread.join cannot be
// asked again: in Python 3.11 a join that an interrupt cut short takes the
// thread for ended while it still runs.)
class HelperThread {
  public:
    HelperThread(const py::object& threading, std::function<void()> work) : state_(std::make_shared<State>()) {
        std::shared_ptr<State> state = state_;
        py::cpp_function target([state, work] {
            struct MarkDone {
                State& s;
                ~MarkDone() {
                    std::lock_guard<std::mutex> lock(s.m);
                    s.done = true;
                    s.cv.notify_all();
                }
            } mark{*state};
            work();
        });
        thread_ = threading.attr("Thread")("target"_a = target);
        thread_.attr("start")();
    }

    // Waits until the work has ended, then joins the thread. An error the
    // signal handlers raise meanwhile (an interrupt) is raised once the work
    // has ended; the first one wins.
    void finish() {
        std::exception_ptr first;
        while (true) {
            bool done = false;
            {
                py::gil_scoped_release unlocked;
                std::unique_lock<std::mutex> lock(state_->m);
                done = state_->cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return state_->done; });
            }
            if (done) break;
            if (PyErr_CheckSignals() != 0) {
                try {
                    throw py::error_already_set();
                } catch (...) {
                    if (!first) first = std::current_exception();
                }
            }
        }
        const std::exception_ptr joined = caught([&] { thread_.attr("join")(); });
        if (first) std::rethrow_exception(first);
        if (joined) std::rethrow_exception(joined);
    }

  private:
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    std::shared_ptr<State> state_;
    py::object thread_;
};

// The multiprocessing context behind `factory` when it is multiprocessing's
// own `what` ("Pool" or "Manager": multiprocessing's, or a context's), whose
// processes can then be started our way; None for a caller's own.
py::object own_context(const py::object& factory, const char* what) {
    py::object base = service("multiprocessing.context", "BaseContext");
    py::object fn = attr_or(factory, "__func__", py::none());
    py::object ctx = attr_or(factory, "__self__", py::none());
    if (fn.is_none() || !fn.is(base.attr(what)) || !py::isinstance(ctx, base)) return py::none();
    return ctx;
}

// While it lives, an interrupt (SIGINT) cuts nothing short in this thread and
// reaches no process it starts: the signal is blocked in the thread, so that
// every process started meanwhile (forked, spawned, or by a fork server
// started meanwhile) is born with it blocked and never prints a traceback of
// a Ctrl-C at the terminal while it starts; and, in the main thread, a Python
// handler of SIGINT is replaced by one that only takes note, so that no
// interrupt leaves a process just started in nobody's hands. release() puts
// the thread's mask and the handler back and raises a noted interrupt
// through that handler; where it is not called (an error leaves), the
// handler takes a noted interrupt all the same, which ends the call with
// that error as its context. `factory` (a pool's or manager's,
// multiprocessing's `what`) tells the start method: a spawned resource
// tracker, which unblocks the signal in its starter once it runs, is
// started before. A clean-up holds the interrupt with the other
// constructor, and ends the hold with take().
class InterruptHeld {
  public:
    // The handlers' errors as the hold begins or ends, in order.
    using Met = std::function<void(std::exception_ptr)>;

    InterruptHeld(const py::object& factory, const char* what) : noted_(std::make_shared<bool>(false)) {
        py::module_ mp = py::module_::import("multiprocessing");
        py::object ctx = own_context(factory, what);
        py::object method = ctx.is_none() ? mp.attr("get_start_method")("allow_none"_a = true)
                                          : ctx.attr("get_start_method")();
        if (!method.is_none() && !py::str(method).equal(py::str("fork")))
            service("multiprocessing.resource_tracker", "ensure_running")();
        hold(1, [](std::exception_ptr e) { std::rethrow_exception(e); });
    }

    // For a clean-up, which nothing may cut short: each error the handlers
    // raise as the hold begins (an interrupt that came just before) goes to
    // `met`, and the hold begins all the same.
    explicit InterruptHeld(const Met& met) : noted_(std::make_shared<bool>(false)) { hold(kTries, met); }

    InterruptHeld(const InterruptHeld&) = delete;
    InterruptHeld& operator=(const InterruptHeld&) = delete;
    ~InterruptHeld() noexcept(false) {
        if (released_) return;
        // An error is on its way out: it is the one reported.
        CleanUp clean_up;
        clean_up([&] {
            if (const std::exception_ptr other = put_back()) std::rethrow_exception(other);
        });
        // A noted interrupt is handed to the handler now, so that it ends the
        // call with the error leaving as its context.
        clean_up([&] { take_noted(); });
        clean_up.finish();
    }

    void release() {
        released_ = true;
        const std::exception_ptr other = put_back();
        if (!other) {
            take_noted();
            return;
        }
        // The handler's error goes with the noted interrupt as its context.
        try {
            take_noted();
        } catch (py::error_already_set& interrupt) {
            if (const py::object before = error_object(other)) chain_context(interrupt.value(), before);
            throw;
        }
        std::rethrow_exception(other);
    }

    // Ends the hold of a clean-up: puts the mask and the handler back, then
    // has the handler take a noted interrupt (the default one raises
    // KeyboardInterrupt); the errors raised meanwhile go to `met`.
    void take(const Met& met) {
        released_ = true;
        if (const std::exception_ptr other = put_back()) met(other);
        if (const std::exception_ptr failed = caught([&] { take_noted(); })) met(failed);
    }

  private:
    static constexpr int kTries = 16;

    // Has the handler put back take a noted interrupt (the default one
    // raises KeyboardInterrupt), and the signals pending with it.
    void take_noted() {
        if (*noted_) PyErr_SetInterruptEx(SIGINT);
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }

    // Blocks the signal in this thread and, in the main thread, puts the
    // noting handler in place of a Python one, trying `tries` times: Python
    // runs the handlers of pending signals before it changes one, and each
    // failed try hands their error to `met`.
    void hold(int tries, const Met& met) {
        sigset_t interrupt;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        blocked_ = pthread_sigmask(SIG_BLOCK, &interrupt, &before_) == 0;
        try {
            py::module_ threading = py::module_::import("threading");
            if (!threading.attr("current_thread")().is(threading.attr("main_thread")())) return;
            py::module_ signal = py::module_::import("signal");
            std::shared_ptr<bool> noted = noted_;
            py::cpp_function noting([noted](py::handle, py::handle) { *noted = true; });
            for (int k = 0; k < tries; ++k) {
                py::object handler;
                const std::exception_ptr failed = caught([&] {
                    handler = signal.attr("getsignal")(SIGINT);
                    if (PyCallable_Check(handler.ptr())) signal.attr("signal")(SIGINT, noting);
                });
                if (!failed) {
                    // ignored, the default, or not Python's: left as it is
                    if (PyCallable_Check(handler.ptr())) previous_ = handler;
                    return;
                }
                met(failed);
            }
        } catch (...) {
            (void)put_back();
            throw;
        }
    }

    // Puts the mask and the handler back; gives the error another signal's
    // handler raised meanwhile. A SIGINT that waited in the mask is taken
    // when the mask is put back, and noted when the handler is (Python runs
    // the handlers of pending signals before it changes one).
    std::exception_ptr put_back() {
        if (blocked_) pthread_sigmask(SIG_SETMASK, &before_, nullptr);
        blocked_ = false;
        if (!previous_) return nullptr;
        const py::object handler = std::move(previous_);
        std::exception_ptr first;
        // Each failed try has run the handlers of the signals then pending,
        // so the next one meets only signals that came since.
        for (int tries = 0; tries < kTries; ++tries) {
            const std::exception_ptr failed =
                caught([&] { py::module_::import("signal").attr("signal")(SIGINT, handler); });
            if (!failed) break;
            if (!first) first = failed;
        }
        return first;
    }

    std::shared_ptr<bool> noted_;
    sigset_t before_{};
    bool blocked_ = false;
    bool released_ = false;
    py::object previous_;
};

// The clean-up of a call on its way out of the error `pending` (or, without
// one, once its work is done): steps that all run, whatever the steps before
// them raised. Where the steps are known to end by themselves in moments
// (`hold`: the ending of multiprocessing's own pool or manager), a Ctrl-C is
// held while they run (InterruptHeld), so that it cuts none of them short,
// and a step that an interrupt cuts short all the same (one raised, not
// signalled) runs again, up to a few times: a join cut short leaves its
// process unjoined, an ending cut short the pool's own finalizer in place,
// whose wait on a lock a killed worker held never ends. Elsewhere (a caller's
// own pool, which may take as long as it likes) an interrupt ends its step at
// once. The call then ends as a `finally` block does: with the last interrupt
// that came, which has the one before as its context, and at the end of that
// chain the error it left with (`pending`, or without one the first
// ordinary error of a step). Otherwise ordinary errors of the steps are
// dropped while `pending` leaves, and memory that ran out is noted on it.
class Teardown {
  public:
    Teardown(std::exception_ptr pending, bool hold) : pending_(std::move(pending)), hold_(hold) {
        if (!hold_) return;
        const std::exception_ptr failed =
            caught([&] { held_.emplace([this](std::exception_ptr e) { met(std::move(e)); }); });
        if (failed) step_failed(failed);
    }
    Teardown(const Teardown&) = delete;
    Teardown& operator=(const Teardown&) = delete;
    // Where finish() was not reached, the hold ends as InterruptHeld's does.
    ~Teardown() = default;

    // Runs one step; false when it failed.
    template <class Step>
    bool operator()(Step&& step) {
        for (int tries = 0;; ++tries) {
            const std::exception_ptr failed = caught(step);
            if (!failed) return true;
            if (!is_interrupt(failed)) {
                step_failed(failed);
                return false;
            }
            met(failed);
            if (!hold_ || tries + 1 >= kTries) return false;
        }
    }

    // Ends the hold and gives the error the call ends with (null where none).
    std::exception_ptr finish() {
        if (held_) held_->take([this](std::exception_ptr e) { met(std::move(e)); });
        return last_ ? last_ : pending_;
    }

  private:
    static constexpr int kTries = 8;

    // An interrupt (or another error a signal's handler raised): the last
    // one so far, with the one before (or the error leaving) at the end of
    // its chain of contexts.
    void met(std::exception_ptr error) {
        try {
            const py::object value = error_object(error);
            const std::exception_ptr before_error = last_ ? last_ : pending_;
            if (value && before_error) {
                const py::object before = error_object(before_error);
                if (before) chain_context(value, before);
            }
            last_ = std::move(error);
        } catch (...) {
            // Memory ran out for the chain: the interrupt still ends the call.
            PyErr_Clear();
            last_ = std::move(error);
        }
    }

    // An ordinary error of a step, or memory that ran out.
    void step_failed(const std::exception_ptr& failed) {
        if (!pending_) {
            pending_ = failed;
            return;
        }
        bool memory = false;
        try {
            std::rethrow_exception(failed);
        } catch (py::error_already_set& e) {
            memory = e.matches(PyExc_MemoryError);
        } catch (std::bad_alloc&) {
            memory = true;
        } catch (...) {
        }
        if (memory) note_memory_ran_out(pending_);
    }

    std::exception_ptr pending_;
    std::exception_ptr last_;
    bool hold_;
    std::optional<InterruptHeld> held_;
};

// Opens the run's pool: multiprocessing's own with `start(*start_args)` as
// every worker's initializer (which calls the run's initializer after its
// own work); a caller's pool as it is called, with the run's initializer
// where there is one.
py::object open_pool(const PoolRun& run, const py::object& start, const py::tuple& start_args) {
    if (!own_context(run.pool_factory, "Pool").is_none())
        return run.pool_factory(run.cores, "initializer"_a = start, "initargs"_a = start_args);
    if (!run.initializer.is_none())
        return run.pool_factory(run.cores, "initializer"_a = run.initializer, "initargs"_a = run.initargs);
    return run.pool_factory(run.cores);
}

// The server process of a manager whose start failed with `e`: how it ended
// where it ended before answering (the start's connection to it was lost);
// else it is ended (nullopt).
std::optional<py::str> server_of_failed_start(const py::object& manager, const py::error_already_set& e) {
    py::object proc = attr_or(manager, "_process", py::none());
    if (proc.is_none() || attr_or(proc, "_popen", py::none()).is_none()) return std::nullopt;
    const bool connection_lost = e.matches(PyExc_OSError) || e.matches(PyExc_EOFError);
    // A lost connection: the process has closed its end, so it is ending.
    if (connection_lost && proc.attr("exitcode").is_none()) proc.attr("join")(kManagerEnds);
    py::object code = proc.attr("exitcode");
    if (connection_lost && !code.is_none()) return how_it_ended(proc.attr("pid"), code);
    if (code.is_none()) {
        proc.attr("kill")();
        proc.attr("join")();
    }
    return std::nullopt;
}

// Opens the run's manager: multiprocessing's own with a server process that
// ends with this one; a caller's own as it is called.
py::object open_manager(const PoolRun& run) {
    py::object ctx = own_context(run.manager_factory, "Manager");
    if (ctx.is_none()) return run.manager_factory();
    py::object manager = service("multiprocessing.managers", "SyncManager")("ctx"_a = ctx.attr("get_context")());
    try {
        manager.attr("start")(service("quorvex.Tool", "_end_with_caller"),
                              py::make_tuple(py::int_(static_cast<long long>(::getpid()))));
    } catch (py::error_already_set& e) {
        // A server process that was started is in nobody's hands: one that
        // ended before it answered is the manager lost, as later in the
        // call; one still running is ended here.
        std::optional<py::str> lost;
        quietly([&] { lost = server_of_failed_start(manager, e); });
        if (lost) manager_lost(run, *lost, e.value());
        throw;
    }
    return manager;
}

// Ends the processes of a multiprocessing pool and the pool's three threads
// without the pool's own terminate, which waits for ever on a lock of its
// task queue or result queue that a dead worker held, or for a result
// message a dead worker left half written. Afterwards the pool's terminate
// and join have nothing left to do (they are still called: a pool may add to
// them). Each step is one of `teardown`, which may run it again: a step does
// what is left of its work.
void end_workers(const py::object& pool, Teardown& teardown) {
    py::object stop, workers, tasks, results, inqueue, outqueue;
    if (!teardown([&] {
            stop = py::module_::import("multiprocessing.pool").attr("TERMINATE");
            workers = pool.attr("_worker_handler");
            tasks = pool.attr("_task_handler");
            results = pool.attr("_result_handler");
            inqueue = pool.attr("_inqueue");
            outqueue = pool.attr("_outqueue");
        }))
        return;
    auto kill_all = [&] {
        // A copy: the pool's own list changes while its worker thread runs.
        py::list procs = pool.attr("_pool").attr("copy")();
        for (py::handle p : procs)
            if (p.attr("exitcode").is_none()) p.attr("kill")();
        for (py::handle p : procs) p.attr("join")();
    };
    // The task thread's last message to the result thread goes out without
    // the result queue's lock, which a dead worker may hold; the workers
    // have their own copies of the queue. The lock itself stays referenced
    // until the pool has ended: with its last reference its named semaphore
    // goes, and a replacement worker still starting would die looking for it.
    py::object result_lock = py::none();
    teardown([&] {
        py::object lock = outqueue.attr("_wlock");
        if (!lock.is_none()) result_lock = lock;
        outqueue.attr("_wlock") = py::none();
    });
    teardown([&] {
        workers.attr("_state") = stop;
        results.attr("_state") = stop;
    });
    teardown(kill_all);
    // The worker thread ends without starting new workers; any it started
    // meanwhile are ended after it.
    teardown([&] { pool.attr("_change_notifier").attr("put")(py::none()); });
    teardown([&] { workers.attr("join")(); });
    teardown(kill_all);
    // The worker thread ends by sending the task thread its end marker; one
    // more lets the task thread end should the worker thread have failed
    // before that (a second marker is never read).
    teardown([&] { tasks.attr("_state") = stop; });
    teardown([&] { pool.attr("_taskqueue").attr("put")(py::none()); });
    // The task thread may be writing to a full task queue that no worker
    // reads, or (once the result thread has gone) to a full result queue.
    teardown([&] {
        drain_until_ended(tasks, [&] {
            std::vector<int> fds{py::int_(inqueue.attr("_reader").attr("fileno")()).cast<int>()};
            if (!py::bool_(results.attr("is_alive")()))
                fds.push_back(py::int_(outqueue.attr("_reader").attr("fileno")()).cast<int>());
            return fds;
        });
    });
    // With every writer gone the result thread reads to the end of its pipe,
    // past a message a dead worker left unfinished, and ends.
    teardown([&] { outqueue.attr("_writer").attr("close")(); });
    teardown([&] { results.attr("join")(); });
    // Whatever came before: the pool's own finalizer, which would wait on
    // the task queue's lock, never runs.
    teardown([&] { pool.attr("_terminate").attr("cancel")(); });
}

// Ends a pool: its workers and threads as above where it is multiprocessing's
// own (`own`), then its terminate and join, each step whatever the one
// before raised.
void end_pool(const py::object& pool, bool own, Teardown& teardown) {
    if (own) end_workers(pool, teardown);
    teardown([&] { pool.attr("terminate")(); });
    teardown([&] { pool.attr("join")(); });
}

// What the helper that ends a pool shares with the thread that waits for
// it: owned by both, so that neither outlives what it uses.
struct Ending {
    py::object pool;
    std::exception_ptr failed;
};

// Opens the pool with open(), starts the progress thread (when there is a
// queue) once the pool is open, takes the tasks from tasks_once_open(),
// submits each one with submit(pool, k) and collects the results, watching
// the pool's workers; on every way out the thread is stopped and joined and
// the pool ended. Once all results are in and the thread has ended, the
// manager that served the queue is shut down while the pool's workers are
// being ended.
void drive(const PoolRun& run, const py::object& queue, const std::function<py::object()>& open,
           const std::function<std::vector<PoolTask>()>& tasks_once_open,
           const std::function<py::object(const py::object& pool, std::size_t k, const PoolTask& task)>& submit,
           const TakenBy& taken_by, const Births& births,
           const std::function<void(std::size_t, const py::object&)>& on_result,
           const std::function<py::object(const py::object& label)>& note, ManagerHandle& manager) {
    // An interrupt waits until the pool is in hand.
    InterruptHeld held(run.pool_factory, "Pool");
    py::object pool = open();
    std::optional<HelperThread> thread;
    py::object wake = py::none();
    try {
        held.release();
        WorkerWatch watch(pool, births);
        // A lost connection to the queue (its manager gone) ends the progress
        // thread quietly: the call itself says what happened.
        auto lost_queue = std::make_shared<std::exception_ptr>();
        if (!queue.is_none()) {
            wake = run.threading.attr("Event")();
            const py::ssize_t total = run.total;
            const double pause = run.pause;
            thread.emplace(run.threading, [queue, wake, total, pause, lost_queue] {
                try {
                    follow_progress(queue, wake, total, pause);
                } catch (py::error_already_set& e) {
                    if (!e.matches(PyExc_OSError) && !e.matches(PyExc_EOFError)) throw;
                    *lost_queue = std::current_exception();
                }
            });
        }
        const std::vector<PoolTask> tasks = tasks_once_open();
        std::vector<py::object> pending;
        pending.reserve(tasks.size());
        for (std::size_t k = 0; k < tasks.size(); ++k) pending.push_back(submit(pool, k, tasks[k]));
        collect(run, tasks, pending, watch, taken_by, manager, on_result, note);
        // Each process ends in a few milliseconds of waiting, so the three
        // endings overlap: a helper thread ends the pool while this one waits
        // for the progress thread and then shuts the manager down.
        auto ending = std::make_shared<Ending>();
        ending->pool = pool;
        std::optional<HelperThread> ender;
        ender.emplace(py::module_::import("threading"), [ending] {
            ending->failed = caught([&] {
                const bool own = process_pool(ending->pool);
                Teardown teardown(nullptr, own);
                end_pool(ending->pool, own, teardown);
                if (const std::exception_ptr failed = teardown.finish()) std::rethrow_exception(failed);
            });
        });
        const std::exception_ptr failed = caught([&] {
            if (thread) {
                try {
                    queue.attr("put")("done");
                    wake.attr("set")();
                } catch (py::error_already_set& e) {
                    note_pool_error(e, run, manager, nullptr, false, note);
                    throw;
                }
                thread->finish();
            }
            if (*lost_queue) {
                try {
                    std::rethrow_exception(*lost_queue);
                } catch (py::error_already_set& e) {
                    note_pool_error(e, run, manager, nullptr, false, note);
                    throw;
                }
            }
            manager.shut_down();
        });
        // Nothing leaves before the helper has ended the pool, an interrupt
        // during this wait included (it is raised once the wait is over).
        const std::exception_ptr interrupted = caught([&] { ender->finish(); });
        if (failed) std::rethrow_exception(failed);
        if (interrupted) std::rethrow_exception(interrupted);
        if (ending->failed) std::rethrow_exception(ending->failed);
    } catch (...) {
        // Every step runs, each to its end: the progress thread is stopped
        // and joined, then the pool ended (a pool that has ended already
        // goes through the steps at once).
        const std::exception_ptr pending = std::current_exception();
        bool own = false;
        (void)caught([&] { own = process_pool(pool); });
        Teardown teardown(pending, own);
        if (thread) {
            teardown([&] { queue.attr("put")("done"); });
            teardown([&] { wake.attr("set")(); });
            teardown([&] { thread->finish(); });
        }
        end_pool(pool, own, teardown);
        const std::exception_ptr out = teardown.finish();
        if (out != pending) std::rethrow_exception(out);
        throw;
    }
}

// Shuts a manager down on the call's way out of the error `pending`, then
// raises the error the call ends with (see Teardown). Multiprocessing's own
// manager ends in moments: an interrupt cuts its shutdown short nowhere, and
// a server process that a shutdown cut short all the same left running is
// killed.
[[noreturn]] void shut_down_on_the_way_out(const PoolRun& run, ManagerHandle& manager,
                                           const std::exception_ptr& pending) {
    bool own = false;
    (void)caught([&] { own = !own_context(run.manager_factory, "Manager").is_none(); });
    Teardown teardown(pending, own);
    teardown([&] { manager.shut_down(); });
    if (own) teardown([&] { manager.make_sure_ended(); });
    std::rethrow_exception(teardown.finish());
}

// Runs body() between a manager's start (when `wanted`) and its shutdown,
// which follows on every way out unless body has shut it down itself.
void with_manager(const PoolRun& run, bool wanted, const std::function<void(ManagerHandle& manager)>& body) {
    // An interrupt waits until the manager is in hand.
    InterruptHeld held(run.manager_factory, "Manager");
    ManagerHandle manager(wanted ? open_manager(run) : py::object(py::none()));
    try {
        held.release();
        body(manager);
    } catch (py::error_already_set& e) {
        // A manager lost before the call had anything to note it with (its
        // first requests) ends the call as it does later.
        std::optional<py::str> lost;
        if (e.matches(PyExc_Exception)) lost = lost_with_manager(e, manager);
        const std::exception_ptr pending =
            lost ? caught([&] { manager_lost(run, *lost, e.value()); }) : std::current_exception();
        shut_down_on_the_way_out(run, manager, pending);
    } catch (...) {
        shut_down_on_the_way_out(run, manager, std::current_exception());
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
        py::object born = manager.get().attr("dict")();
        const py::tuple start_args = py::make_tuple(born, py::int_(static_cast<long long>(::getpid())),
                                                    run.initializer, run.initargs);
        drive(
            run, queue, [&] { return open_pool(run, *worker_start, start_args); }, [&] { return make_tasks(queue); },
            [&](const py::object& pool, std::size_t k, const PoolTask& task) {
                return pool.attr("apply_async")(*task_runner, py::make_tuple(started, k, task.fn, task.args));
            },
            [&] {
                std::vector<std::pair<std::size_t, long long>> took;
                for (auto item : py::dict(started.attr("copy")()))
                    took.emplace_back(item.first.cast<std::size_t>(), item.second.cast<long long>());
                return took;
            },
            [&] {
                std::vector<long long> pids;
                for (py::handle pid : born.attr("keys")()) pids.push_back(pid.cast<long long>());
                return pids;
            },
            on_result, note, manager);
    });
}

// In a worker process of multiprocessing's own pools, before its first task:
// an interrupt (a Ctrl-C at the terminal reaches every process of its group)
// is the caller's, which ends its workers; the worker ignores it rather than
// print its traceback. A worker started while the caller held the interrupt
// back was born with the signal blocked (see InterruptHeld): it is ignored
// from then on, and the mask is as usual again.
void leave_interrupts_to_caller(long long caller) {
    if (::getpid() == caller) return;
    // Where the handler cannot be set (no main thread to set it in) the
    // worker keeps the mask it was born with.
    if (!quietly([] {
            py::module_ signal = py::module_::import("signal");
            signal.attr("signal")(SIGINT, signal.attr("SIG_IGN"));
        }))
        return;
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
}

// In a worker of multiprocessing's own pool, handed its tasks, before its
// first task: it ends with the caller, records itself, then runs the call's
// own initializer. A record that cannot be made (the manager gone) is left:
// the call ends on the manager's loss.
void start_worker(py::object born, long long caller, py::object initializer, py::tuple initargs) {
    leave_interrupts_to_caller(caller);
    end_with_caller(caller);
    quietly([&] { born[py::int_(static_cast<long long>(::getpid()))] = py::bool_(true); });
    if (!initializer.is_none()) initializer(*initargs);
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

// A file in memory that no other process can open by name: memfd_create where
// the system has it (Linux), elsewhere a POSIX shared-memory object whose name
// is removed as soon as it is open.
int unnamed_memory_file() {
#if defined(MFD_CLOEXEC)
    return memfd_create("pool-columns", MFD_CLOEXEC);
#else
    static std::atomic<unsigned> made{0};
    const std::string name = "/quorvex-" + std::to_string(getpid()) + "-" + std::to_string(made++);
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        shm_unlink(name.c_str());
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return fd;
#endif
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
        fd_ = unnamed_memory_file();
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
    py::object initializer = py::none();
    py::tuple initargs{};
    // How many workers recorded themselves as they started, then the
    // process id of each, up to `born_room` of them (more come only after
    // deaths, the first of which ends the call).
    std::shared_ptr<SharedBlock> born;
    std::size_t born_room = 0;

    std::atomic<std::int64_t>& taken_by(std::size_t k) const {
        return static_cast<std::atomic<std::int64_t>*>(started->data())[k];
    }
    std::atomic<std::int64_t>* births() const { return static_cast<std::atomic<std::int64_t>*>(born->data()); }
    void record_birth(long long pid) const {
        const auto at = static_cast<std::size_t>(births()[0].fetch_add(1));
        if (at < born_room) births()[1 + at].store(static_cast<std::int64_t>(pid));
    }
    std::vector<long long> born_pids() const {
        std::vector<long long> pids;
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(births()[0].load()), born_room);
        for (std::size_t i = 0; i < n; ++i) {
            // 0: counted, not written yet
            if (const std::int64_t pid = births()[1 + i].load()) pids.push_back(pid);
        }
        return pids;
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

void run_inherited(const PoolRun& run,
                   const std::function<std::vector<PoolTask>(const py::object& queue)>& make_tasks,
                   const std::function<void(std::size_t, const py::object&)>& on_result,
                   const std::function<py::object(const py::object& label)>& note) {
    with_manager(run, run.progress, [&](ManagerHandle& manager) {
        py::object queue = run.progress ? manager.get().attr("Queue")(-1) : py::object(py::none());
        auto call = std::make_shared<InheritedCall>();
        const std::size_t workers = py::isinstance<py::int_>(run.cores) ? run.cores.cast<std::size_t>() : 0;
        call->born_room = 4 * workers + 64;
        call->born = std::make_shared<SharedBlock>((call->born_room + 1) * sizeof(std::atomic<std::int64_t>));
        call->initializer = run.initializer;
        call->initargs = run.initargs;
        auto open = [&](const Registration& registered) {
            return open_pool(run, *inherited_start, py::make_tuple(py::int_(registered.id())));
        };
        const std::exception_ptr failed = caught([&] { call->tasks = make_tasks(queue); });
        if (failed) {
            // The error leaves as it would from tasks made once the pool is
            // open: after the pool's own errors, with the progress line.
            Registration registered(call);
            drive(
                run, queue, [&] { return open(registered); },
                [&]() -> std::vector<PoolTask> { std::rethrow_exception(failed); },
                [](const py::object&, std::size_t, const PoolTask&) { return py::object(py::none()); },
                [] { return std::vector<std::pair<std::size_t, long long>>(); }, [&] { return call->born_pids(); },
                on_result, note, manager);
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
            run, queue, [&] { return open(registered); }, [&] { return call->tasks; },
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
            [&] { return call->born_pids(); },
            [&](std::size_t k, const py::object& sent) {
                // (True, what store left) or (False, the whole result).
                py::tuple pair(sent);
                if (py::bool_(pair[0])) {
                    on_result(k, call->column->rebuild(k, pair[1], call->columns->private_slot(k)));
                } else {
                    on_result(k, pair[1]);
                }
            },
            note, manager);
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
    quietly([&] {
        py::object limits = service("threadpoolctl", "threadpool_limits")(1, "user_api"_a = "blas");
        if (!kept) kept = new py::object();
        *kept = limits;
    });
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
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, kArraysBelow);
    mallopt(M_TRIM_THRESHOLD, kKeepUpTo);
#else
    // Other C libraries keep their own policy: the same results, some more page faults.
    (void)kArraysBelow;
    (void)kKeepUpTo;
#endif
}

// In a worker forked for the inherited call `id`, before its first task: it
// ends with the caller, records itself in memory shared with the caller, then
// runs the call's own initializer.
void start_inherited_worker(std::uint64_t id) {
    auto found = inherited_calls().find(id);
    if (found == inherited_calls().end()) raise(PyExc_RuntimeError, msgf("3908", id));
    const InheritedCall& call = *found->second;
    leave_interrupts_to_caller(call.caller);
    end_with_caller(call.caller);
    call.record_birth(::getpid());
    if (!call.initializer.is_none()) call.initializer(*call.initargs);
}

// In a worker: task k of the inherited call `id`.
py::object run_inherited_task(std::uint64_t id, std::size_t k) {
    auto found = inherited_calls().find(id);
    if (found == inherited_calls().end() || k >= found->second->tasks.size())
        raise(PyExc_RuntimeError, msgf("3906", k, id));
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

bool tasks_inherited(const PoolRun& run) {
    py::module_ mp = py::module_::import("multiprocessing");
    if (!run.pool_factory.is(mp.attr("Pool")) || !run.manager_factory.is(mp.attr("Manager"))) return false;
    return py::str(mp.attr("get_start_method")()).equal(py::str("fork"));
}

void run_pool(const PoolRun& run, const std::function<std::vector<PoolTask>(const py::object& queue)>& make_tasks,
              const std::function<void(std::size_t, const py::object&)>& on_result,
              const std::function<py::object(const py::object& label)>& note) {
    if (!task_runner) raise(PyExc_RuntimeError, msg("3905"));
    // A Ctrl-C that lands as the pool's objects are released (a manager's
    // proxy, whose finaliser would drop it) ends the call all the same.
    watching_ctrl_c([&] {
        PoolRun sized = run;
        sized.cores = pool_size(run.cores);
        if (tasks_inherited(sized)) {
            run_inherited(sized, make_tasks, on_result, note);
        } else {
            run_handed_over(sized, make_tasks, on_result, note);
        }
    });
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
    m.def("_pool_worker_start", &start_worker, "born"_a, "caller"_a, "initializer"_a, "initargs"_a,
          "Starts a worker process of a pool handed its tasks: makes it end with the process `caller`,\n"
          "records it in the manager's dict `born`, then calls initializer(*initargs) unless it is None.");
    m.def("_pool_worker_start_inherited", &start_inherited_worker, "call"_a,
          "Starts a worker process forked for the pooled call `call`: makes it end with the caller,\n"
          "records it in memory shared with the caller, then runs the call's initializer.");
    if (!task_runner) task_runner = new py::object(m.attr("_pool_task"));
    if (!inherited_runner) inherited_runner = new py::object(m.attr("_pool_task_inherited"));
    if (!worker_start) worker_start = new py::object(m.attr("_pool_worker_start"));
    if (!inherited_start) inherited_start = new py::object(m.attr("_pool_worker_start_inherited"));
}

}  // namespace quorvex
