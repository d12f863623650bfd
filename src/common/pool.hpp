// The frame of every multi-process (`_mp`) function: a pool of worker
// processes running one task per variable, results collected in task order,
// optionally with a progress queue and the progress thread of
// common/progress.hpp.
//
// A worker process the operating system ends (killed, out of memory) never
// reports its task back, and a multiprocessing pool replaces it silently;
// killed between two tasks it may hold the lock of the pool's task queue, and
// killed while it writes a result, the lock of the result queue and half a
// message: the pool would wait for ever. So while the frame waits for
// results it watches every worker process the pool has run, from the moment
// the pool opens: one that has ended while results are pending (other than a
// worker a pool retires after its tasks) ends the call within about a second
// with a RuntimeError, as concurrent.futures marks its pool broken. Each task
// records which worker process took it, so that the error names the task the
// worker held when there is one (with the task's note), else the process and
// how it ended (with the call's note, where the run has one). A pool of the
// caller's own making, whose processes the frame cannot list, is watched
// through those records alone.
//
// Where the pool is multiprocessing's own (the module's `Pool` is
// multiprocessing's or a context's), each worker process records itself as it
// starts, before it touches a queue of the pool: a worker that dies while the
// pool opens, or a replacement that starts and dies between two looks, is
// then missed by no look (it is named as gone, its exit code unknown). A
// process the watch never saw that took a task counts too.
//
// The helper processes of a call (the manager where it is multiprocessing's
// own, the workers of multiprocessing's own pool) end when the process that
// opened the pool ends, killed or not: on Linux through a parent-death
// signal where that process is their parent, elsewhere (or under forkserver,
// whose server is their parent) through a thread that watches it.
//
// An interrupt (a Ctrl-C, which the terminal sends to every process of its
// group) is the caller's. While the manager and the pool are being opened,
// the caller holds it back until they are in hand, so that it ends them as
// on any other way out; the helper processes are born with it blocked (a
// spawned one prints no traceback while it imports the caller's main
// module) and the workers ignore it from their start: the caller ends them.
// One that lands where the interpreter drops it (a finaliser, as the call's
// manager proxies are released) ends the call all the same (see
// common/ctrl_c.hpp).
//
// A pool gets at most as many workers as the machine has processors: a
// larger count is bounded, and the console says so once for that count.
//
// On every way out (results collected, a failing task, a dead worker, an
// error while the tasks are made, an interrupt) the sentinel "done" is posted
// and the progress thread joined, the pool ended and joined, and the manager
// shut down: no thread or process is left behind. A multiprocessing pool is
// ended by this frame itself (workers killed, the pool's threads ended
// without the locks and messages a dead worker may have left) before its own
// terminate and join, which then have nothing left to do. Every step of that
// ending runs, each to its end, whatever interrupts arrive meanwhile: a
// Ctrl-C is held while multiprocessing's own pool or manager is ended (it
// ends in moments), a step an interrupt cuts short all the same runs again,
// and the call then ends with the interrupt, the error it met as its
// context, as a `finally` block would. The manager's
// process is watched as the workers are: one that ends while results are
// pending ends the call with a RuntimeError naming it, however its loss
// reached the call (a task's or the progress thread's lost connection, or a
// look at the process), and the progress thread then ends without a word.
// Another error that leaves after the manager's process ended says so in a
// note.
//
// Two ways to reach the workers:
//   handed over  every task's function and arguments are pickled to its
//                worker and its result pickled back; the worker records its
//                process in a manager's dict. Works under every start method
//                and with any pool or manager a caller puts in place of the
//                module's `Pool` and `Manager`.
//   inherited    when the module's `Pool` and `Manager` are multiprocessing's
//                own and the start method is fork, the tasks are made before
//                the pool forks its workers, which find them in their copy of
//                this process: a task travels as its number only. The
//                workers record their processes in memory shared with this
//                one, made before the fork; the manager is started only for
//                a progress queue. A driver may have each worker keep one
//                BLAS thread, and one float64 column of each result come
//                back through shared memory (see SharedColumn) instead of a
//                pickle.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "common/toolkit.hpp"

namespace quorvex {

// The processor count, the one answer every pool and every kernel's threads
// go by: what `cpu_count` (os.cpu_count, or a module's binding of it, so
// that a replacement is obeyed) tells, at least 1, and 1 when it tells none.
std::size_t processor_count(const py::object& cpu_count);
// The same through os.cpu_count as it is now.
std::size_t processor_count();

// One task: fn(*args), named by `label` in notes and errors.
struct PoolTask {
    py::object label;
    py::object fn;
    py::tuple args;
};

// A float64 column of `length` values in every task's result, handed back
// through memory shared with the workers where the tasks are inherited.
struct SharedColumn {
    py::ssize_t length = 0;
    // In the worker: copies the column of task k's result into `slot` and
    // returns what is left to pickle back, or nullopt when the result does
    // not have the expected form (then the whole result is pickled).
    std::function<std::optional<py::object>(std::size_t k, const py::object& result, py::array_t<double> slot)> store;
    // In the caller: task k's result again from what store returned and the
    // slot: memory of the caller's own (copied on write, never shared with a
    // process forked later), valid for as long as an array refers to it, so
    // that it can become part of the result without a copy.
    std::function<py::object(std::size_t k, const py::object& rest, py::array_t<double> slot)> rebuild;
};

struct PoolRun {
    py::object cores;            // the worker count handed to the pool
    py::object pool_factory;     // callable(cores) -> a multiprocessing pool (a module's replaceable `Pool`)
    py::object manager_factory;  // callable() -> a multiprocessing manager (a module's `Manager`)
    py::object threading;        // the module the progress thread comes from
    bool progress = false;       // a progress queue and thread over `total` variables
    py::ssize_t total = 0;
    double pause = 1.0;          // seconds between two looks of the thread at an empty queue
    bool note_task_errors = true;  // false: a failing task's error travels on with its own notes only
    // The note of an error of the pool that concerns no one task (a worker
    // that died holding none, a lost manager once every result is in); none
    // where empty.
    std::function<py::object()> call_note{};
    std::optional<SharedColumn> shared_column{};  // used where the tasks are inherited
    bool one_blas_thread = false;  // where the tasks are inherited: one BLAS thread per worker (tasks that fit models)
    // Called once in every worker process, with initargs, before its first
    // task (none where None). Where the tasks are handed over, initargs are
    // pickled into each worker's start data, so what is large should travel
    // through the start method's file descriptors rather than in the bytes.
    py::object initializer = py::none();
    py::tuple initargs{};
};

// The worker count a caller gave (`cores` of the _mp functions, a flow's
// no_cores once its negatives are resolved), checked before any work and
// returned as given: a whole number of 1 or more. A value that is no number
// (a bool, a text) is a TypeError, a number that is not whole or below 1 a
// ValueError, each naming `name` and the value. A float with a whole value
// (2.0) counts as that whole number (pool_size hands the pool an int), and
// a whole number too large for a float is a ValueError too. None is the
// caller's to resolve before (cores_or_default).
py::object worker_count(const py::object& cores, const char* name);

// The worker count of a pool whose caller gave none: one fewer than the
// processors, leaving one to the calling process, and at least 1.
std::size_t default_worker_count();

// `cores` of an _mp call: None gives default_worker_count() (or, with
// `all_processors`, processor_count()); anything else is checked by
// worker_count.
py::object cores_or_default(const py::object& cores, const char* name, bool all_processors = false);

// The worker count a pool gets for `cores`: a number above the processor
// count is bounded by it (said on the console the first time this count is
// asked for), a whole float within it becomes an int; anything else as
// given, for the pool to judge.
py::object pool_size(const py::object& cores);

// Makes this process end (at once, without clean-up) when the process
// `caller` ends: on Linux by a parent-death signal when `caller` is this
// process's parent, else by a native thread that waits for it. Once per
// process; a caller already gone ends this process now.
void end_with_caller(long long caller);

// Defines `_end_with_caller(caller)` on m: the manager processes of the pools
// run it as they start. A module light to import hosts it, for it is
// imported by every manager process started by spawn or forkserver.
void register_caller_watch(py::module_& m);

// True when run_pool's workers will be forked from this process by
// multiprocessing's own pool, with multiprocessing's own manager in place:
// they then find the tasks in the memory they inherit.
bool tasks_inherited(const PoolRun& run);

// Opens the manager and the pool, starts the progress thread (after the pool
// is open), asks make_tasks(queue) for the tasks (queue is None without
// progress) and submits them, then hands each result to on_result(k, result)
// in task order. Where the tasks are inherited, make_tasks runs before the
// pool opens. A failing task's error (unless run.note_task_errors is
// false), and the dead-worker error, get note(label) (only the ordinary
// exception family; see noted) and end the call.
void run_pool(const PoolRun& run, const std::function<std::vector<PoolTask>(const py::object& queue)>& make_tasks,
              const std::function<void(std::size_t, const py::object&)>& on_result,
              const std::function<py::object(const py::object& label)>& note);

// run_pool with every task's result stored under its label in a new dict,
// in task order.
py::dict run_pool_by_label(const PoolRun& run,
                           const std::function<std::vector<PoolTask>(const py::object& queue)>& make_tasks,
                           const std::function<py::object(const py::object& label)>& note);

// Defines the module functions `_pool_task` and `_pool_task_inherited`,
// through which run_pool runs every task (they record the worker's process
// before they call the task), and `_pool_worker_start` and
// `_pool_worker_start_inherited`, which start every worker of
// multiprocessing's own pools. Every module that uses run_pool calls this
// once at load, so that the workers find them under the module's name, under
// fork, spawn and forkserver alike.
void register_pool_task(py::module_& m);

}  // namespace quorvex
