// Independent tasks on a few threads: each task runs once, on whichever
// thread takes it next, and a task's result must not depend on which thread
// ran it. The calling thread works too.
#pragma once

#include <cstddef>
#include <functional>

namespace quorvex::core {

// The processors this process may run on (its affinity), at least 1.
std::size_t available_cpus();

// Runs task(i, worker) for every i in [0, n) on at most `threads` threads
// (worker in [0, threads): a thread's own scratch space may be indexed by
// it). Returns once every task has run; an exception a task throws is kept,
// and the one of the lowest task number is thrown again then.
void parallel_for(std::size_t n, std::size_t threads, const std::function<void(std::size_t, std::size_t)>& task);

}  // namespace quorvex::core
